/*
 * Checks the registry helpers against settings kept in a registry.txt file per root, in folders
 * supplied by the fixture. Values are written, read, listed and deleted through the helpers, then
 * the machine root is made unwritable in two ways to show that calls neither throw nor store
 * anything. The tests rely on one distinction throughout: listing a missing key gives one empty
 * line, while listing an existing key without values gives none. The last test writes malformed
 * files directly and follows how they are reported.
 */
#include "broker/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/broker/recording_user_interface.h"
#include "tests/support/temp_settings.h"

namespace kestrine {
namespace {

namespace fs = std::filesystem;
using RegistryHelpers = test::TempSettingsTest;

constexpr const char* kBroker = "Software\\Orvane\\Broker";
constexpr RegistryRoot kMachine = RegistryRoot::LocalMachine;
constexpr RegistryRoot kUser = RegistryRoot::CurrentUser;

// ReadRegistryValueList appends to the vector it is given, so a fresh one is used for each call.
std::vector<std::string> ValueList(RegistryRoot root, const std::string& key) {
    std::vector<std::string> lines;
    ReadRegistryValueList(root, key, lines);
    return lines;
}

TEST_F(RegistryHelpers, ReadsWhatWasWrittenUnderEitherRoot) {
    EXPECT_EQ(ReadRegistryString(kMachine, kBroker, "Server"), "");
    WriteRegistryString(kMachine, kBroker, "Server", "BROKERSERVER");
    WriteRegistryString(kUser, kBroker, "Server", "other");

    // The same key and name under two roots are separate values; the later write to the user root
    // must not show here.
    EXPECT_EQ(ReadRegistryString(kMachine, kBroker, "Server"), "BROKERSERVER");
    EXPECT_EQ(ReadRegistryString(kUser, kBroker, "Server"), "other");
    // keys and names compare without regard to case
    EXPECT_EQ(ReadRegistryString(kMachine, "SOFTWARE\\orvane\\BROKER", "server"), "BROKERSERVER");
    EXPECT_EQ(ReadRegistryString(kMachine, kBroker, "ListenerPort"), "");
}

TEST_F(RegistryHelpers, ReadingNeverCreatesTheKey) {
    EXPECT_EQ(ReadRegistryString(kMachine, kBroker, "Server"), "");
    // The single empty line means that the key is still missing after the read above.
    EXPECT_EQ(ValueList(kMachine, kBroker), std::vector<std::string>{""});
    EXPECT_FALSE(fs::exists(Settings.MachineFolder() / "registry.txt"));
}

TEST_F(RegistryHelpers, DefaultIsWrittenOnceAndReplacesAnEmptyValue) {
    EXPECT_EQ(ReadRegistryStringDefault(kMachine, kBroker, "ListenerPort", "9200"), "9200");
    // A plain read has no default to fall back on, so it proves that the first call stored the
    // value.
    EXPECT_EQ(ReadRegistryString(kMachine, kBroker, "ListenerPort"), "9200");
    // a second read finds the stored value and leaves it alone
    EXPECT_EQ(ReadRegistryStringDefault(kMachine, kBroker, "ListenerPort", "1"), "9200");
    EXPECT_EQ(ReadRegistryString(kMachine, kBroker, "ListenerPort"), "9200");

    // A stored empty value counts as absent for the default, which then overwrites it.
    WriteRegistryString(kMachine, kBroker, "Server", "");
    EXPECT_EQ(ReadRegistryStringDefault(kMachine, kBroker, "Server", "BROKERSERVER"),
              "BROKERSERVER");
    EXPECT_EQ(ReadRegistryString(kMachine, kBroker, "Server"), "BROKERSERVER");
}

TEST_F(RegistryHelpers, ValueListKeepsCreationOrder) {
    const std::string servers = std::string(kBroker) + "\\Servers";
    // The entry already there shows that listing adds to the vector and does not clear it.
    std::vector<std::string> lines{"kept"};
    ReadRegistryValueList(kUser, servers, lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"kept", ""}));  // missing key: one empty line

    WriteRegistryString(kUser, servers, "zeta,9200", "");
    WriteRegistryString(kUser, servers, "alpha,9200", "Alpha");
    WriteRegistryString(kUser, servers, "mid,9300", "x=y");
    WriteRegistryString(kUser, servers, "zeta,9200", "Zeta");  // keeps its place
    DeleteRegistryValue(kUser, servers, "alpha,9200");
    WriteRegistryString(kUser, servers, "ALPHA,9200", "again");  // re-created: goes last
    // A value may itself hold "=", so only the first one ends the name in "mid,9300=x=y". The
    // re-created value is listed in its new spelling, although names compare without regard to
    // case.
    EXPECT_EQ(ValueList(kUser, servers),
              (std::vector<std::string>{"zeta,9200=Zeta", "mid,9300=x=y", "ALPHA,9200=again"}));
}

TEST_F(RegistryHelpers, DeletingCreatesTheKeyAndAnEmptyKeyListsNothing) {
    // Deleting a value that never existed still makes the key, hence the empty list below and not
    // one empty line.
    DeleteRegistryValue(kMachine, kBroker, "Absent");
    EXPECT_EQ(ValueList(kMachine, kBroker), std::vector<std::string>{});
    WriteRegistryString(kMachine, kBroker, "Server", "a");
    DeleteRegistryValue(kMachine, kBroker, "SERVER");
    EXPECT_EQ(ReadRegistryString(kMachine, kBroker, "Server"), "");
    // The key outlives its last value.
    EXPECT_EQ(ValueList(kMachine, kBroker), std::vector<std::string>{});
}

// A root that cannot be written is skipped silently, and reads then find nothing.
void ExpectWritesIgnored() {
    // The caller must already have blocked the machine folder and left the user root writable.
    EXPECT_NO_THROW(WriteRegistryString(kMachine, kBroker, "Server", "x"));
    EXPECT_NO_THROW(DeleteRegistryValue(kMachine, kBroker, "Server"));
    // The default is returned although it could not be stored, which the plain read after it
    // confirms.
    EXPECT_EQ(ReadRegistryStringDefault(kMachine, kBroker, "Server", "BROKERSERVER"),
              "BROKERSERVER");
    EXPECT_EQ(ReadRegistryString(kMachine, kBroker, "Server"), "");
    EXPECT_EQ(ValueList(kMachine, kBroker), std::vector<std::string>{""});
    // the other root is unaffected
    WriteRegistryString(kUser, kBroker, "Server", "y");
    EXPECT_EQ(ReadRegistryString(kUser, kBroker, "Server"), "y");
}

TEST_F(RegistryHelpers, UnwritableRootWhenItsFolderCannotBeMade) {
    // A plain file holding the folder's path keeps a directory from being made there. The
    // temporary stream is closed at the end of this statement, before the helpers run.
    std::ofstream(Settings.MachineFolder()) << "not a folder";
    ExpectWritesIgnored();
}

// The folder is there but nothing can be made in it. Folder permissions do not stop the root
// user, so the folder is one of the kernel's, where no process may create a file.
TEST_F(RegistryHelpers, UnwritableRootWhenItsFolderIsReadOnly) {
    const fs::path unwritable = "/proc/self/fdinfo";
    ASSERT_TRUE(fs::is_directory(unwritable));
    // Proves the premise on the running system: if a file could be made here, the test would check
    // nothing.
    ASSERT_FALSE(std::ofstream(unwritable / "probe")) << "files can be made in " << unwritable;
    // Making a symlink does not create the parent folders, and the link's own path must still be
    // free.
    fs::create_directories(Settings.MachineFolder().parent_path());
    fs::create_directory_symlink(unwritable, Settings.MachineFolder());
    ExpectWritesIgnored();
}

// The recorder is not passed to ShowSettingsProblems but still receives its boxes, so it has to
// exist before the calls.
TEST_F(RegistryHelpers, SettingsProblemsAreShownOnceInOneBox) {
    struct TBoxes : test::TRecordingUserInterface {
        void ShowErrorBox(const std::string& text) override { Shown.push_back(text); }
        std::vector<std::string> Shown;
    } ui;
    fs::create_directories(Settings.MachineFolder());
    fs::create_directories(Settings.UserFolder());
    std::ofstream(Settings.MachineFolder() / "registry.txt") << "[K]\nbad\n";
    std::ofstream(Settings.UserFolder() / "registry.txt") << "[K]\na=1\nb=%\n";
    // Keeps anything written to stderr out of the test log; the captured text is dropped
    // unchecked.
    testing::internal::CaptureStderr();
    ShowSettingsProblems();
    ShowSettingsProblems();
    testing::internal::GetCapturedStderr();
    // Two calls and two faulty files still make one box. This is an assertion that ends the test,
    // since Shown[0] is read next.
    ASSERT_EQ(ui.Shown.size(), 1u);
    for (const char* told : {"machine/registry.txt: line 2 ", "user/registry.txt: line 3 "}) {
        EXPECT_NE(ui.Shown[0].find(told), std::string::npos) << ui.Shown[0];
    }
    // A bad line does not cost the file its good ones.
    EXPECT_EQ(ReadRegistryString(kUser, "K", "a"), "1");
}

}  // namespace
}  // namespace kestrine

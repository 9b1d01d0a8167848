/*
 * Exercises a settings store that keeps each registry root as one text file, both through the
 * store's calls and by looking at the files on disk. Some tests write through the store and decode
 * the file; others place a file by hand and read it through the store. Keys and value names match
 * without regard to case, and the first spelling and position are kept. Problems met while reading
 * collect in a list that TakeReadProblems hands over and empties, so tests that plant bad files
 * drain it before they count again.
 */
#include "platform/registry_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "tests/support/temp_settings.h"

namespace kestrine {
namespace {

namespace fs = std::filesystem;
namespace rs = registry_store;
using SettingsStore = test::TempSettingsTest;

constexpr RegistryRoot kMachine = RegistryRoot::LocalMachine;
constexpr RegistryRoot kUser = RegistryRoot::CurrentUser;

// Binary mode leaves CR LF pairs and control bytes as they are. A file that can't be opened gives
// an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the folder first, as the store may not have written there yet. The file is rewritten in
// place, and the temporary stream closes it at the end of the statement, so the text is complete
// on return.
void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST_F(SettingsStore, RootsLiveInTheRelocatedFolders) {
    EXPECT_EQ(rs::SettingsFolder(kMachine), Settings.MachineFolder());
    EXPECT_EQ(rs::SettingsFolder(kUser), Settings.UserFolder());
    ASSERT_TRUE(rs::WriteValue(kUser, "A", "n", "v"));
    EXPECT_TRUE(fs::exists(Settings.UserFolder() / "registry.txt"));
    // A write to one root must not create the other root's file.
    EXPECT_FALSE(fs::exists(Settings.MachineFolder() / "registry.txt"));
}

TEST(SettingsFolders, SystemAndUserFoldersWithoutRelocation) {
    // Puts an environment variable back when the scope ends. The optional tells a variable that
    // was unset from one set to an empty text, and the value is copied because later setenv calls
    // may invalidate what getenv returned.
    struct TSavedVariable {
        const char* Name;
        std::optional<std::string> Value;
        explicit TSavedVariable(const char* name) : Name(name) {
            if (const char* v = std::getenv(name)) {
                Value = v;
            }
        }
        ~TSavedVariable() {
            if (Value) {
                ::setenv(Name, Value->c_str(), 1);
            } else {
                ::unsetenv(Name);
            }
        }
    };
    // These must be built before the first change below, or they would save the test's values
    // instead of the real ones.
    TSavedVariable dir("KESTRINE_SETTINGS_DIR"), xdg("XDG_CONFIG_HOME"), home("HOME");
    ::unsetenv("KESTRINE_SETTINGS_DIR");
    ::setenv("HOME", "/home/someone", 1);
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(rs::SettingsFolder(kMachine), fs::path("/etc/xdg/kestrine"));
    EXPECT_EQ(rs::SettingsFolder(kUser), fs::path("/home/someone/.config/kestrine"));
    ::setenv("XDG_CONFIG_HOME", "/x/config", 1);
    EXPECT_EQ(rs::SettingsFolder(kUser), fs::path("/x/config/kestrine"));
    ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
    EXPECT_EQ(rs::SettingsFolder(kUser), fs::path("/home/someone/.config/kestrine"));
}

TEST_F(SettingsStore, AnyTextRoundTripsThroughTheFile) {
    // The entries use the characters the format itself gives a meaning to: the equals sign,
    // brackets, comment signs, percent and line ends. The control entry passes its length because
    // a zero byte would otherwise end it; its eight bytes include the literal's closing zero, so a
    // zero is tried in the middle and at the end.
    const std::vector<TRegistryValue> values = {
        {"plain", "BROKERSERVER"},
        {"", "the unnamed value"},
        {"a=b", "c=d=e"},
        {"[x]", "[y]"},
        {";comment", "#not a comment"},
        {"lines", "one\r\ntwo\nthree\r"},
        {"percent", "100% %41 %"},
        {"control", std::string("\x01\t\x7F\0end", 8)},
        {"text", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
        {"spaces", "  around  "},
        {"empty", ""},
    };
    const std::string key = "Software\\Odd ] [ = %key";
    for (const TRegistryValue& v : values) {
        ASSERT_TRUE(rs::WriteValue(kMachine, key, v.Name, v.Data));
    }
    // Decodes the file itself, so contents the store might remember from its own writes can't make
    // the test pass.
    const auto decoded = rs::DecodeStore(ReadFile(Settings.MachineFolder() / "registry.txt"));
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->size(), 1u);
    EXPECT_EQ((*decoded)[0].first, key);
    const std::vector<TRegistryValue>& read = (*decoded)[0].second;
    ASSERT_EQ(read.size(), values.size());
    // Compared by position: the values must also come back in the order they were written.
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(read[i].Name, values[i].Name);
        EXPECT_EQ(read[i].Data, values[i].Data) << values[i].Name;
    }
}

TEST_F(SettingsStore, SeesChangesMadeByAnotherProcess) {
    ASSERT_TRUE(rs::WriteValue(kMachine, "K", "a", "1"));
    // This read gives the store a chance to remember the old contents, which the read after the
    // replacement must not return.
    EXPECT_EQ(rs::ReadValue(kMachine, "K", "a"), "1");

    // the file replaced from outside, as another process does
    const fs::path file = Settings.MachineFolder() / "registry.txt";
    const fs::path other = Settings.MachineFolder() / "other.txt";
    WriteFile(other, rs::EncodeStore({{"K", {{"a", "2"}, {"b", "3"}}}}));
    // The rename swaps the whole file in one step, so a reader sees either the old contents or the
    // new, never half of them.
    fs::rename(other, file);
    EXPECT_EQ(rs::ReadValue(kMachine, "K", "a"), "2");
    // The file spells these K and b; lookup ignores case.
    EXPECT_EQ(rs::ReadValue(kMachine, "k", "B"), "3");
}

TEST_F(SettingsStore, ConcurrentWritersLoseNothing) {
    constexpr int kWriters = 3;
    constexpr int kValues = 40;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            for (int i = 0; i < kValues; ++i) {
                // The call stands before && ok, so a failed write is remembered and the remaining
                // writes are still made.
                ok = rs::WriteValue(kUser, "Shared", std::to_string(w) + "-" + std::to_string(i),
                                    "v") &&
                     ok;
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto values = rs::ListValues(kUser, "Shared");
    ASSERT_TRUE(values.has_value());
    // The writers use different names, such as 0-0 and 2-39, so 3 x 40 gives 120 values. If a
    // writer read the file before another's replacement and wrote after it, the other's value
    // would be gone.
    EXPECT_EQ(values->size(), static_cast<std::size_t>(kWriters * kValues));
    // only the store and its lock remain: no temporary file is left behind
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Settings.UserFolder())) {
        names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no fixed order, so sort before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"registry.lock", "registry.txt"}));
}

// The names of the copies of bad files beside the store, oldest first.
std::vector<std::string> BadCopies(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Matches by prefix, so whatever follows in the name of a copy is accepted.
        if (name.rfind("registry.txt.bad", 0) == 0) {
            names.push_back(name);
        }
    }
    // EachBadFileIsKeptUnderItsOwnNameAndOnlyTheNewestFew relies on the sorted names running from
    // oldest to newest.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(SettingsStore, ABadLineIsLeftOutAndTheRestKept) {
    struct TCase {
        const char* What;
        std::string Text;
        const char* Lines;  // as the problem text names them
    };
    const std::string good = "[K]\na=1\nb=2\n";
    const TCase cases[] = {
        {"torn escape at the end", good + "c=%4", "line 4 "},
        {"binary tail",
         good + std::string("\x7F"
                            "ELF\x02\x01\0\0\n\xFF\xFE=\x01\n",
                            14),
         "lines 4-5 "},
        {"header not closed, its values with it", good + "[L\nx=1\ny=2\n[M]\nz=3\n", "lines 4-6 "},
        {"value before any key", "v=0\n" + good, "line 1 "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const fs::path file = Settings.MachineFolder() / "registry.txt";
        WriteFile(file, c.Text);
        // Capturing starts before the first read, because reading is what prints the problem.
        testing::internal::CaptureStderr();
        EXPECT_EQ(rs::ReadValue(kMachine, "K", "a"), "1");
        EXPECT_EQ(rs::ReadValue(kMachine, "K", "b"), "2");
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_NE(told.find(file.string()), std::string::npos) << told;
        EXPECT_NE(told.find(c.Lines), std::string::npos) << told;
        const std::vector<std::string> problems = rs::TakeReadProblems();
        ASSERT_EQ(problems.size(), 1u);
        // Two reads were made, yet the error output holds exactly one message, the same text as
        // the list plus a line end.
        EXPECT_EQ(problems[0] + "\n", told);
        // The key whose header was not closed must not exist at all.
        EXPECT_FALSE(rs::KeyExists(kMachine, "L"));
        fs::remove(file);
    }
}

TEST_F(SettingsStore, AProblemIsToldOncePerVersionOfTheFile) {
    const fs::path file = Settings.UserFolder() / "registry.txt";
    WriteFile(file, "[K]\na=1\nbad\n");
    // TakeReadProblems has to look at the file itself here, as nothing has read it yet.
    EXPECT_EQ(rs::TakeReadProblems().size(), 1u);  // found without any read before
    EXPECT_EQ(rs::ReadValue(kUser, "K", "a"), "1");
    EXPECT_TRUE(rs::TakeReadProblems().empty());

    // This text is longer than the first, 18 bytes against 12, so the change shows in the size
    // even if both files carry the same time.
    WriteFile(file, "[K]\na=2\nbad again\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(rs::ReadValue(kUser, "K", "a"), "2");
    EXPECT_EQ(rs::ReadValue(kUser, "K", "a"), "2");
    const std::string told = testing::internal::GetCapturedStderr();
    // One line end means one message, although the value was read twice.
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    EXPECT_EQ(rs::TakeReadProblems().size(), 1u);

    ASSERT_TRUE(rs::WriteValue(kUser, "K", "b", "3"));  // the rewritten file reads clean
    EXPECT_TRUE(rs::TakeReadProblems().empty());
    // The bad line is gone after the rewrite, while a, read from the damaged file, was carried
    // over beside the new b.
    EXPECT_EQ(rs::DecodeStore(ReadFile(file)), (TRegistryKeys{{"K", {{"a", "2"}, {"b", "3"}}}}));
}

TEST_F(SettingsStore, EachBadFileIsKeptUnderItsOwnNameAndOnlyTheNewestFew) {
    const fs::path folder = Settings.MachineFolder();
    const fs::path file = folder / "registry.txt";
    std::vector<std::string> bad;
    for (int round = 0; round < 5; ++round) {
        // a length of its own: the store tells a file rewritten in place by its size and time
        bad.push_back("[K]\nround=" + std::to_string(round) + "\n" +
                      std::string(static_cast<std::size_t>(round) + 1, '%') + "\n");
        // The last line is one to five percent signs, which has no equals sign and is therefore
        // bad.
        WriteFile(file, bad.back());
        // Writing over a damaged file must first put a copy of it aside, since the rewrite drops
        // the bad line.
        ASSERT_TRUE(rs::WriteValue(kMachine, "K", "w", std::to_string(round)));
        EXPECT_EQ(rs::ReadValue(kMachine, "K", "round"), std::to_string(round));
        EXPECT_TRUE(rs::DecodeStore(ReadFile(file)).has_value());
    }
    // Drains the list so that these problems don't turn up in a later test.
    rs::TakeReadProblems();
    const std::vector<std::string> copies = BadCopies(folder);
    // Five bad files were written and three copies stay, so copy i must hold the text of round 2 +
    // i: rounds 2, 3 and 4.
    ASSERT_EQ(copies.size(), 3u);
    for (std::size_t i = 0; i < copies.size(); ++i) {
        EXPECT_EQ(ReadFile(folder / copies[i]), bad[2 + i]) << copies[i];
    }
}

TEST_F(SettingsStore, ARewriteKeepsTheFileModeANewFileHasItsRootsMode) {
    struct TCase {
        RegistryRoot Root;
        std::optional<fs::perms> Before;  // none: no file yet
        fs::perms After;
    };
    using P = fs::perms;
    // A new machine file is readable by everybody (0644), a new user file just by its owner
    // (0600). An existing mode wins over these defaults, whether it is narrower, as 0600 for the
    // machine root, or wider, as 0640 for the user root.
    const TCase cases[] = {
        {kMachine, std::nullopt, P::owner_read | P::owner_write | P::group_read | P::others_read},
        {kUser, std::nullopt, P::owner_read | P::owner_write},
        {kMachine, P::owner_read | P::owner_write, P::owner_read | P::owner_write},
        {kUser, P::owner_read | P::owner_write | P::group_read,
         P::owner_read | P::owner_write | P::group_read},
    };
    for (const TCase& c : cases) {
        const fs::path file = rs::SettingsFile(c.Root);
        SCOPED_TRACE(file.string());
        // Each root appears twice, so the file of the earlier case has to go, or "no file yet"
        // would not hold.
        fs::remove(file);
        if (c.Before) {
            WriteFile(file, "[Broker]\nBindCredential=x\n");
            fs::permissions(file, *c.Before);
        }
        ASSERT_TRUE(rs::WriteValue(c.Root, "Broker", "Other", "1"));
        EXPECT_EQ(fs::status(file).permissions(), c.After);
        // The second write replaces a file the store wrote itself; the mode must survive that as
        // well.
        ASSERT_TRUE(rs::WriteValue(c.Root, "Broker", "Other", "2"));
        EXPECT_EQ(fs::status(file).permissions(), c.After);
    }
}

TEST_F(SettingsStore, ARewriteKeepsTheFileOwner) {
    // Changing a file's owner to another user is a privilege of root on Linux.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file away needs root";
    }
    const fs::path file = Settings.UserFolder() / "registry.txt";
    WriteFile(file, "[K]\na=1\n");
    // The owner and group differ from those of the test process, so a replacement file that was
    // not given back to them would show root instead.
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(rs::WriteValue(kUser, "K", "b", "2"));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
}

TEST_F(SettingsStore, ManyValuesUnderOneKeyReadInOrder) {
    // Large enough that comparing each new name with all earlier ones would show: about 80000 x
    // 80000 / 2, or 3.2 billion comparisons.
    constexpr int kCount = 80000;
    std::string text = "[Big]\n";
    for (int i = 0; i < kCount; ++i) {
        text += "v" + std::to_string(i) + "=" + std::to_string(i) + "\n";
        if (i == kCount / 2) {
            text += "V0=again\n";  // the same name again: the later data, the first place
        }
    }
    // A name under another key is its own value; the key opened again adds to the first.
    text += "[Other]\nv1=other\n[BIG]\nv1=later\n";
    WriteFile(Settings.UserFolder() / "registry.txt", text);
    const auto values = rs::ListValues(kUser, "big");
    ASSERT_TRUE(values.has_value());
    // V0 and the later v1 repeat names already present, so they replace data and don't add to the
    // count.
    ASSERT_EQ(values->size(), static_cast<std::size_t>(kCount));
    EXPECT_EQ((*values)[0], (TRegistryValue{"v0", "again"}));
    EXPECT_EQ((*values)[1], (TRegistryValue{"v1", "later"}));
    // The v1 under Other is untouched by the v1 that follows [BIG].
    EXPECT_EQ(rs::ListValues(kUser, "other"), (std::vector<TRegistryValue>{{"v1", "other"}}));
    for (int i = 1; i < kCount; ++i) {
        if ((*values)[i].Name != "v" + std::to_string(i)) {
            ADD_FAILURE() << "value " << i << " is " << (*values)[i].Name;
            // Stops at the first wrong name; one shifted entry would otherwise report a failure
            // for nearly every value after it.
            break;
        }
    }
}

TEST(SettingsStoreFormat, RefusesMalformedText) {
    const char* const bad[] = {
        "a=1\n",      // value before any key
        "[K\nx=1\n",  // header not closed
        "[K]\nno equals\n",
        "[K]\nx=%4\n",  // short escape
        "[K]\nx=%G0\n",
        "[%ZZ]\n",
    };
    // Strict decoding gives no keys at all for a text with a bad line, unlike reading through the
    // store, which keeps the rest.
    for (const char* text : bad) {
        EXPECT_FALSE(rs::DecodeStore(text).has_value()) << text;
    }
    EXPECT_EQ(rs::DecodeStoreLines("; c\n[K]\nx=1\nno equals\r\n\ny=\x01\n[%ZZ]\nz=1\n[L]\nw=2\n")
                  .BadLines,
              (std::vector<std::size_t>{4, 6, 7, 8}));
    // comments, blank lines, CR LF line ends, duplicate keys and names merge
    const auto keys =
        rs::DecodeStore("; c\r\n\r\n# c\n[A\\B]\r\nx=1\r\n[a\\b]\nX=2\ny=%3D\n[\\C\\\\]\n");
    ASSERT_TRUE(keys.has_value());
    // [a\b] joins the earlier [A\B], where X=2 replaces the data of x and y=%3D decodes to a
    // single equals sign. The separators around C are dropped, which leaves two keys.
    ASSERT_EQ(keys->size(), 2u);
    EXPECT_EQ((*keys)[0].first, "A\\B");
    ASSERT_EQ((*keys)[0].second.size(), 2u);
    EXPECT_EQ((*keys)[0].second[0].Data, "2");
    EXPECT_EQ((*keys)[0].second[1].Data, "=");
    EXPECT_EQ((*keys)[1].first, "C");
}

TEST_F(SettingsStore, KeysFormATree) {
    // Leading, doubled and trailing separators are dropped, so the plain path read below names the
    // same key.
    ASSERT_TRUE(rs::WriteValue(kUser, "\\Software\\Orvane\\\\Broker\\", "v", "1"));
    ASSERT_TRUE(rs::CreateKey(kUser, "Software\\Orvane\\Signon"));
    ASSERT_TRUE(rs::CreateKey(kUser, "Software\\ORVANE\\Broker\\Servers"));
    ASSERT_TRUE(rs::CreateKey(kUser, "Software\\Other"));

    EXPECT_EQ(rs::ReadValue(kUser, "Software\\Orvane\\Broker", "v"), "1");
    EXPECT_TRUE(rs::KeyExists(kUser, "software\\orvane"));  // a parent exists by its children
    // The empty path names the root itself.
    EXPECT_TRUE(rs::KeyExists(kUser, ""));
    // A parent must match whole path parts; the beginning of a name is not enough.
    EXPECT_FALSE(rs::KeyExists(kUser, "Software\\Orv"));
    // The key exists without values, so the answer is an empty list, not a missing one.
    EXPECT_EQ(rs::ListValues(kUser, "Software\\Orvane"), std::vector<TRegistryValue>{});
    // Just the direct children are listed: Servers, one level deeper, is left out, and the key
    // created under a differently cased parent falls under the same Broker.
    EXPECT_EQ(rs::ListSubKeys(kUser, "Software\\Orvane"),
              (std::vector<std::string>{"Broker", "Signon"}));
    EXPECT_EQ(rs::ListSubKeys(kUser, "Software"), (std::vector<std::string>{"Orvane", "Other"}));
    EXPECT_EQ(rs::ListSubKeys(kUser, ""), std::vector<std::string>{"Software"});
}

}  // namespace
}  // namespace kestrine

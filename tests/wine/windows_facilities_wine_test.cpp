#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>

#include "platform/child_process.h"
#include "platform/replace_file.h"
#include "signon/windows_user_sid.h"

namespace kestrine {
namespace {

TEST(WindowsUnderWine, TheUsersSidComesFromTheProcessTokenInItsTextForm) {
    const std::string sid = GetWindowsUserSid();
    EXPECT_TRUE(std::regex_match(sid, std::regex("S-1-5(-[0-9]+)+"))) << sid;
    EXPECT_EQ(GetWindowsUserSid(), sid);
}

std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A UTF-8 name that only the wide API spells right.
TEST(WindowsUnderWine, AReplacedFileIsTheOldOneUntilCommitThenTheNewOneWhole) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "kestrine-replace-wine-test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path target = folder / std::filesystem::u8path("B\xC3\xA9la.csv");
    std::ofstream(target, std::ios::binary) << "old";
    const std::string name = (folder.string() + "\\B\xC3\xA9la.csv");
    {
        TReplacedFile file(name);
        file.Write("new text", 8);
        EXPECT_EQ(Contents(target), "old");
    }  // never committed
    EXPECT_EQ(Contents(target), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
    {
        TReplacedFile file(name);
        file.Write("new text", 8);
        file.Commit();
    }
    EXPECT_EQ(Contents(target), "new text");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
    EXPECT_THROW(TReplacedFile((folder / "missing" / "x.csv").string()), EFileWriteError);
    std::filesystem::remove_all(folder);
}

bool RunsOn(TChildProcess& child, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (child.Running() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return child.Running();
}

// Wine's own cmd.exe, found on PATH, stands in for the tunnel's client.
TEST(WindowsUnderWine, AChildFoundOnPathEndsWithItsCodeOrIsEndedWithTen) {
    std::string problem;
    TChildProcess quick;
    ASSERT_TRUE(quick.Start({"cmd", "/c", "exit 3"}, {}, problem)) << problem;
    EXPECT_FALSE(RunsOn(quick, std::chrono::seconds(20)));
    EXPECT_EQ(quick.EndedWith(), "exit code 3");

    TChildProcess busy;
    TChildOptions hidden;
    hidden.Detached = true;
    ASSERT_TRUE(busy.Start({"cmd", "/c", "for /l %i in (1,1,2000000000) do @rem"}, hidden, problem))
        << problem;
    EXPECT_TRUE(RunsOn(busy, std::chrono::milliseconds(300)));
    busy.End();
    EXPECT_FALSE(busy.Running());
    EXPECT_EQ(busy.EndedWith(), "exit code 10");

    TChildProcess missing;
    EXPECT_FALSE(missing.Start({"kestrine-no-such-program"}, {}, problem));
    EXPECT_FALSE(problem.empty());
}

}  // namespace
}  // namespace kestrine

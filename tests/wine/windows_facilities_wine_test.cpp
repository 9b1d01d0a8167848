#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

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

}  // namespace
}  // namespace kestrine

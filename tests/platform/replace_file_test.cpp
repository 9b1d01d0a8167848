#include "platform/replace_file.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <system_error>
#include <vector>

namespace kestrine {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Put(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// The names in a folder, sorted, joined by blanks.
std::string Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string& name : names) {
        joined += (joined.empty() ? "" : " ") + name;
    }
    return joined;
}

void Replace(const fs::path& file, const std::string& text) {
    TReplacedFile out(file.string());
    out.Write(text.data(), text.size());
    out.Commit();
}

mode_t ModeOf(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return st.st_mode & 07777;
}

class ReplaceFile : public ::testing::Test {
  protected:
    ReplaceFile() {
        std::string pattern = (fs::temp_directory_path() / "kestrine-replace-XXXXXX").string();
        Folder = ::mkdtemp(pattern.data());
    }
    ~ReplaceFile() override { fs::remove_all(Folder); }

    fs::path Folder;
};

TEST_F(ReplaceFile, KeepsTheModeAndWritesThroughALink) {
    const fs::path file = Folder / "orders.csv";
    Put(file, "old");
    ::chmod(file.c_str(), 0640);
    Replace(file, "new");
    EXPECT_EQ(Read(file), "new");
    EXPECT_EQ(ModeOf(file), 0640u);

    fs::create_directory(Folder / "real");
    const fs::path link = Folder / "latest.csv";
    fs::create_symlink("real/target.csv", link);  // dangling: the write creates its target
    Replace(link, "first");
    Replace(link, "second");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Read(Folder / "real/target.csv"), "second");
    EXPECT_EQ(Entries(Folder), "latest.csv orders.csv real");
    EXPECT_EQ(Entries(Folder / "real"), "target.csv");

    // A new file gets the umask's mode, not the temporary file's own.
    const mode_t before = ::umask(027);
    Replace(Folder / "new.csv", "x");
    ::umask(before);
    EXPECT_EQ(ModeOf(Folder / "new.csv"), 0640u);
}

// Room asked for is a hint: the file holds what was written, no more, whether the room was
// more or less than that, and written in one piece or many.
TEST_F(ReplaceFile, ReservedRoomLeavesExactlyTheText) {
    const struct {
        std::size_t Reserved;
        std::size_t Bytes;
        std::size_t Piece;
    } cases[] = {
        {100, 3, 3},
        {4 << 20, (3 << 20) + 5, 1 << 20},
        {10, (3 << 20) + 5, 100000},
        {(3 << 20) + 5, (3 << 20) + 5, (3 << 20) + 5},
    };
    const fs::path file = Folder / "orders.csv";
    for (const auto& c : cases) {
        Put(file, std::string(5 << 20, 'o'));
        std::string text(c.Bytes, ' ');
        for (std::size_t i = 0; i < text.size(); ++i) {
            text[i] = static_cast<char>('a' + i % 23);
        }
        TReplacedFile out(file.string());
        out.Reserve(c.Reserved);
        for (std::size_t at = 0; at < text.size(); at += c.Piece) {
            out.Write(text.data() + at, std::min(c.Piece, text.size() - at));
        }
        out.Commit();
        EXPECT_EQ(fs::file_size(file), c.Bytes) << c.Reserved;
        EXPECT_TRUE(Read(file) == text) << c.Reserved;
        EXPECT_EQ(Entries(Folder), "orders.csv");
    }
}

TEST_F(ReplaceFile, AnUnfinishedWriteLeavesTheOldFile) {
    const fs::path file = Folder / "orders.csv";
    Put(file, "old");
    {
        TReplacedFile out(file.string());
        out.Write("partial", 7);
    }
    EXPECT_EQ(Read(file), "old");
    EXPECT_EQ(Entries(Folder), "orders.csv");
}

// What could not be written says why, under the name it was given.
TEST_F(ReplaceFile, FailuresNameTheFileAndTheCause) {
    const struct {
        fs::path Path;
        int Error;
    } cases[] = {
        {Folder / "no such folder" / "orders.csv", ENOENT},
        {Folder, EISDIR},
        {"", ENOENT},
    };
    for (const auto& c : cases) {
        try {
            Replace(c.Path, "x");
            ADD_FAILURE() << c.Path << " written";
        } catch (const EFileWriteError& e) {
            EXPECT_EQ(e.code().value(), c.Error) << c.Path;
            EXPECT_EQ(e.Path(), c.Path.string());
            EXPECT_NE(std::string(e.what()).find("'" + c.Path.string() + "'"), std::string::npos)
                << e.what();
            EXPECT_NE(std::string(e.what()).find(std::generic_category().message(c.Error)),
                      std::string::npos)
                << e.what();
        }
    }
    EXPECT_EQ(Entries(Folder), "");
}

// A device is written in place: replacing it would put a plain file where the device was.
TEST_F(ReplaceFile, ADeviceIsWrittenInPlace) {
    if (!fs::is_character_file("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    try {
        Replace("/dev/full", std::string(1 << 16, 'x'));
        ADD_FAILURE() << "/dev/full took the text";
    } catch (const EFileWriteError& e) {
        EXPECT_EQ(e.code().value(), ENOSPC);
    }
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// What the child saw when it wrote over the old file on a full disk.
struct TFullDiskReport {
    bool Skipped = false;
    int Error = 0;
    std::string Message;
    std::string Entries;
    std::string Old;
};

// In a child process: `fill` makes the folder's disk small (false when it cannot), then a
// megabyte is written over a file of old text there.
TFullDiskReport WriteOnAFullDisk(const fs::path& folder, const std::function<bool()>& fill) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::ostringstream report;
        const fs::path file = folder / "orders.csv";
        if (!fill()) {
            report << "skip\n";
        } else {
            try {
                Put(file, "old text");
                TReplacedFile out(file.string());
                const std::string chunk(1 << 16, 'x');
                for (int i = 0; i < 16; ++i) {
                    out.Write(chunk.data(), chunk.size());
                }
                out.Commit();
                report << "written\n";
            } catch (const EFileWriteError& e) {
                report << e.code().value() << "\n" << e.what() << "\n";
            }
            report << Entries(folder) << "\n" << Read(file) << "\n";
        }
        const std::string text = report.str();
        [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) {
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::istringstream in(text);
    TFullDiskReport report;
    std::string first;
    std::getline(in, first);
    if (first == "skip") {
        report.Skipped = true;
        return report;
    }
    report.Error = first == "written" ? 0 : std::atoi(first.c_str());
    if (report.Error != 0) {
        std::getline(in, report.Message);
    }
    std::getline(in, report.Entries);
    std::getline(in, report.Old);
    return report;
}

void ExpectTheOldFileKept(const TFullDiskReport& report, const fs::path& folder, int error) {
    EXPECT_EQ(report.Error, error) << report.Message;
    EXPECT_NE(report.Message.find((folder / "orders.csv").string()), std::string::npos)
        << report.Message;
    EXPECT_NE(report.Message.find(std::generic_category().message(error)), std::string::npos)
        << report.Message;
    EXPECT_EQ(report.Entries, "orders.csv");  // the temporary file is gone
    EXPECT_EQ(report.Old, "old text");
}

// A file size limit stands in for a full disk wherever the tests run.
TEST_F(ReplaceFile, AFileSizeLimitLeavesTheOldFile) {
    const TFullDiskReport report = WriteOnAFullDisk(Folder, [] {
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
        const rlimit limit{100000, 100000};
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    });
    ExpectTheOldFileKept(report, Folder, EFBIG);
}

// A real full disk: a small file system of its own, where the system lets a test mount one.
TEST_F(ReplaceFile, AFullDiskLeavesTheOldFile) {
    const fs::path folder = Folder;
    const TFullDiskReport report = WriteOnAFullDisk(folder, [&folder] {
        return ::unshare(CLONE_NEWNS) == 0 &&
               ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k") == 0;
    });
    if (report.Skipped) {
        GTEST_SKIP() << "this system does not let the test mount a file system";
    }
    ExpectTheOldFileKept(report, folder, ENOSPC);
}

}  // namespace
}  // namespace kestrine

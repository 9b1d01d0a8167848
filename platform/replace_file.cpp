#include "platform/replace_file.h"

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrine {

namespace {

// Once this much has been written since, the disk starts on it while more comes, so that
// Commit's sync waits only for the last of the text.
constexpr std::size_t kFlushBytes = std::size_t{1} << 20;

// As the system resolves a path: at most this many links in a row.
constexpr int kMaxLinks = 40;
constexpr int kNameTries = 100;

// The file a path names once every link at its end is followed; a dangling link gives the
// path it points to, which a write then creates. Throws std::system_error.
std::filesystem::path FollowLinks(std::filesystem::path path) {
    for (int i = 0; i < kMaxLinks; ++i) {
        std::error_code ec;
        const std::filesystem::file_status status = std::filesystem::symlink_status(path, ec);
        if (ec || !std::filesystem::is_symlink(status)) {
            return path;  // missing or not a link: the open tells what is wrong
        }
        const std::filesystem::path to = std::filesystem::read_symlink(path);
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
    throw std::system_error(ELOOP, std::generic_category());
}

std::string RandomSuffix() {
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
    std::string suffix(8, ' ');
    for (char& ch : suffix) {
        ch = kChars[pick(random)];
    }
    return suffix;
}

// Makes the folder's entry of a renamed file last; a folder that cannot be synced is left as
// the system keeps it.
void SyncFolder(const std::filesystem::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

EFileWriteError::EFileWriteError(const std::string& path, int error)
    : std::ios_base::failure("cannot write '" + path + "'",
                             std::error_code(error, std::generic_category())),
      FPath(path) {}

TReplacedFile::TReplacedFile(const std::string& path) : FPath(path) {
    if (path.empty()) {
        Fail(ENOENT);
    }
    std::filesystem::path target;
    try {
        target = FollowLinks(path);
    } catch (const std::system_error& e) {
        Fail(e.code().value());
    }
    FTarget = target.string();
    struct stat old {};
    const bool exists = ::stat(FTarget.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) {
        Fail(EISDIR);
    }
    if (exists && !S_ISREG(old.st_mode)) {
        FFd = ::open(FTarget.c_str(), O_WRONLY | O_CLOEXEC);
        if (FFd < 0) {
            Fail(errno);
        }
        return;
    }
    // A hidden name in the same folder, so that the rename stays on one file system.
    const std::filesystem::path folder = target.parent_path();
    for (int i = 0; i < kNameTries && FFd < 0; ++i) {
        FTemp = (folder / ("." + target.filename().string() + "." + RandomSuffix())).string();
        FFd = ::open(FTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (FFd < 0 && errno != EEXIST) {
            const int error = errno;
            FTemp.clear();
            Fail(error);
        }
    }
    if (FFd < 0) {
        FTemp.clear();
        Fail(EEXIST);
    }
    if (exists) {
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            // Only a privileged user may give the file away; others keep the file as theirs.
            [[maybe_unused]] const int ignored = ::fchown(FFd, old.st_uid, old.st_gid);
        }
        if (::fchmod(FFd, old.st_mode & 07777) != 0) {
            const int error = errno;
            Discard();
            Fail(error);
        }
    }
}

TReplacedFile::~TReplacedFile() {
    Discard();
}

void TReplacedFile::Discard() {
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    if (!FTemp.empty()) {
        ::unlink(FTemp.c_str());
        FTemp.clear();
    }
}

void TReplacedFile::Fail(int error) const {
    throw EFileWriteError(FPath, error);
}

void TReplacedFile::Reserve(std::size_t bytes) {
#if defined(__linux__)
    // Only a new file: a device or a pipe written in place has no blocks to take.
    if (!FTemp.empty() && FWritten == 0 && bytes > 0 &&
        ::fallocate(FFd, 0, 0, static_cast<off_t>(bytes)) == 0) {
        FReserved = bytes;
    }
#else
    (void)bytes;
#endif
}

void TReplacedFile::Write(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(FFd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            Fail(n < 0 ? errno : ENOSPC);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        FWritten += static_cast<std::size_t>(n);
    }
#if defined(__linux__)
    if (!FTemp.empty() && FWritten - FFlushed >= kFlushBytes) {
        // Failures show at Commit's sync.
        ::sync_file_range(FFd, static_cast<off_t>(FFlushed),
                          static_cast<off_t>(FWritten - FFlushed), SYNC_FILE_RANGE_WRITE);
        FFlushed = FWritten;
    }
#endif
}

void TReplacedFile::Commit() {
    if (FTemp.empty()) {  // in place: a device or a pipe takes no sync
        const int fd = FFd;
        FFd = -1;
        if (::close(fd) != 0 && errno != EINTR) {
            Fail(errno);
        }
        return;
    }
    if (FReserved > FWritten && ::ftruncate(FFd, static_cast<off_t>(FWritten)) != 0) {
        Fail(errno);
    }
    // A file system reports some write errors only here.
    if (::fsync(FFd) != 0) {
        Fail(errno);
    }
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0 && errno != EINTR) {  // after EINTR the file is closed all the same
        Fail(errno);
    }
    if (::rename(FTemp.c_str(), FTarget.c_str()) != 0) {
        Fail(errno);
    }
    FTemp.clear();
    SyncFolder(std::filesystem::path(FTarget).parent_path());
}

}  // namespace kestrine

#include "platform/replace_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include "platform/windows_api.h"

#include <cerrno>
#include <filesystem>
#include <random>

#include "platform/wide_text.h"

// Windows form: the C runtime's wide file calls for the new file, MoveFileExW for the
// replacement, which is atomic on one volume and flushed before it returns. Paths are UTF-8
// inside and UTF-16 at the system.
namespace kestrine {

namespace {

constexpr int kNameTries = 100;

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

// The error number of a failed system call, as EFileWriteError carries it.
int ErrnoFromWindows(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        default:
            return EIO;
    }
}

}  // namespace

EFileWriteError::EFileWriteError(const std::string& path, int error)
    : std::ios_base::failure("cannot write '" + path + "'",
                             std::error_code(error, std::generic_category())),
      FPath(path) {}

TReplacedFile::TReplacedFile(const std::string& path) : FPath(path), FTarget(path) {
    if (path.empty()) {
        Fail(ENOENT);
    }
    const std::wstring target = Widened(FTarget);
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        Fail(EISDIR);
    }
    // A name in the same folder, so that the move stays on one volume.
    const std::filesystem::path targetPath(target);
    const std::filesystem::path folder = targetPath.parent_path();
    for (int i = 0; i < kNameTries && FFd < 0; ++i) {
        const std::filesystem::path temp =
            folder / (L"." + targetPath.filename().wstring() + L"." + Widened(RandomSuffix()));
        FFd = ::_wopen(temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                       _S_IREAD | _S_IWRITE);
        if (FFd < 0 && errno != EEXIST) {
            Fail(errno);
        }
        if (FFd >= 0) {
            FTemp = Narrowed(temp.wstring());
        }
    }
    if (FFd < 0) {
        Fail(EEXIST);
    }
}

TReplacedFile::~TReplacedFile() {
    Discard();
}

void TReplacedFile::Discard() {
    if (FFd >= 0) {
        ::_close(FFd);
        FFd = -1;
    }
    if (!FTemp.empty()) {
        ::DeleteFileW(Widened(FTemp).c_str());
        FTemp.clear();
    }
}

void TReplacedFile::Fail(int error) const {
    throw EFileWriteError(FPath, error);
}

void TReplacedFile::Reserve(std::size_t) {
    // A hint: the volume places the blocks as the text comes.
}

void TReplacedFile::Write(const char* data, std::size_t size) {
    while (size > 0) {
        const unsigned piece = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
        const int n = ::_write(FFd, data, piece);
        if (n <= 0) {
            Fail(n < 0 ? errno : ENOSPC);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void TReplacedFile::Commit() {
    // A volume reports some write errors only here.
    if (::_commit(FFd) != 0) {
        Fail(errno);
    }
    const int fd = FFd;
    FFd = -1;
    if (::_close(fd) != 0) {
        Fail(errno);
    }
    if (!::MoveFileExW(Widened(FTemp).c_str(), Widened(FTarget).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        Fail(ErrnoFromWindows(::GetLastError()));
    }
    FTemp.clear();
}

}  // namespace kestrine

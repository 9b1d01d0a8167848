/*
 * Writes a string to a newly created temporary file and deletes that file when the object goes.
 * The constructor picks a folder, creates and fills the file, and sets FPath as its last step, so
 * a non-empty path means that the whole text was written and the file closed. Remove and the
 * destructor act on that path alone.
 */
#include "platform/secret_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kestrine {

namespace {

// The user's own runtime folder (a private tmpfs on most systems), else the temporary folder.
std::string SecretFolder() {
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* dir = std::getenv(variable);
        struct stat info {};
        if (dir != nullptr && *dir != '\0' && stat(dir, &info) == 0 && S_ISDIR(info.st_mode) &&
            access(dir, W_OK) == 0) {
            return dir;
        }
    }
    return "/tmp";
}

}  // namespace

TSecretFile::TSecretFile(const std::string& text) {
    std::string path = SecretFolder() + "/kestrine-secret-XXXXXX";
    // mkostemp creates the file new with mode 0600.
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        FProblem = std::strerror(errno);
        return;
    }
    std::size_t written = 0;
    // write may take fewer bytes than asked, so each round goes on after those already written.
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            FProblem = std::strerror(errno);
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0 && FProblem.empty()) {
        FProblem = std::strerror(errno);
    }
    // The partial file is deleted here, because with FPath left empty Remove would not find it.
    if (!FProblem.empty()) {
        unlink(path.c_str());
        return;
    }
    FPath = std::move(path);
}

TSecretFile::~TSecretFile() {
    Remove();
}

void TSecretFile::Remove() {
    if (!FPath.empty()) {
        unlink(FPath.c_str());
        FPath.clear();
    }
}

}  // namespace kestrine

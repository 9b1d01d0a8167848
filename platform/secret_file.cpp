#include "platform/secret_file.h"

#include <fcntl.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace kestrine {

TSecretPipe::TSecretPipe(const std::string& text) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        FProblem = strerror(errno);
        return;
    }
    // Never blocks: a secret longer than the pipe holds fails instead.
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(ends[1], text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            FProblem = n < 0 && errno == EAGAIN ? "it is too long" : strerror(errno);
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // The reader sees the end of the secret once it has read it all.
    close(ends[1]);
    if (!FProblem.empty()) {
        close(ends[0]);
        return;
    }
    FReadFd = ends[0];
}

TSecretPipe::~TSecretPipe() {
    Close();
}

void TSecretPipe::Close() {
    if (FReadFd >= 0) {
        close(FReadFd);
        FReadFd = -1;
    }
}

std::string DescriptorPath(int fd) {
    return "/dev/fd/" + std::to_string(fd);
}

void WipeSecret(std::string& text) {
    explicit_bzero(text.data(), text.size());
    text.clear();
}

void TurnOffCoreDumps() {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

}  // namespace kestrine

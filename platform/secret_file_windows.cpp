#include "platform/secret_file.h"

#include "platform/windows_api.h"

namespace kestrine {

// A child on Windows cannot read an inherited pipe as a file by number, so no secret is handed
// over this way: the pipe always fails and its callers say why.
TSecretPipe::TSecretPipe(const std::string& text) {
    (void)text;
    FProblem = "handing a secret to another program is not available on Windows";
}

TSecretPipe::~TSecretPipe() {
    Close();
}

void TSecretPipe::Close() {
    FReadFd = -1;
}

std::string DescriptorPath(int fd) {
    return "/dev/fd/" + std::to_string(fd);
}

void WipeSecret(std::string& text) {
    ::SecureZeroMemory(text.data(), text.size());
    text.clear();
}

// Windows writes no core file of a crashed program; error reporting stays the system's matter.
void TurnOffCoreDumps() {
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}

}  // namespace kestrine

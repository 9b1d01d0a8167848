#pragma once

#include <string>

namespace kestrine {

// A secret for another program to read as a file, held in a pipe: it never touches a disk, no
// other user can open it, and it goes with the last process that holds it, a killed one too.
// The child gets ReadEnd passed (TChildOptions::Passed) and reads the secret from
// "/dev/fd/N"; the pipe is closed on our side once the child has its own end (Close).
class TSecretPipe {
  public:
    // Writes text without a line break. Failed() tells whether that worked.
    explicit TSecretPipe(const std::string& text);
    ~TSecretPipe();
    TSecretPipe(const TSecretPipe&) = delete;
    TSecretPipe& operator=(const TSecretPipe&) = delete;

    bool Failed() const { return FReadFd < 0; }
    // Why it failed, when it did.
    const std::string& Problem() const { return FProblem; }
    int ReadEnd() const { return FReadFd; }
    void Close();

  private:
    int FReadFd = -1;
    std::string FProblem;
};

// The name a child reads a descriptor passed to it as number fd by.
std::string DescriptorPath(int fd);

// Overwrites the text with zeros, in a way the compiler cannot leave out, and empties it.
void WipeSecret(std::string& text);

// Wipes the text when it goes, however the scope is left.
class TWipedAtEnd {
  public:
    explicit TWipedAtEnd(std::string& text) : FText(text) {}
    ~TWipedAtEnd() { WipeSecret(FText); }
    TWipedAtEnd(const TWipedAtEnd&) = delete;
    TWipedAtEnd& operator=(const TWipedAtEnd&) = delete;

  private:
    std::string& FText;
};

// No core dump of this process, which would put the codes it held into a file.
void TurnOffCoreDumps();

}  // namespace kestrine

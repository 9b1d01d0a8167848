#pragma once

#include <string>

namespace kestrine {

// A file that holds a secret for another program to read, readable by this user only (mode
// 0600, created new, in the user's runtime folder when there is one). Removed when the object
// goes, or earlier with Remove.
class TSecretFile {
  public:
    // Writes text without a line break. Failed() tells whether that worked.
    explicit TSecretFile(const std::string& text);
    ~TSecretFile();
    TSecretFile(const TSecretFile&) = delete;
    TSecretFile& operator=(const TSecretFile&) = delete;

    bool Failed() const { return FPath.empty(); }
    // Why it failed, when it did.
    const std::string& Problem() const { return FProblem; }
    const std::string& Path() const { return FPath; }
    void Remove();

  private:
    std::string FPath;
    std::string FProblem;
};

}  // namespace kestrine

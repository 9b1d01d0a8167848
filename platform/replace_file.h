#pragma once

#include <cstddef>
#include <ios>
#include <string>

namespace kestrine {

// A file that could not be written. what() names the file and the system's cause, as in
// "cannot write 'orders.csv': No space left on device"; code() holds the error number.
class EFileWriteError : public std::ios_base::failure {
  public:
    EFileWriteError(const std::string& path, int error);

    const std::string& Path() const { return FPath; }

  private:
    std::string FPath;
};

// Writes a file whole or not at all. The text goes to a new file beside the target; Commit
// syncs it to the disk and renames it over the target, so a reader sees the old file or the
// new one, never a part. The new file takes the old one's mode (and, where allowed, owner), or
// the umask's for a new file. A symbolic link is followed: the file it points to is replaced
// and the link stays. A target that exists but is no regular file (a device, a pipe) is
// written in place. Until Commit has renamed it, destroying the object removes the new file
// and leaves the target as it was. Every failure throws EFileWriteError naming the path given.
class TReplacedFile {
  public:
    explicit TReplacedFile(const std::string& path);
    ~TReplacedFile();
    TReplacedFile(const TReplacedFile&) = delete;
    TReplacedFile& operator=(const TReplacedFile&) = delete;

    // Room for about this many bytes in all, asked for before the first write: the file system
    // places the blocks at once rather than write by write. A hint that may be ignored; Commit
    // cuts what is left over.
    void Reserve(std::size_t bytes);
    void Write(const char* data, std::size_t size);
    void Commit();

  private:
    [[noreturn]] void Fail(int error) const;
    void Discard();

    std::string FPath;    // as the caller named it
    std::string FTarget;  // the file that gets the text, links followed
    std::string FTemp;    // the new file until it is renamed; empty when writing in place
    int FFd = -1;
    std::size_t FWritten = 0;   // bytes written so far
    std::size_t FReserved = 0;  // the file's size after Reserve
    std::size_t FFlushed = 0;   // bytes whose writing to the disk has begun
};

}  // namespace kestrine

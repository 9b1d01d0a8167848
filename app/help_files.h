#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace kestrine {

// The progress window's size text of a byte count: GB, MB, KB or bytes with at most two
// decimals and no trailing zeros; exactly 1 MiB reads 1024 KB, exactly 1 GiB 1024 MB.
std::string SizeText(std::uint32_t bytes, char decimalPoint = '.');

// The letters turned by thirteen places, as the shell stores its usage records' names.
std::string Rot13(std::string_view text);

// Whether a folder lies on a network file system (NFS, SMB/CIFS, FUSE and the like). The
// default asks statfs; tests install their own. nullptr goes back to the default.
using TNetworkFolderQuery = std::function<bool(const std::filesystem::path& folder)>;
void SetNetworkFolderQuery(TNetworkFolderQuery query);
bool IsNetworkFileSystem(const std::filesystem::path& folder);

// A help file to be copied before use: a path beginning with two slashes (or backslashes), or
// one whose folder is on a network file system.
bool IsNetworkSource(const std::filesystem::path& source);

// Where the local copy of source goes: dataFolder/title/name, or dataFolder/name when that
// subfolder neither exists nor can be made.
std::filesystem::path LocalCopyPath(const std::filesystem::path& dataFolder,
                                    const std::string& title, const std::filesystem::path& source);

// The copy exists with the source's size and modification time (whole seconds).
bool IsCurrentCopy(const std::filesystem::path& source, const std::filesystem::path& copy);

// One report of the copy: at the start of the stream, then after every chunk.
struct TCopyProgress {
    bool StreamStart = false;
    std::uint64_t Total = 0;
    std::uint64_t Copied = 0;
};
using TCopyProgressCallback = std::function<void(const TCopyProgress&)>;

// Copies from to to in chunks, reporting progress, until done or cancel is set. The bytes go to
// a temporary name beside to, which takes to's name only once the copy is complete and carries
// the source's modification time; a failed or cancelled copy leaves no file behind.
bool CopyWithProgress(const std::filesystem::path& from, const std::filesystem::path& to,
                      const std::atomic<bool>& cancel, const TCopyProgressCallback& progress);

// Called after every chunk of a copy (tests slow the copy down with it); nullptr for none.
void SetCopyChunkHook(std::function<void()> hook);

}  // namespace kestrine

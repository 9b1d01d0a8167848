/*
 * Tells local help files from network ones and makes local copies of the latter, next to two small
 * text helpers. A caller asks IsNetworkSource first, takes a target from LocalCopyPath, stops when
 * IsCurrentCopy agrees, and otherwise runs CopyWithProgress. The last two depend on each other:
 * the copy takes over the source's modification time because the later check compares that time
 * and the size. The network query and the chunk hook are shared by the whole process; while they
 * are empty, statfs decides and nothing is called between chunks.
 */
#include "app/help_files.h"

#include <sys/vfs.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <system_error>
#include <vector>

#include "broker/process_state.h"

namespace kestrine {

namespace fs = std::filesystem;

namespace {

TNetworkFolderQuery& NetworkQuery() {
    static TProcessWide<TNetworkFolderQuery> query;
    return *query;
}

// The hook runs on whichever thread does the copying, so set it before a copy starts, not during
// one.
std::function<void()>& ChunkHook() {
    static TProcessWide<std::function<void()>> hook;
    return *hook;
}

// v / unit with at most two decimals and no trailing zeros.
std::string Scaled(double value, const char* unit, char decimalPoint) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string s = text;
    // Zeros go first, then a bare point: "1.50" becomes "1.5", and "2.00" becomes "2." and then
    // "2". The point stops the loop, so "0.00" ends as "0" and not as an empty text.
    while (!s.empty() && s.back() == '0') {
        s.pop_back();
    }
    if (!s.empty() && s.back() == '.') {
        s.pop_back();
    }
    if (const std::size_t dot = s.find('.'); dot != std::string::npos) {
        s[dot] = decimalPoint;
    }
    return s + " " + unit;
}

// File-system types of network and user-space mounts.
constexpr long kNetworkTypes[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x65735546,  // FUSE (sshfs and other user-space mounts)
    0x564C,      // NCP
    0x5346414F,  // AFS
    0x6B414653,  // kAFS
    0x01021997,  // 9P
    0x73757245,  // Coda
    0x47504653,  // GPFS
    0x19830326,  // FhGFS / BeeGFS
    0x0BD00BD0,  // Lustre
    0x00C36400,  // Ceph
};

// Cut to whole seconds so that a copy still matches where the target file system drops the
// fractions. The result means nothing when ec is set, so callers test ec before they use it.
std::int64_t ModifiedSeconds(const fs::path& file, std::error_code& ec) {
    const auto t = fs::last_write_time(file, ec);
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

std::string SizeText(std::uint32_t v, char decimalPoint) {
    // Each limit is one above the power of two, so the unit changes just past it: 1536 gives 1.5
    // KB, 1572864 gives 1.5 MB.
    if (v >= 1073741825u) {
        return Scaled(v / 1073741824.0, "GB", decimalPoint);
    }
    if (v >= 1048577u) {
        return Scaled(v / 1048576.0, "MB", decimalPoint);
    }
    if (v <= 1024u) {
        return Scaled(v, "bytes", decimalPoint);
    }
    return Scaled(v / 1024.0, "KB", decimalPoint);
}

// Turning twice gives the text back, since 13 + 13 = 26. Only ASCII letters move: "Az9" becomes
// "Nm9".
std::string Rot13(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>('a' + (c - 'a' + 13) % 26);
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>('A' + (c - 'A' + 13) % 26);
        }
    }
    return out;
}

void SetNetworkFolderQuery(TNetworkFolderQuery query) {
    NetworkQuery() = std::move(query);
}

bool IsNetworkFileSystem(const fs::path& folder) {
    if (NetworkQuery()) {
        return NetworkQuery()(folder);
    }
    struct statfs info {};
    // A folder that statfs cannot examine, such as a missing one, counts as local.
    if (::statfs(folder.c_str(), &info) != 0) {
        return false;
    }
    for (long type : kNetworkTypes) {
        // Both sides go to one type because the type of f_type differs between platforms.
        if (static_cast<unsigned long>(info.f_type) == static_cast<unsigned long>(type)) {
            return true;
        }
    }
    return false;
}

bool IsNetworkSource(const fs::path& source) {
    const std::string& text = source.native();
    if (text.size() >= 2 && (text[0] == '/' || text[0] == '\\') && text[0] == text[1]) {
        return true;
    }
    // A bare file name has an empty parent, which statfs would reject, so the current folder is
    // asked instead.
    return IsNetworkFileSystem(source.parent_path().empty() ? fs::path(".") : source.parent_path());
}

fs::path LocalCopyPath(const fs::path& dataFolder, const std::string& title,
                       const fs::path& source) {
    const fs::path folder = dataFolder / title;
    std::error_code ec;
    // The test for an existing folder comes first because create_directories returns false when it
    // had nothing to create.
    if (fs::is_directory(folder, ec) || fs::create_directories(folder, ec)) {
        return folder / source.filename();
    }
    return dataFolder / source.filename();
}

bool IsCurrentCopy(const fs::path& source, const fs::path& copy) {
    std::error_code ec;
    if (!fs::is_regular_file(copy, ec)) {
        return false;
    }
    const auto copySize = fs::file_size(copy, ec);
    if (ec) {
        return false;
    }
    const auto sourceSize = fs::file_size(source, ec);
    if (ec || copySize != sourceSize) {
        return false;
    }
    const std::int64_t copyTime = ModifiedSeconds(copy, ec);
    if (ec) {
        return false;
    }
    const std::int64_t sourceTime = ModifiedSeconds(source, ec);
    return !ec && copyTime == sourceTime;
}

void SetCopyChunkHook(std::function<void()> hook) {
    ChunkHook() = std::move(hook);
}

bool CopyWithProgress(const fs::path& from, const fs::path& to, const std::atomic<bool>& cancel,
                      const TCopyProgressCallback& progress) {
    std::error_code ec;
    const std::uint64_t total = fs::file_size(from, ec);
    if (ec) {
        return false;
    }
    std::ifstream in(from, std::ios::binary);
    if (!in) {
        return false;
    }
    std::random_device seed;
    // The temporary file shares the target's folder so that the final rename stays within one file
    // system. The random number keeps two copies of the same file from writing to the same name,
    // except by rare chance.
    const fs::path partial =
        to.parent_path() / (to.filename().string() + ".part" + std::to_string(seed() % 1000000));
    bool ok = false;
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) {
            return false;
        }
        if (progress) {
            progress({true, total, 0});
        }
        std::vector<char> chunk(64 * 1024);
        std::uint64_t copied = 0;
        while (!cancel.load()) {
            in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            const std::streamsize got = in.gcount();
            if (got > 0) {
                out.write(chunk.data(), got);
                if (!out) {
                    break;
                }
                copied += static_cast<std::uint64_t>(got);
                if (progress) {
                    progress({false, total, copied});
                }
                if (ChunkHook()) {
                    ChunkHook()();
                }
            }
            if (!in) {
                // The stream fails on the read that meets the end: 100000 bytes come as 65536 and
                // then 34464 with the end reached. An empty source passes with 0 of 0. A source
                // that grew or shrank since its size was taken does not match total and fails.
                ok = in.eof() && copied == total;
                break;
            }
        }
        // Closing flushes the last buffered bytes, so a full disk may show only here; the state is
        // tested after it. Cancel is read again because it may have been set during the last
        // chunk.
        out.close();
        ok = ok && !cancel.load() && !out.fail();
    }
    if (ok) {
        // Set before the rename, so that the file already has its final time when it appears under
        // its real name.
        fs::last_write_time(partial, fs::last_write_time(from, ec), ec);
        ok = !ec;
    }
    if (ok) {
        fs::rename(partial, to, ec);
        ok = !ec;
    }
    if (!ok) {
        fs::remove(partial, ec);
    }
    return ok;
}

}  // namespace kestrine

/*
 * Keeps two trees of named values, machine-wide and per user, in text files and serves reads from
 * a cache. Readers go through Inspect and writers through Modify; both take gMutex and call
 * Refresh, which decodes the file again when its stat data changed. Modify also holds a lock file
 * against other processes, applies the change to a copy of the keys, and replaces the file by a
 * rename before updating the cache. Lines that do not decode are left out and reported, and the
 * damaged file is kept under another name before the next write.
 */
#include "platform/registry_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/plain_text.h"

namespace kestrine::registry_store {

namespace {

constexpr const char* kFileName = "registry.txt";
constexpr const char* kLockName = "registry.lock";
constexpr const char* kMachineFolder = "/etc/xdg/kestrine";
constexpr std::string_view kBadCopyMark = ".bad-";
constexpr std::size_t kMaxBadCopies = 3;
constexpr std::size_t kMaxToldRanges = 5;
constexpr std::string_view kHeader =
    "; Kestrine settings: [key] lines, then name=value lines; %XX escapes a byte.\n";

bool SameName(std::string_view a, std::string_view b) {
    return SameIgnoringCase(a, b);
}

// The form under which SameName matches, for hashing.
std::string FoldedName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        c = AsciiLower(c);
    }
    return folded;
}

// True when key lies strictly below parent (parent "" holds every key).
bool IsBelow(std::string_view key, std::string_view parent) {
    if (parent.empty()) {
        return !key.empty();
    }
    // The backslash check keeps "AB" from counting as below "A"; "A\B" has it at index 1, the
    // parent's length.
    return key.size() > parent.size() && key[parent.size()] == '\\' &&
           SameName(key.substr(0, parent.size()), parent);
}

// Drops empty components so "\A\\B\" and "A\B" name the same key.
std::string NormalizeKey(std::string_view path) {
    std::string result;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('\\', i);
        if (j == std::string_view::npos) {
            j = path.size();
        }
        if (j > i) {
            if (!result.empty()) {
                result += '\\';
            }
            result.append(path.substr(i, j - i));
        }
        i = j + 1;
    }
    return result;
}

// ---- text form ----

bool MustEscape(unsigned char c, bool inName) {
    // Line breaks are among these, so a value cannot split its line, and a final carriage return
    // survives DecodeStoreLines, which strips a raw one.
    if (c < 0x20 || c == 0x7F || c == '%') {
        return true;
    }
    // In a name these would end it early or turn the line into a header or comment. In data they
    // may stand, because a line is split at its first =.
    return inName && (c == '=' || c == '[' || c == ']' || c == ';' || c == '#');
}

void AppendEscaped(std::string& out, std::string_view text, bool inName) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : text) {
        // Unsigned, so bytes from 0x80 up are not taken for control characters and c >> 4 stays
        // within kHex. As a name, "a=b" becomes "a%3Db".
        const auto c = static_cast<unsigned char>(ch);
        if (MustEscape(c, inName)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += ch;
        }
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = AsciiUpper(c);
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Raw control bytes other than TAB are never written: a line holding one is binary or torn.
std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // TAB may stand raw in a file edited by hand; AppendEscaped writes it as %09.
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            return std::nullopt;
        }
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two digits must follow: "%4" has 0 + 2 >= 2 and fails, while "%41" has 0 + 2 < 3 and
        // gives 4 * 16 + 1 = 65, an "A".
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int hi = HexValue(text[i + 1]);
        const int lo = HexValue(text[i + 2]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

TRegistryKeys::iterator FindKey(TRegistryKeys& keys, std::string_view path) {
    return std::find_if(keys.begin(), keys.end(),
                        [&](const auto& k) { return SameName(k.first, path); });
}

std::vector<TRegistryValue>::iterator FindValue(std::vector<TRegistryValue>& values,
                                                std::string_view name) {
    return std::find_if(values.begin(), values.end(),
                        [&](const TRegistryValue& v) { return SameName(v.Name, name); });
}

std::vector<TRegistryValue>& EnsureKey(TRegistryKeys& keys, const std::string& path) {
    auto it = FindKey(keys, path);
    if (it == keys.end()) {
        keys.emplace_back(path, std::vector<TRegistryValue>{});
        return keys.back().second;
    }
    return it->second;
}

// ---- files and cache ----

struct TFileId {
    bool Exists = false;
    dev_t Dev = 0;
    ino_t Ino = 0;
    off_t Size = 0;
    long long MTimeNs = 0;
    // Comparing these fields tells one version of a file from another: a rename puts a new inode
    // in place, an edit in place shows in size or time.
    bool operator==(const TFileId&) const = default;
};

TFileId StatFile(const std::string& path) {
    TFileId id;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        id.Exists = true;
        id.Dev = st.st_dev;
        id.Ino = st.st_ino;
        id.Size = st.st_size;
        id.MTimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    }
    return id;
}

struct TRootCache {
    bool Loaded = false;
    TFileId Id;
    bool Unreadable = false;            // exists but cannot be read: never overwritten
    std::vector<std::size_t> BadLines;  // lines left out: a copy is kept before a write
    TRegistryKeys Keys;
};

// Guards the three containers below. It is not recursive, so a callback given to Modify or Inspect
// must not call a public function that locks it again.
std::mutex gMutex;
std::map<std::string, TRootCache> gCache;
std::map<std::string, TFileId> gTold;  // the last version of each file whose bad lines were told
std::vector<std::string> gUntaken;     // told on standard error, not yet taken by the programs

// "3", "3-5, 9", "3, 5, 7, 9, 11 and 4 more": lines ascending.
std::string DescribeLines(const std::vector<std::size_t>& lines) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (std::size_t line : lines) {
        // A line right after the last one extends its range: 3, 4, 5, 9 becomes 3-5 and 9.
        if (!ranges.empty() && ranges.back().second + 1 == line) {
            ranges.back().second = line;
        } else {
            ranges.emplace_back(line, line);
        }
    }
    std::string text;
    for (std::size_t i = 0; i < ranges.size() && i < kMaxToldRanges; ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += std::to_string(ranges[i].first);
        if (ranges[i].second != ranges[i].first) {
            text += '-' + std::to_string(ranges[i].second);
        }
    }
    if (ranges.size() > kMaxToldRanges) {
        // Counts ranges, not lines: 9 separate ranges give 5 shown "and 4 more".
        text += " and " + std::to_string(ranges.size() - kMaxToldRanges) + " more";
    }
    return text;
}

void TellBadLines(const std::string& path, const TFileId& id,
                  const std::vector<std::size_t>& lines) {
    // Told once per version of the file. This is kept apart from gCache because Refresh resets the
    // cache entry and may read the same version again after a failed write.
    auto told = gTold.find(path);
    if (told != gTold.end() && told->second == id) {
        return;
    }
    gTold[path] = id;
    const bool one = lines.size() == 1;
    std::string text = "Settings file " + path + ": " + (one ? "line " : "lines ") +
                       DescribeLines(lines) +
                       (one ? " could not be read and is" : " could not be read and are") +
                       " left out; the other settings are kept, and a copy of the file is kept "
                       "beside it when the settings are next saved.";
    std::fprintf(stderr, "%s\n", text.c_str());
    gUntaken.push_back(std::move(text));
}

bool ReadWholeFile(const std::string& path, std::string& content) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    content.clear();
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}

// The cached contents of one root's file, re-read when the file changed on disk.
TRootCache& Refresh(const std::string& path) {
    TRootCache& cache = gCache[path];
    // The stat comes before the read: if the file changes in between, the stored identity is
    // already outdated and the next call reads again.
    const TFileId id = StatFile(path);
    if (cache.Loaded && cache.Id == id) {
        return cache;
    }
    // Start from nothing, so that keys of an older version do not outlive a file that vanished or
    // cannot be read.
    cache = TRootCache{};
    cache.Loaded = true;
    cache.Id = id;
    if (!id.Exists) {
        return cache;
    }
    std::string content;
    if (!ReadWholeFile(path, content)) {
        cache.Unreadable = true;
        return cache;
    }
    TDecodedStore decoded = DecodeStoreLines(content);
    cache.Keys = std::move(decoded.Keys);
    cache.BadLines = std::move(decoded.BadLines);
    if (!cache.BadLines.empty()) {
        TellBadLines(path, id, cache.BadLines);
    }
    return cache;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of nothing also counts as failure, or the loop could go on forever; after a
        // short write the rest is tried again.
        if (n <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Who owns a file that is rewritten: the old file's mode and owner, or a new file's mode.
struct TFileOwnership {
    mode_t Mode = 0600;
    std::optional<std::pair<uid_t, gid_t>> Owner;
};

TFileOwnership OwnershipFor(const std::string& path, mode_t newMode) {
    TFileOwnership ownership;
    ownership.Mode = newMode;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        ownership.Mode = st.st_mode & 07777;
        ownership.Owner = std::make_pair(st.st_uid, st.st_gid);
    }
    return ownership;
}

// Temp file in the same folder, then rename: readers see the old or the new file, never a part.
bool ReplaceFile(const std::filesystem::path& folder, const std::string& path,
                 std::string_view content, const TFileOwnership& ownership) {
    // The same folder means the same file system, which rename needs. mkstemp replaces the X
    // characters in place, so temp then holds the real name.
    std::string temp = (folder / ".registry.XXXXXX").string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return false;
    }
    if (ownership.Owner) {
        // Only root may give a file away; anyone else keeps what the system allows.
        [[maybe_unused]] const int ignored =
            ::fchown(fd, ownership.Owner->first, ownership.Owner->second);
    }
    // The mode is set after the owner, since fchown may clear set-id bits. fsync comes before the
    // rename, so the settings file's name does not come to stand for contents that have not
    // reached the disk.
    bool ok = ::fchmod(fd, ownership.Mode) == 0 && WriteAll(fd, content) && ::fsync(fd) == 0;
    // close stands first so that it runs after a failure too; its own error counts, because some
    // file systems report a failed write there.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) {
        return true;
    }
    ::unlink(temp.c_str());
    return false;
}

class TFolderLock {
  public:
    explicit TFolderLock(const std::filesystem::path& folder) {
        const std::string path = (folder / kLockName).string();
        // A separate file is locked because ReplaceFile puts a new inode under the settings file's
        // name, and a lock on the old one would no longer keep others out.
        FFd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (FFd >= 0) {
            while (::flock(FFd, LOCK_EX) != 0) {
                if (errno != EINTR) {
                    ::close(FFd);
                    FFd = -1;
                    break;
                }
            }
        }
    }
    ~TFolderLock() {
        if (FFd >= 0) {
            ::flock(FFd, LOCK_UN);
            ::close(FFd);
        }
    }
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;
    bool Held() const { return FFd >= 0; }

  private:
    int FFd = -1;
};

// Applies change (which returns whether it changed anything) to the root under the folder lock,
// writing the file and updating the cache only when the write succeeded.
// UTC to the microsecond, so copies made in one second sort in the order they were made.
std::string BadCopyStamp() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm utc{};
    ::gmtime_r(&now.tv_sec, &utc);
    char seconds[24];
    std::strftime(seconds, sizeof seconds, "%Y%m%dT%H%M%S", &utc);
    char stamp[48];
    // The fraction is padded to six digits so that the names sort as text: 4500000 ns becomes
    // "004500".
    std::snprintf(stamp, sizeof stamp, "%s.%06dZ", seconds, static_cast<int>(now.tv_nsec / 1000));
    return stamp;
}

// Drops the oldest copies beyond the few kept; the names sort by their time stamps.
void PruneBadCopies(const std::filesystem::path& folder) {
    const std::string prefix = std::string(kFileName) + std::string(kBadCopyMark);
    std::vector<std::filesystem::path> copies;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) {
            copies.push_back(entry.path());
        }
    }
    std::sort(copies.begin(), copies.end());
    // With 5 copies the condition holds for i = 0 and 1, which removes the two oldest and keeps 3.
    for (std::size_t i = 0; i + kMaxBadCopies < copies.size(); ++i) {
        std::filesystem::remove(copies[i], ec);
    }
}

// A second name for the file, so it stays in place should the rewrite fail. Where the file
// system has no hard links the file is moved instead.
bool KeepBadCopy(const std::filesystem::path& folder, const std::string& path) {
    const std::string base = path + std::string(kBadCopyMark) + BadCopyStamp();
    for (int n = 0; n < 100; ++n) {
        char suffix[8] = "";
        if (n > 0) {
            std::snprintf(suffix, sizeof suffix, "-%02d", n);
        }
        const std::string copy = base + suffix;
        // The link shares the old file's inode, and ReplaceFile later puts a new inode under the
        // original name, so the copy keeps the old contents.
        if (::link(path.c_str(), copy.c_str()) == 0) {
            PruneBadCopies(folder);
            return true;
        }
        struct stat st {};
        // The name is taken, so the next suffix is tried, "-01" to "-99". The stat matters where
        // link fails for another reason, because rename would overwrite an existing copy.
        if (errno == EEXIST || ::stat(copy.c_str(), &st) == 0) {
            continue;
        }
        if (::rename(path.c_str(), copy.c_str()) != 0) {
            return false;
        }
        PruneBadCopies(folder);
        return true;
    }
    return false;
}

// Runs change on a copy of the keys and writes the result. The return value tells whether the
// store now holds what was asked, so it is also true when change reports nothing to do and no file
// is written.
template <typename Change>
bool Modify(RegistryRoot root, Change change) {
    std::lock_guard guard(gMutex);
    const std::filesystem::path folder = SettingsFolder(root);
    if (folder.empty()) {
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return false;
    }
    // Taken before Refresh, so changes that other processes wrote are read first and are not lost
    // when the whole file is rewritten.
    TFolderLock lock(folder);
    if (!lock.Held()) {
        return false;
    }
    const std::string path = (folder / kFileName).string();
    TRootCache& cache = Refresh(path);
    // Writing now would replace settings that could not be read with just this change.
    if (cache.Unreadable) {
        return false;
    }
    // A copy, so that a failed write does not leave the change in the cache.
    TRegistryKeys keys = cache.Keys;
    if (!change(keys)) {
        return true;
    }
    if (!cache.BadLines.empty() && !KeepBadCopy(folder, path)) {
        return false;
    }
    const mode_t newMode = root == RegistryRoot::LocalMachine ? 0644 : 0600;
    if (!ReplaceFile(folder, path, EncodeStore(keys), OwnershipFor(path, newMode))) {
        cache.Loaded = false;  // the file may have moved aside: read it again next time
        return false;
    }
    cache.Keys = std::move(keys);
    cache.BadLines.clear();
    // ReplaceFile made a new inode; without its identity here the next Refresh would read back
    // what was just written.
    cache.Id = StatFile(path);
    return true;
}

// Runs reader while the mutex is held. The plain auto returns by value, so what a reader hands out
// is a copy that stays valid after the cache changes.
template <typename Reader>
auto Inspect(RegistryRoot root, Reader reader) {
    std::lock_guard guard(gMutex);
    // Without a settings folder the path is empty, stat fails on it and the reader sees an empty
    // store.
    const TRootCache& cache = Refresh(SettingsFile(root).string());
    return reader(cache.Keys);
}

std::filesystem::path HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        return pw->pw_dir;
    }
    return {};
}

}  // namespace

std::filesystem::path SettingsFolder(RegistryRoot root) {
    const bool machine = root == RegistryRoot::LocalMachine;
    // This variable overrides both roots: with /tmp/k the folders are /tmp/k/machine and
    // /tmp/k/user.
    if (const char* dir = std::getenv("KESTRINE_SETTINGS_DIR"); dir != nullptr && *dir != '\0') {
        return std::filesystem::path(dir) / (machine ? "machine" : "user");
    }
    if (machine) {
        return kMachineFolder;
    }
    // A relative or empty value is ignored and the home folder is used.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
        return std::filesystem::path(xdg) / "kestrine";
    }
    const std::filesystem::path home = HomeFolder();
    if (home.empty()) {
        return {};
    }
    return home / ".config" / "kestrine";
}

std::filesystem::path SettingsFile(RegistryRoot root) {
    const std::filesystem::path folder = SettingsFolder(root);
    // An empty folder stays empty; joining would give a file name relative to the current folder.
    return folder.empty() ? folder : folder / kFileName;
}

bool KeyExists(RegistryRoot root, std::string_view keyPath) {
    const std::string key = NormalizeKey(keyPath);
    if (key.empty()) {
        return true;
    }
    return Inspect(root, [&](const TRegistryKeys& keys) {
        return std::any_of(keys.begin(), keys.end(), [&](const auto& k) {
            // A key exists also through a deeper one: the header [A\B] is enough for A.
            return SameName(k.first, key) || IsBelow(k.first, key);
        });
    });
}

std::optional<std::string> ReadValue(RegistryRoot root, std::string_view keyPath,
                                     std::string_view name) {
    const std::string key = NormalizeKey(keyPath);
    return Inspect(root, [&](const TRegistryKeys& keys) -> std::optional<std::string> {
        for (const auto& [path, values] : keys) {
            if (!SameName(path, key)) {
                continue;
            }
            for (const TRegistryValue& v : values) {
                if (SameName(v.Name, name)) {
                    return v.Data;
                }
            }
            break;
        }
        return std::nullopt;
    });
}

std::optional<std::vector<TRegistryValue>> ListValues(RegistryRoot root, std::string_view keyPath) {
    const std::string key = NormalizeKey(keyPath);
    return Inspect(root,
                   [&](const TRegistryKeys& keys) -> std::optional<std::vector<TRegistryValue>> {
                       // The loop cannot stop at a deeper key, since the key's own entry may come
                       // later. Without one, a key implied by deeper keys gives an empty list and
                       // an unknown key gives nullopt.
                       bool exists = key.empty();
                       for (const auto& [path, values] : keys) {
                           if (SameName(path, key)) {
                               return values;
                           }
                           exists = exists || IsBelow(path, key);
                       }
                       if (exists) {
                           return std::vector<TRegistryValue>{};
                       }
                       return std::nullopt;
                   });
}

std::vector<std::string> ListSubKeys(RegistryRoot root, std::string_view keyPath) {
    const std::string key = NormalizeKey(keyPath);
    return Inspect(root, [&](const TRegistryKeys& keys) {
        std::vector<std::string> names;
        for (const auto& entry : keys) {
            const std::string& path = entry.first;
            if (!IsBelow(path, key)) {
                continue;
            }
            const std::size_t from = key.empty() ? 0 : key.size() + 1;
            // The component after key: for "A" and "A\B\C", from is 2, the next backslash is at 3,
            // and 3 - 2 = 1 character gives "B". Without a further backslash the count is huge and
            // substr stops at the end of path.
            const std::string name = path.substr(from, path.find('\\', from) - from);
            if (std::none_of(names.begin(), names.end(),
                             [&](const std::string& n) { return SameName(n, name); })) {
                names.push_back(name);
            }
        }
        return names;
    });
}

bool CreateKey(RegistryRoot root, std::string_view keyPath) {
    const std::string key = NormalizeKey(keyPath);
    return Modify(root, [&](TRegistryKeys& keys) {
        if (FindKey(keys, key) != keys.end()) {
            return false;
        }
        EnsureKey(keys, key);
        return true;
    });
}

bool WriteValue(RegistryRoot root, std::string_view keyPath, std::string_view name,
                std::string_view data) {
    const std::string key = NormalizeKey(keyPath);
    return Modify(root, [&](TRegistryKeys& keys) {
        std::vector<TRegistryValue>& values = EnsureKey(keys, key);
        auto it = FindValue(values, name);
        if (it == values.end()) {
            values.push_back(TRegistryValue{std::string(name), std::string(data)});
            return true;
        }
        // Equal data skips the rewrite. A value was found, so the key was already there and
        // EnsureKey has added nothing that would need writing.
        if (it->Data == data) {
            return false;
        }
        it->Data = std::string(data);
        return true;
    });
}

bool DeleteValue(RegistryRoot root, std::string_view keyPath, std::string_view name) {
    const std::string key = NormalizeKey(keyPath);
    return Modify(root, [&](TRegistryKeys& keys) {
        // Noted before EnsureKey adds a missing key: that addition is a change to be written even
        // though there is no value to erase.
        const bool created = FindKey(keys, key) == keys.end();
        std::vector<TRegistryValue>& values = EnsureKey(keys, key);
        auto it = FindValue(values, name);
        if (it == values.end()) {
            return created;
        }
        values.erase(it);
        return true;
    });
}

std::vector<std::string> TakeReadProblems() {
    std::lock_guard guard(gMutex);
    // Both files are refreshed here, so problems are found even when nothing was read yet.
    for (RegistryRoot root : {RegistryRoot::LocalMachine, RegistryRoot::CurrentUser}) {
        if (const std::filesystem::path file = SettingsFile(root); !file.empty()) {
            Refresh(file.string());
        }
    }
    // Emptied on taking, so a message is handed out once.
    return std::exchange(gUntaken, {});
}

std::string EncodeStore(const TRegistryKeys& keys) {
    std::string out(kHeader);
    for (const auto& [path, values] : keys) {
        // A header is written for a key without values too, so empty keys survive.
        out += '[';
        AppendEscaped(out, path, true);
        out += "]\n";
        for (const TRegistryValue& v : values) {
            AppendEscaped(out, v.Name, true);
            out += '=';
            AppendEscaped(out, v.Data, false);
            out += '\n';
        }
    }
    return out;
}

namespace {

// Builds the keys of a text, finding keys and names through one hash sized once from the text's
// line count, so a large file reads in linear time without rehashing.
class TStoreBuilder {
  public:
    explicit TStoreBuilder(std::size_t lines) { FNameIndex.reserve(lines); }

    void OpenKey(const std::string& path) {
        // Positions are stored instead of pointers, because FKeys may move its entries as it
        // grows. A key whose header is repeated gets the further values at its first place.
        auto [it, added] = FKeyIndex.try_emplace(FoldedName(path), FKeys.size());
        if (added) {
            FKeys.emplace_back(path, std::vector<TRegistryValue>{});
        }
        FCurrent = it->second;
    }

    // Later lines win over earlier ones with the same name; the value keeps its first place.
    void SetValue(std::string name, std::string data) {
        // Needs an earlier OpenKey, or FCurrent stands for a key that does not exist;
        // DecodeStoreLines sees to that with inKey.
        std::vector<TRegistryValue>& values = FKeys[FCurrent].second;
        auto [it, added] =
            FNameIndex.try_emplace(TNameSlot{FCurrent, FoldedName(name)}, values.size());
        if (added) {
            values.push_back(TRegistryValue{std::move(name), std::move(data)});
        } else {
            values[it->second].Data = std::move(data);
        }
    }

    TRegistryKeys Take() { return std::move(FKeys); }

  private:
    struct TNameSlot {
        std::size_t Key;
        std::string Name;
        bool operator==(const TNameSlot&) const = default;
    };
    struct TNameSlotHash {
        std::size_t operator()(const TNameSlot& slot) const {
            return std::hash<std::string>{}(slot.Name) ^ (slot.Key * 0x9e3779b97f4a7c15ULL);
        }
    };

    TRegistryKeys FKeys;
    std::unordered_map<std::string, std::size_t> FKeyIndex;
    std::unordered_map<TNameSlot, std::size_t, TNameSlotHash> FNameIndex;
    std::size_t FCurrent = 0;
};

}  // namespace

TDecodedStore DecodeStoreLines(std::string_view text) {
    TDecodedStore result;
    // One more than the line breaks, for a last line without one; a text cannot hold more names
    // than lines.
    TStoreBuilder builder(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    bool inKey = false;  // false before the first header and below a header that does not read
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        // Blank and comment lines count too, so the reported numbers match those an editor shows.
        ++lineNumber;
        std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || line[0] == ';' || line[0] == '#') {
            continue;
        }
        if (line[0] == '[') {
            std::optional<std::string> path;
            if (line.size() >= 2 && line.back() == ']') {
                path = Unescape(line.substr(1, line.size() - 2));
            }
            // Below a header that does not read, values would otherwise land in the key before it;
            // they are reported as bad lines instead.
            inKey = path.has_value();
            if (inKey) {
                builder.OpenKey(NormalizeKey(*path));
            } else {
                result.BadLines.push_back(lineNumber);
            }
            continue;
        }
        // The first = splits the line: "a=b=c" is the name "a" with the data "b=c". A = in a name
        // is written as %3D.
        const std::size_t eq = line.find('=');
        std::optional<std::string> name;
        std::optional<std::string> data;
        if (inKey && eq != std::string_view::npos) {
            name = Unescape(line.substr(0, eq));
            data = Unescape(line.substr(eq + 1));
        }
        if (name && data) {
            builder.SetValue(std::move(*name), std::move(*data));
        } else {
            result.BadLines.push_back(lineNumber);
        }
    }
    result.Keys = builder.Take();
    return result;
}

// All or nothing: one bad line rejects the text, where DecodeStoreLines keeps the rest.
std::optional<TRegistryKeys> DecodeStore(std::string_view text) {
    TDecodedStore decoded = DecodeStoreLines(text);
    if (!decoded.BadLines.empty()) {
        return std::nullopt;
    }
    return std::move(decoded.Keys);
}

}  // namespace kestrine::registry_store

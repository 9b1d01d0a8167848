/*
 * Keeps a tree of keys with named values in one text file per root. The public functions normalize
 * the key path and pass a small function to Inspect for reading or Modify for changing. Both hold
 * gMutex and work on a cache that Refresh reloads when the file's identity differs. Modify also
 * takes a lock file against other processes, edits a copy of the keys and replaces the file as a
 * whole. EncodeStore and DecodeStore convert between the keys and the text.
 */
#include "platform/registry_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/plain_text.h"

namespace kestrine::registry_store {

namespace {

constexpr const char* kFileName = "registry.txt";
constexpr const char* kLockName = "registry.lock";
constexpr const char* kMachineFolder = "/etc/xdg/kestrine";
// The leading semicolon makes DecodeStore skip this line as a comment.
constexpr std::string_view kHeader =
    "; Kestrine settings: [key] lines, then name=value lines; %XX escapes a byte.\n";

bool SameName(std::string_view a, std::string_view b) {
    return SameIgnoringCase(a, b);
}

// True when key lies strictly below parent (parent "" holds every key).
bool IsBelow(std::string_view key, std::string_view parent) {
    // The backslash test stops "AB" from counting as below "A", while "A\B" does; a key is not
    // below itself.
    if (parent.empty()) {
        return !key.empty();
    }
    return key.size() > parent.size() && key[parent.size()] == '\\' &&
           SameName(key.substr(0, parent.size()), parent);
}

// Drops empty components so "\A\\B\" and "A\B" name the same key.
std::string NormalizeKey(std::string_view path) {
    std::string result;
    std::size_t i = 0;
    // The bound includes path.size() so that the last component takes the same path as the others;
    // i then becomes size + 1 and the loop ends. The spelling of the components is kept, since
    // comparisons ignore case.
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
    // Control characters would break the line structure: a raw newline would end the value, and a
    // trailing carriage return would be stripped on reading. The percent sign is escaped because
    // it starts an escape, so "50%" is stored as "50%25".
    if (c < 0x20 || c == 0x7F || c == '%') {
        return true;
    }
    // In a name, "=" would end it early, and a leading "[", ";" or "#" would turn the line into a
    // header or comment. Data follows the first "=", so these are harmless there.
    return inName && (c == '=' || c == '[' || c == ']' || c == ';' || c == '#');
}

void AppendEscaped(std::string& out, std::string_view text, bool inName) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : text) {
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

// Reverses AppendEscaped and also accepts lower-case hex digits. A "%" without two hex digits
// after it makes the whole text invalid rather than being kept as it is.
std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int hi = HexValue(text[i + 1]);
        const int lo = HexValue(text[i + 2]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        // "%3D" gives 3 * 16 + 13 = 61, the equals sign.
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

// Finds or appends the key, so a name has one entry whatever its case, and the spelling first used
// stays. Adding another key may move the entries, so the returned reference should not be kept
// across a further call.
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
    // Distinguishes a missing file, which simply has no keys, from one whose contents could not be
    // used. In both failure cases Keys stays empty for readers, and Modify uses the flags to
    // decide what may be written.
    bool Unreadable = false;   // exists but cannot be read: never overwritten
    bool Unparseable = false;  // read but not understood: moved aside before a write
    TRegistryKeys Keys;
};

// Guards gCache, including the references that Refresh returns into it, so callers of Refresh must
// hold it. It is not recursive: a function passed to Inspect or Modify must not call back into the
// public functions that use them.
std::mutex gMutex;
std::map<std::string, TRootCache> gCache;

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
            // A read interrupted by a signal has failed without data and is simply tried again.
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
    // The identity is taken before the file is read. If the file is replaced in between, the cache
    // holds the older identity, and the next call notices the difference and reads again.
    const TFileId id = StatFile(path);
    if (cache.Loaded && cache.Id == id) {
        return cache;
    }
    // Everything from the previous contents is dropped first, so the old keys and flags cannot
    // survive a failed read or a deleted file.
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
    if (auto keys = DecodeStore(content)) {
        cache.Keys = std::move(*keys);
    } else {
        cache.Unparseable = true;
    }
    return cache;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // write may accept just part of the data, so the loop goes on with the remainder. A result
        // of 0 counts as failure, which avoids looping without progress.
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Temp file in the same folder, then rename: readers see the old or the new file, never a part.
bool ReplaceFile(const std::filesystem::path& folder, const std::string& path,
                 std::string_view content, mode_t mode) {
    // rename is atomic only within one file system, hence a temporary file beside the target.
    // mkstemp replaces the X characters in place, so temp then holds the real name.
    std::string temp = (folder / ".registry.XXXXXX").string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return false;
    }
    // mkstemp creates the file for the owner alone, so the mode is set explicitly, whatever the
    // umask. The fsync comes before the rename so that a crash does not leave the new name on data
    // that never reached the disk.
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, content) && ::fsync(fd) == 0;
    // close stands on the left so that the descriptor is closed even after an earlier failure; its
    // own error also prevents the rename.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) {
        return true;
    }
    ::unlink(temp.c_str());
    return false;
}

// Holds an exclusive lock shared with other processes for the object's lifetime. A separate file
// is locked because the settings file is replaced by rename, and a lock on it would stay with the
// old inode. Callers must check Held, since opening or locking may fail.
class TFolderLock {
  public:
    explicit TFolderLock(const std::filesystem::path& folder) {
        const std::string path = (folder / kLockName).string();
        FFd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (FFd >= 0) {
            // Blocks until the other holder lets go; a wait interrupted by a signal is resumed.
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
    TFolderLock lock(folder);
    if (!lock.Held()) {
        return false;
    }
    const std::string path = (folder / kFileName).string();
    // The refresh happens under the folder lock, so changes another process has just saved are in
    // the copy that gets edited and are not overwritten.
    TRootCache& cache = Refresh(path);
    if (cache.Unreadable) {
        return false;
    }
    // Working on a copy keeps the cache equal to the file if a later step fails.
    TRegistryKeys keys = cache.Keys;
    if (!change(keys)) {
        // Nothing to change counts as success, and the file is left untouched, even one that could
        // not be parsed.
        return true;
    }
    // The new file starts from no keys here, so the old text is kept under the name with ".bad"
    // added, replacing an earlier one of that name. If it cannot be moved, nothing is written.
    if (cache.Unparseable) {
        const std::string aside = path + ".bad";
        if (::rename(path.c_str(), aside.c_str()) != 0) {
            return false;
        }
    }
    // Machine settings must be readable by every user; a user's own settings are private to them.
    const mode_t mode = root == RegistryRoot::LocalMachine ? 0644 : 0600;
    if (!ReplaceFile(folder, path, EncodeStore(keys), mode)) {
        cache.Loaded = false;  // the file may have moved aside: read it again next time
        return false;
    }
    cache.Keys = std::move(keys);
    cache.Unparseable = false;
    // Recording the identity of the file just written spares the next call from reading it back.
    cache.Id = StatFile(path);
    return true;
}

template <typename Reader>
auto Inspect(RegistryRoot root, Reader reader) {
    // No folder lock is needed for reading, because a writer swaps in a complete file. The
    // reader's result is returned by value, so it does not depend on the cache after the mutex is
    // released.
    std::lock_guard guard(gMutex);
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
    // This variable overrides both roots: with "/tmp/k" the user root lies in "/tmp/k/user" and
    // the machine root in "/tmp/k/machine".
    if (const char* dir = std::getenv("KESTRINE_SETTINGS_DIR"); dir != nullptr && *dir != '\0') {
        return std::filesystem::path(dir) / (machine ? "machine" : "user");
    }
    if (machine) {
        return kMachineFolder;
    }
    // A relative XDG_CONFIG_HOME is ignored, as it would make the folder depend on the current
    // directory.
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
    // An unknown folder gives an empty path, not the bare file name, which would point into the
    // current directory.
    return folder.empty() ? folder : folder / kFileName;
}

// A key also exists when just a deeper one is stored: "A\B" alone makes "A" exist. The root does
// so without a look at the file.
bool KeyExists(RegistryRoot root, std::string_view keyPath) {
    const std::string key = NormalizeKey(keyPath);
    if (key.empty()) {
        return true;
    }
    return Inspect(root, [&](const TRegistryKeys& keys) {
        return std::any_of(keys.begin(), keys.end(), [&](const auto& k) {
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
            // Names are unique among the keys, so the search can stop at the first match.
            break;
        }
        return std::nullopt;
    });
}

std::optional<std::vector<TRegistryValue>> ListValues(RegistryRoot root, std::string_view keyPath) {
    const std::string key = NormalizeKey(keyPath);
    return Inspect(root,
                   [&](const TRegistryKeys& keys) -> std::optional<std::vector<TRegistryValue>> {
                       // Tells an existing key without values (an empty list) from a missing one
                       // (no list). The loop goes on after finding a deeper key, because the key's
                       // own entry may come later.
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
            // For key "A" and path "A\B\C", from is 2 and the next backslash is at 3, which gives
            // "B". In the last component find returns npos, and substr cuts the huge count off at
            // the end.
            const std::size_t from = key.empty() ? 0 : key.size() + 1;
            const std::string name = path.substr(from, path.find('\\', from) - from);
            // Several stored paths can share a child, so "A\B\C" and "A\B\D" report "B" once, in
            // the spelling met first.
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
        // An existing key is reported as unchanged, which Modify turns into success without a
        // write.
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
        // Equal data avoids rewriting the file. A key that EnsureKey has just added cannot get
        // here, since it has no values, so its creation is always saved.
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
        // EnsureKey adds a missing key even though it has no value to delete. This flag reports
        // that addition as a change, so that it is saved; deleting the last value likewise leaves
        // the key in place.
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

// Writes the keys in their stored order. Comments from a hand-edited file are not part of the
// keys, so they are gone after the next write.
std::string EncodeStore(const TRegistryKeys& keys) {
    std::string out(kHeader);
    for (const auto& [path, values] : keys) {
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

// One malformed line rejects the whole text instead of being skipped, so Modify can set the file
// aside rather than silently lose a part of it.
std::optional<TRegistryKeys> DecodeStore(std::string_view text) {
    TRegistryKeys keys;
    std::size_t current = 0;  // index of the key being read, 0 before the first header
    bool inKey = false;
    while (!text.empty()) {
        std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        // Accepts files saved with CR LF line ends.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || line[0] == ';' || line[0] == '#') {
            continue;
        }
        if (line[0] == '[') {
            if (line.size() < 2 || line.back() != ']') {
                return std::nullopt;
            }
            auto path = Unescape(line.substr(1, line.size() - 2));
            if (!path) {
                return std::nullopt;
            }
            const std::string key = NormalizeKey(*path);
            EnsureKey(keys, key);
            // An index is kept rather than a reference, since it stays right when more keys are
            // appended. A repeated header leads back to the first entry and merges the two
            // sections.
            current = static_cast<std::size_t>(FindKey(keys, key) - keys.begin());
            inKey = true;
            continue;
        }
        // The first "=" splits the line, so "a=b=c" gives the name "a" and the data "b=c". Spaces
        // around it belong to the name and data.
        const std::size_t eq = line.find('=');
        if (!inKey || eq == std::string_view::npos) {
            return std::nullopt;
        }
        auto name = Unescape(line.substr(0, eq));
        auto data = Unescape(line.substr(eq + 1));
        if (!name || !data) {
            return std::nullopt;
        }
        std::vector<TRegistryValue>& values = keys[current].second;
        auto it = FindValue(values, *name);
        if (it == values.end()) {
            values.push_back(TRegistryValue{std::move(*name), std::move(*data)});
        } else {
            // When a name is repeated within a key, the last line wins.
            it->Data = std::move(*data);
        }
    }
    return keys;
}

}  // namespace kestrine::registry_store

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrine {

// The two predefined keys that settings live under (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER).
enum class RegistryRoot { LocalMachine, CurrentUser };

// One named string value of a key.
struct TRegistryValue {
    std::string Name;
    std::string Data;
    bool operator==(const TRegistryValue&) const = default;
};

// Keys of one root in creation order, each with its values.
using TRegistryKeys = std::vector<std::pair<std::string, std::vector<TRegistryValue>>>;

// The settings store: keys named by backslash-separated paths ("Software\Orvane\Broker"),
// compared without regard to case, each holding string values in the order they were created.
// Each root is one file in its settings folder, replaced atomically on every change and re-read
// when another process has changed it. A root that cannot be written is left as it is: the
// writing calls then return false and change nothing. A rewrite keeps the file's mode and owner;
// a new file is 0644 for the machine and 0600 for the user.
//
// A line that cannot be read is left out and the rest of the file kept. It is told once on
// standard error (and through TakeReadProblems), and before the next write replaces the file a
// copy is kept beside it as registry.txt.bad-<UTC time>; only the newest few copies stay.
//
// Folders: $KESTRINE_SETTINGS_DIR/machine and $KESTRINE_SETTINGS_DIR/user when that variable is
// set; otherwise /etc/xdg/kestrine and $XDG_CONFIG_HOME/kestrine (~/.config/kestrine).
// Safe to call from several threads.
//
// On Windows the store is the registry itself (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER): values
// are written as REG_SZ, a REG_DWORD reads as its decimal text, values and keys are listed in
// the order the registry gives them, and a machine key the user may not write is read all the
// same. There are no store files there, so neither their folders nor their text form.
namespace registry_store {

#ifndef _WIN32
std::filesystem::path SettingsFolder(RegistryRoot root);
std::filesystem::path SettingsFile(RegistryRoot root);
#endif

// A key exists when it was created or when a key below it was; the root path "" always does.
bool KeyExists(RegistryRoot root, std::string_view keyPath);

// std::nullopt when the key or the value does not exist.
std::optional<std::string> ReadValue(RegistryRoot root, std::string_view keyPath,
                                     std::string_view name);

// The values of a key in creation order; std::nullopt when the key does not exist.
std::optional<std::vector<TRegistryValue>> ListValues(RegistryRoot root, std::string_view keyPath);

// Names of the keys directly below keyPath, in creation order.
std::vector<std::string> ListSubKeys(RegistryRoot root, std::string_view keyPath);

bool CreateKey(RegistryRoot root, std::string_view keyPath);

// Creates the key when missing. A rewritten value keeps its place and the case of its name.
bool WriteValue(RegistryRoot root, std::string_view keyPath, std::string_view name,
                std::string_view data);

// Creates the key when missing; a missing value is not an error.
bool DeleteValue(RegistryRoot root, std::string_view keyPath, std::string_view name);

// Reads both roots and returns what could not be read in them since the last call, one text a
// file, each told once (the window programs show them at start).
std::vector<std::string> TakeReadProblems();

#ifndef _WIN32
// The store file's text form, exposed for tests of the format.
std::string EncodeStore(const TRegistryKeys& keys);

// What a text holds: every key and value that reads, and the numbers (from 1) of the lines that
// do not. A value line below a header that does not read belongs to no key and is bad too.
struct TDecodedStore {
    TRegistryKeys Keys;
    std::vector<std::size_t> BadLines;
};
TDecodedStore DecodeStoreLines(std::string_view text);

// std::nullopt when any line is bad.
std::optional<TRegistryKeys> DecodeStore(std::string_view text);
#endif

}  // namespace registry_store

}  // namespace kestrine

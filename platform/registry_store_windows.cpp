#include "platform/registry_store.h"

#include "platform/windows_api.h"

#include <cstring>

#include "platform/wide_text.h"

namespace kestrine::registry_store {

namespace {

HKEY RootKey(RegistryRoot root) {
    return root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// An open key, closed when it goes.
class TKey {
  public:
    TKey() = default;
    ~TKey() {
        if (FKey != nullptr) {
            ::RegCloseKey(FKey);
        }
    }
    TKey(const TKey&) = delete;
    TKey& operator=(const TKey&) = delete;

    // Reading only, so a machine key the user may not write still reads.
    bool Open(RegistryRoot root, std::string_view keyPath) {
        return ::RegOpenKeyExW(RootKey(root), Widened(keyPath).c_str(), 0, KEY_READ, &FKey) ==
               ERROR_SUCCESS;
    }
    bool Create(RegistryRoot root, std::string_view keyPath) {
        return ::RegCreateKeyExW(RootKey(root), Widened(keyPath).c_str(), 0, nullptr,
                                 REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &FKey,
                                 nullptr) == ERROR_SUCCESS;
    }
    HKEY Handle() const { return FKey; }

  private:
    HKEY FKey = nullptr;
};

// A value's data as text: a string as it stands (without its closing zeros), a DWORD as its
// decimal digits; std::nullopt for any other type.
std::optional<std::string> ValueText(DWORD type, const std::vector<BYTE>& data, DWORD size) {
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        std::wstring_view text(reinterpret_cast<const wchar_t*>(data.data()),
                               size / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') {
            text.remove_suffix(1);
        }
        return Narrowed(text);
    }
    if (type == REG_DWORD && size == sizeof(DWORD)) {
        DWORD number = 0;
        std::memcpy(&number, data.data(), sizeof number);
        return std::to_string(number);
    }
    return std::nullopt;
}

}  // namespace

bool KeyExists(RegistryRoot root, std::string_view keyPath) {
    TKey key;
    return keyPath.empty() || key.Open(root, keyPath);
}

std::optional<std::string> ReadValue(RegistryRoot root, std::string_view keyPath,
                                     std::string_view name) {
    TKey key;
    if (!key.Open(root, keyPath)) {
        return std::nullopt;
    }
    const std::wstring wideName = Widened(name);
    for (;;) {
        DWORD type = 0;
        DWORD size = 0;
        if (::RegQueryValueExW(key.Handle(), wideName.c_str(), nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS) {
            return std::nullopt;
        }
        std::vector<BYTE> data(size + sizeof(wchar_t));
        DWORD got = size;
        const LSTATUS status =
            ::RegQueryValueExW(key.Handle(), wideName.c_str(), nullptr, &type, data.data(), &got);
        if (status == ERROR_MORE_DATA) {
            continue;  // it grew in between
        }
        if (status != ERROR_SUCCESS) {
            return std::nullopt;
        }
        return ValueText(type, data, got);
    }
}

std::optional<std::vector<TRegistryValue>> ListValues(RegistryRoot root, std::string_view keyPath) {
    TKey key;
    if (!key.Open(root, keyPath)) {
        return std::nullopt;
    }
    DWORD nameLimit = 0;
    DWORD dataLimit = 0;
    if (::RegQueryInfoKeyW(key.Handle(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, &nameLimit, &dataLimit, nullptr, nullptr) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::vector<TRegistryValue> values;
    std::wstring name(nameLimit + 1, L'\0');
    std::vector<BYTE> data(dataLimit + sizeof(wchar_t));
    for (DWORD index = 0;; ++index) {
        DWORD nameSize = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = 0;
        const LSTATUS status = ::RegEnumValueW(key.Handle(), index, name.data(), &nameSize, nullptr,
                                               &type, data.data(), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status != ERROR_SUCCESS) {
            continue;  // written in between beyond the sizes asked: left out of this listing
        }
        if (std::optional<std::string> text = ValueText(type, data, dataSize)) {
            values.push_back(
                {Narrowed(std::wstring_view(name.data(), nameSize)), std::move(*text)});
        }
    }
    return values;
}

std::vector<std::string> ListSubKeys(RegistryRoot root, std::string_view keyPath) {
    std::vector<std::string> names;
    TKey key;
    if (!key.Open(root, keyPath)) {
        return names;
    }
    wchar_t name[256];  // the registry's limit for a key name
    for (DWORD index = 0;; ++index) {
        DWORD size = static_cast<DWORD>(std::size(name));
        const LSTATUS status =
            ::RegEnumKeyExW(key.Handle(), index, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (status != ERROR_SUCCESS) {
            break;
        }
        names.push_back(Narrowed(std::wstring_view(name, size)));
    }
    return names;
}

bool CreateKey(RegistryRoot root, std::string_view keyPath) {
    TKey key;
    return key.Create(root, keyPath);
}

bool WriteValue(RegistryRoot root, std::string_view keyPath, std::string_view name,
                std::string_view data) {
    TKey key;
    if (!key.Create(root, keyPath)) {
        return false;
    }
    const std::wstring wideData = Widened(data);
    return ::RegSetValueExW(key.Handle(), Widened(name).c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(wideData.c_str()),
                            static_cast<DWORD>((wideData.size() + 1) * sizeof(wchar_t))) ==
           ERROR_SUCCESS;
}

bool DeleteValue(RegistryRoot root, std::string_view keyPath, std::string_view name) {
    TKey key;
    if (!key.Create(root, keyPath)) {
        return false;
    }
    const LSTATUS status = ::RegDeleteValueW(key.Handle(), Widened(name).c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

// The registry has no text of ours to read, so nothing in it can fail to read.
std::vector<std::string> TakeReadProblems() {
    return {};
}

}  // namespace kestrine::registry_store

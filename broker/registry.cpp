#include "broker/registry.h"

#include "broker/user_interface.h"

namespace kestrine {

std::string ReadRegistryString(RegistryRoot root, const std::string& keyPath,
                               const std::string& name) {
    return registry_store::ReadValue(root, keyPath, name).value_or(std::string());
}

void WriteRegistryString(RegistryRoot root, const std::string& keyPath, const std::string& name,
                         const std::string& value) {
    registry_store::WriteValue(root, keyPath, name, value);
}

void DeleteRegistryValue(RegistryRoot root, const std::string& keyPath, const std::string& name) {
    registry_store::DeleteValue(root, keyPath, name);
}

std::string ReadRegistryStringDefault(RegistryRoot root, const std::string& keyPath,
                                      const std::string& name, const std::string& defaultValue) {
    std::string value = ReadRegistryString(root, keyPath, name);
    if (!value.empty()) {
        return value;
    }
    // An empty stored value is overwritten just like a missing one. The default is returned
    // without reading it back.
    WriteRegistryString(root, keyPath, name, defaultValue);
    return defaultValue;
}

void ReadRegistryValueList(RegistryRoot root, const std::string& keyPath,
                           std::vector<std::string>& target) {
    const auto values = registry_store::ListValues(root, keyPath);
    if (!values) {
        // A missing key adds one empty string, while an existing key without values adds nothing.
        // Entries are appended, so what target already held stays.
        target.emplace_back();
        return;
    }
    for (const TRegistryValue& v : *values) {
        target.push_back(v.Name + "=" + v.Data);
    }
}

void ShowSettingsProblems() {
    std::string text;
    for (const std::string& problem : registry_store::TakeReadProblems()) {
        text += (text.empty() ? "" : "\n\n") + problem;
    }
    if (!text.empty()) {
        UserInterface().ShowErrorBox(text);
    }
}

}  // namespace kestrine

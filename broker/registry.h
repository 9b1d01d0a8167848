#pragma once

#include <string>
#include <vector>

#include "platform/registry_store.h"

namespace kestrine {

// The named string value, or "" when the key or the value is missing. Never creates the key.
std::string ReadRegistryString(RegistryRoot root, const std::string& keyPath,
                               const std::string& name);

// Creates the key when missing. A root that cannot be written is left alone without an error.
void WriteRegistryString(RegistryRoot root, const std::string& keyPath, const std::string& name,
                         const std::string& value);

// Creates the key when missing and removes the value.
void DeleteRegistryValue(RegistryRoot root, const std::string& keyPath, const std::string& name);

// Reads the value; when it is missing or empty, writes defaultValue and returns it.
std::string ReadRegistryStringDefault(RegistryRoot root, const std::string& keyPath,
                                      const std::string& name, const std::string& defaultValue);

// Adds name + "=" + value for every value of the key in creation order, or one empty line when
// the key does not exist.
void ReadRegistryValueList(RegistryRoot root, const std::string& keyPath,
                           std::vector<std::string>& target);

// Shows in one error box what could not be read in the settings files, each problem once; the
// window programs call it at start (standard error has had it already).
void ShowSettingsProblems();

}  // namespace kestrine

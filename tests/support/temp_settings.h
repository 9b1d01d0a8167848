#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace kestrine::test {

// Points the settings store (KESTRINE_SETTINGS_DIR) at a fresh temporary folder for its
// lifetime, then restores the variable and removes the folder, read-only parts included.
class TempSettings {
  public:
    TempSettings();
    ~TempSettings();
    TempSettings(const TempSettings&) = delete;
    TempSettings& operator=(const TempSettings&) = delete;

    const std::filesystem::path& Folder() const { return FFolder; }
    std::filesystem::path MachineFolder() const { return FFolder / "machine"; }
    std::filesystem::path UserFolder() const { return FFolder / "user"; }

  private:
    std::filesystem::path FFolder;
    std::optional<std::string> FPrevious;
};

// A test whose settings live in their own temporary folder.
class TempSettingsTest : public ::testing::Test {
  protected:
    TempSettings Settings;
};

}  // namespace kestrine::test

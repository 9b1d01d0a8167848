#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace kestrine::test {

// A program of this build, named by its place in the build folder ("cli/kestrine-cli"): under
// KESTRINE_BINARY_DIR, else beside the folder of this test program.
inline std::string BuiltProgram(const std::string& place) {
    if (const char* dir = std::getenv("KESTRINE_BINARY_DIR"); dir != nullptr && *dir != '\0') {
        return std::string(dir) + "/" + place;
    }
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : (self.parent_path().parent_path() / place).string();
}

}  // namespace kestrine::test

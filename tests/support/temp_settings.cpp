/*
 * Redirects the settings by changing an environment variable of the whole process, so objects that
 * overlap must be destroyed in reverse order of construction. The destructor puts the variable
 * back, then widens the folder's permissions and deletes it.
 */
#include "tests/support/temp_settings.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace kestrine::test {

namespace {

constexpr const char* kVariable = "KESTRINE_SETTINGS_DIR";

void MakeWritable(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
    // Each subfolder gets its owner rights before increment descends into it. Symbolic links are
    // skipped, so nothing outside the folder is changed.
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
}

}  // namespace

TempSettings::TempSettings() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrine-settings-XXXXXX");
    // mkdtemp writes the final name over the XXXXXX in place, which is why pattern is a modifiable
    // string.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    FFolder = pattern;
    if (const char* previous = std::getenv(kVariable)) {
        FPrevious = previous;
    }
    ::setenv(kVariable, FFolder.c_str(), 1);
}

TempSettings::~TempSettings() {
    if (FPrevious) {
        ::setenv(kVariable, FPrevious->c_str(), 1);
    } else {
        ::unsetenv(kVariable);
    }
    MakeWritable(FFolder);
    // The error_code overload reports failure without throwing, as a destructor must not throw.
    std::error_code ec;
    std::filesystem::remove_all(FFolder, ec);
}

}  // namespace kestrine::test

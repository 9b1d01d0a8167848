#include "signon/windows_user_sid.h"

#include <unistd.h>

namespace kestrine {

std::string GetWindowsUserSid() {
    // geteuid always succeeds.
    return "S-1-22-1-" + std::to_string(static_cast<unsigned long>(geteuid()));
}

}  // namespace kestrine

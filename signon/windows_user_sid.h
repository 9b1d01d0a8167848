#pragma once

#include <string>

namespace kestrine {

// The text form of the security identifier of the user running the program: on this platform
// the well-known form of a Unix user, "S-1-22-1-" followed by the effective user id.
std::string GetWindowsUserSid();

}  // namespace kestrine

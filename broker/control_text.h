#pragma once

#include <string>
#include <string_view>

namespace kestrine {

// The lead byte of the UTF-8 form of U+0080..U+00BF, among which the C1 controls lie.
inline constexpr unsigned char kC1Lead = 0xC2;

// Text from the server as a screen may safely show it: every control character but those in
// kept (the rest of C0, ESC among them, DEL, and C1, as UTF-8 or as a stray byte) is written as
// \xHH, so a reply cannot retitle or clear a terminal, fake a prompt or hide text in a window.
std::string EscapeControls(std::string_view text, std::string_view kept = "\t\n");

}  // namespace kestrine

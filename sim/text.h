#pragma once

#include <string>
#include <string_view>

namespace kestrine::sim {

// ASCII letters in upper case, other bytes as they are: codes, names and keywords compare this
// way whatever the locale.
inline std::string UpperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

}  // namespace kestrine::sim

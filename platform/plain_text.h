#pragma once

#include <string>
#include <string_view>

namespace kestrine {

// Text rules that hold whatever the locale: ASCII letters change case, nothing else does, and
// a number is plain decimal digits. Settings keys, codes and command-line values use them.

char AsciiUpper(char c);
char AsciiLower(char c);
// ASCII letters to upper case, as the code fields show them.
std::string UpperCase(std::string text);
// Equal but for the case of ASCII letters.
bool SameIgnoringCase(std::string_view a, std::string_view b);

// A decimal integer: an optional sign, then one or more digits and nothing else, from low to
// high. False (value unchanged) for anything else.
bool ParseDecimal(std::string_view text, long long low, long long high, long long& value);
bool ParseDecimal(std::string_view text, long long low, long long high, int& value);

// HOST:PORT, or [IPV6]:PORT; the port 1 to 65535.
bool ParseServer(const std::string& text, std::string& host, int& port);

}  // namespace kestrine

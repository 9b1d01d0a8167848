/*
 * Handles ASCII letter case and parses bounded integers and server addresses, without consulting
 * the locale. The parsers report failure by returning false, and the server parser relies on the
 * decimal one for its port range.
 */
#include "platform/plain_text.h"

#include <charconv>

namespace kestrine {

char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Bytes outside A to Z pass through unchanged, so UTF-8 sequences stay intact.
char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string UpperCase(std::string text) {
    for (char& c : text) {
        c = AsciiUpper(c);
    }
    return text;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) {
            return false;
        }
    }
    return true;
}

bool ParseDecimal(std::string_view text, long long low, long long high, long long& value) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // from_chars takes no plus sign, so it was removed above; without this check "+-5" would
        // then be read as -5.
        if (!text.empty() && text.front() == '-') {
            return false;
        }
    }
    long long n = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, n);
    // Overflow shows up in error and trailing characters in stop: "12x" stops at the x and is
    // refused.
    if (text.empty() || error != std::errc() || stop != end || n < low || n > high) {
        return false;
    }
    value = n;
    return true;
}

bool ParseDecimal(std::string_view text, long long low, long long high, int& value) {
    long long n = 0;
    if (!ParseDecimal(text, low, high, n)) {
        return false;
    }
    // The cast keeps the number only if low and high themselves fit in an int.
    value = static_cast<int>(n);
    return true;
}

bool ParseServer(const std::string& text, std::string& host, int& port) {
    std::string portText;
    if (!text.empty() && text[0] == '[') {
        std::size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            return false;
        }
        // For "[::1]:8080" close is 4, so the host is the 3 characters from 1, "::1", and the port
        // starts at 6.
        host = text.substr(1, close - 1);
        portText = text.substr(close + 2);
    } else {
        std::size_t colon = text.rfind(':');
        // More than one colon is ambiguous without brackets, so "::1:80" is refused.
        if (colon == std::string::npos || text.find(':') != colon) {
            return false;
        }
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
    }
    // host may already have been changed when this fails; port is set only on success.
    return !host.empty() && ParseDecimal(portText, 1, 65535, port);
}

}  // namespace kestrine

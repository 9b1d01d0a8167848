/*
 * Cuts one string into values in a single left-to-right pass, writing over the strings the
 * caller's vector already holds and trimming it to the new count at the end.
 */
#include "grid/comma_text.h"

namespace kestrine {

namespace {

bool IsBlank(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

}  // namespace

void SplitCommaText(std::string_view text, std::vector<std::string>& values) {
    size_t count = 0;
    // Hands out the next slot, emptied; a later call may grow the vector, so the returned
    // reference holds only until then.
    auto next = [&]() -> std::string& {
        if (count == values.size()) {
            values.emplace_back();
        }
        std::string& v = values[count++];
        v.clear();
        return v;
    };
    // A NUL ends the text, as it ends a list's comma text.
    if (auto nul = text.find('\0'); nul != std::string_view::npos) {
        text = text.substr(0, nul);
    }
    size_t p = 0;
    size_t n = text.size();
    while (p < n && IsBlank(text[p])) {
        ++p;
    }
    while (p < n) {
        std::string& value = next();
        if (text[p] == '"') {
            ++p;
            // An unclosed quote takes the rest of the text, blanks and commas included.
            while (p < n) {
                if (text[p] == '"') {
                    if (p + 1 < n && text[p + 1] == '"') {
                        value.push_back('"');
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                value.push_back(text[p++]);
            }
        } else {
            // Stays empty when a comma stands here, so "a,,b" gives "a", "" and "b".
            size_t start = p;
            while (p < n && !IsBlank(text[p]) && text[p] != ',') {
                ++p;
            }
            value.assign(text.substr(start, p - start));
        }
        while (p < n && IsBlank(text[p])) {
            ++p;
        }
        // The comma is optional: "a b" gives two values.
        if (p < n && text[p] == ',') {
            // Only a comma as the very last byte counts: "a," gives two values, "a, " one.
            if (p + 1 == n) {
                next();
            }
            ++p;
            while (p < n && IsBlank(text[p])) {
                ++p;
            }
        }
    }
    values.resize(count);
}

std::vector<std::string> SplitCommaText(std::string_view text) {
    std::vector<std::string> values;
    SplitCommaText(text, values);
    return values;
}

}  // namespace kestrine

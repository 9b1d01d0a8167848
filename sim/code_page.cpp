#include "sim/code_page.h"

#include <cstdint>
#include <cstring>

namespace kestrine::sim {
namespace {

// Windows-1252 bytes 0x80..0x9F; 0 marks the five undefined bytes.
constexpr char32_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool AllAscii(std::string_view s) {
    for (unsigned char c : s) {
        if (c >= 0x80) {
            return false;
        }
    }
    return true;
}

// Three bytes are enough here: the callers pass table entries or single bytes, none above 0xFFFF.
// 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char ToWireByte(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        return static_cast<char>(cp);
    }
    if (cp >= 0x80 && cp <= 0x9F) {
        // Only the undefined bytes come back as C1 controls (see WireToUtf8).
        return kHigh[cp - 0x80] == 0 ? static_cast<char>(cp) : '?';
    }
    // The table position gives the byte: 0x20AC is entry 0, so 0x80. The zero entries cannot
    // match, since small values have returned above.
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == cp) {
            return static_cast<char>(0x80 + i);
        }
    }
    return '?';
}

}  // namespace

std::string Utf8ToWire(std::string_view text) {
    std::string out;
    AppendUtf8ToWire(out, text);
    return out;
}

void AppendUtf8ToWire(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Runs of ASCII go across whole; only what lies beyond is decoded a character at a time.
        std::size_t run = i;
        for (std::uint64_t eight = 0; run + 8 <= text.size(); run += 8) {
            std::memcpy(&eight, text.data() + run, 8);
            if ((eight & 0x8080808080808080u) != 0) {
                break;
            }
        }
        while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80) {
            ++run;
        }
        out.append(text.data() + i, run - i);
        i = run;
        if (i == text.size()) {
            break;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            out += '?';
            ++i;
            continue;
        }
        if (i + extra >= text.size()) {
            // A sequence cut off by the end of the text.
            out += '?';
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
        const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
        if (!ok || overlong || surrogate || cp > 0x10FFFF) {
            out += '?';
            ++i;
            continue;
        }
        out += ToWireByte(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
}

std::string WireToUtf8(std::string_view bytes) {
    if (AllAscii(bytes)) {
        return std::string(bytes);
    }
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c <= 0x9F) {
            const char32_t cp = kHigh[c - 0x80];
            // An undefined byte keeps its number: 0x81 becomes C2 81, which ToWireByte turns back
            // into 0x81.
            AppendUtf8(out, cp == 0 ? c : cp);
        } else {
            // From 0xA0 up the byte equals its Unicode number: 0xE9 becomes C3 A9.
            AppendUtf8(out, c);
        }
    }
    return out;
}

}  // namespace kestrine::sim

#include "broker/codepage.h"

#include <cstdint>
#include <cstring>

namespace kestrine {

namespace {

// Code points of the bytes 0x80..0x9F; the five undefined bytes stand for the C1 control of
// the same number.
constexpr char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

// Length of the leading run of bytes below 0x80.
std::size_t AsciiPrefix(const char* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ull) {
            break;
        }
    }
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80) {
        ++i;
    }
    return i;
}

unsigned char WireByte(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        return static_cast<unsigned char>(cp);
    }
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == cp) {
            return static_cast<unsigned char>(0x80 + i);
        }
    }
    return '?';
}

// Decodes one character at p (p < end, *p >= 0x80). Returns its wire byte and advances p past
// the sequence, or past the single offending byte when the sequence is not valid UTF-8.
unsigned char NextWireByte(const unsigned char*& p, const unsigned char* end) {
    unsigned char c = *p;
    int extra;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the first continuation byte
    if (c >= 0xC2 && c <= 0xDF) {
        extra = 1;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        extra = 2;
        cp = c & 0x0F;
        if (c == 0xE0)
            lo = 0xA0;  // overlong
        if (c == 0xED)
            hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        extra = 3;
        cp = c & 0x07;
        if (c == 0xF0)
            lo = 0x90;  // overlong
        if (c == 0xF4)
            hi = 0x8F;  // above U+10FFFF
    } else {
        ++p;
        return '?';
    }
    if (end - p <= extra) {
        ++p;
        return '?';
    }
    for (int k = 1; k <= extra; ++k) {
        unsigned char d = p[k];
        if (k == 1 ? (d < lo || d > hi) : (d < 0x80 || d > 0xBF)) {
            ++p;
            return '?';
        }
        cp = (cp << 6) | (d & 0x3F);
    }
    p += extra + 1;
    return WireByte(cp);
}

}  // namespace

void AppendWire(std::string& out, std::string_view utf8) {
    std::size_t ascii = AsciiPrefix(utf8.data(), utf8.size());
    out.append(utf8.data(), ascii);
    if (ascii == utf8.size()) {
        return;
    }
    auto p = reinterpret_cast<const unsigned char*>(utf8.data()) + ascii;
    auto end = reinterpret_cast<const unsigned char*>(utf8.data()) + utf8.size();
    while (p < end) {
        if (*p < 0x80) {
            out.push_back(static_cast<char>(*p++));
        } else {
            out.push_back(static_cast<char>(NextWireByte(p, end)));
        }
    }
}

std::string ToWire(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    AppendWire(out, utf8);
    return out;
}

std::size_t WireLength(std::string_view utf8) {
    std::size_t ascii = AsciiPrefix(utf8.data(), utf8.size());
    if (ascii == utf8.size()) {
        return ascii;
    }
    std::size_t n = ascii;
    auto p = reinterpret_cast<const unsigned char*>(utf8.data()) + ascii;
    auto end = reinterpret_cast<const unsigned char*>(utf8.data()) + utf8.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
        } else {
            NextWireByte(p, end);
        }
        ++n;
    }
    return n;
}

namespace {

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Runs of ASCII go across whole: a reply of megabytes has a letter beyond ASCII here and there.
void AppendFromWire(std::string& out, std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t run = AsciiPrefix(bytes.data() + i, bytes.size() - i);
        out.append(bytes.data() + i, run);
        i += run;
        if (i == bytes.size()) {
            break;
        }
        const auto c = static_cast<unsigned char>(bytes[i++]);
        AppendUtf8(out, c < 0xA0 ? kHigh[c - 0x80] : c);
    }
}

}  // namespace

std::string FromWire(std::string_view bytes) {
    std::size_t ascii = AsciiPrefix(bytes.data(), bytes.size());
    std::string out;
    out.reserve(bytes.size() + (bytes.size() - ascii) / 2);
    out.append(bytes.data(), ascii);
    AppendFromWire(out, bytes.substr(ascii));
    return out;
}

namespace {

std::size_t Utf8Length(unsigned char wire) {
    const char32_t cp = wire < 0xA0 ? kHigh[wire - 0x80] : wire;
    return cp < 0x800 ? 2 : 3;
}

// Length of the trailing run of bytes below 0x80 of [p, p + n).
std::size_t AsciiSuffix(const char* p, std::size_t n) {
    std::size_t i = n;
    for (; i >= 8; i -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i - 8, 8);
        if (w & 0x8080808080808080ull) {
            break;
        }
    }
    while (i > 0 && static_cast<unsigned char>(p[i - 1]) < 0x80) {
        --i;
    }
    return n - i;
}

}  // namespace

void FromWireInPlace(std::string& text) {
    const std::size_t ascii = AsciiPrefix(text.data(), text.size());
    if (ascii == text.size()) {
        return;
    }
    std::size_t grown = text.size();
    for (std::size_t i = ascii; i < text.size();) {
        grown += Utf8Length(static_cast<unsigned char>(text[i])) - 1;
        ++i;
        i += AsciiPrefix(text.data() + i, text.size() - i);
    }
    if (grown > text.capacity()) {
        std::string out = FromWire(text);
        text.swap(out);
        return;
    }
    // A reply of megabytes mostly arrives in a buffer with room to spare: it is widened from
    // its end backwards, each byte read before its place is written, with no second copy.
    std::size_t from = text.size();
    text.resize(grown);
    char* p = text.data();
    std::size_t to = grown;
    while (from > ascii) {
        const std::size_t run = AsciiSuffix(p + ascii, from - ascii);
        from -= run;
        to -= run;
        std::memmove(p + to, p + from, run);
        if (from == ascii) {
            break;
        }
        const auto c = static_cast<unsigned char>(p[--from]);
        const char32_t cp = c < 0xA0 ? kHigh[c - 0x80] : c;
        if (cp < 0x800) {
            p[--to] = static_cast<char>(0x80 | (cp & 0x3F));
            p[--to] = static_cast<char>(0xC0 | (cp >> 6));
        } else {
            p[--to] = static_cast<char>(0x80 | (cp & 0x3F));
            p[--to] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            p[--to] = static_cast<char>(0xE0 | (cp >> 12));
        }
    }
}

}  // namespace kestrine

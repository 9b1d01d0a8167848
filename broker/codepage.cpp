#include "broker/codepage.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The character a byte above 0x7F stands for.
constexpr char32_t HighCodePoint(unsigned char wire) {
    return wire < 0xA0 ? kHigh[wire - 0x80] : wire;
}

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
    const std::size_t length = Utf8SequenceLength(
        std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)), 0);
    if (length == 0) {
        ++p;
        return '?';
    }
    char32_t cp = *p & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < length; ++k) {
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    p += length;
    return WireByte(cp);
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t size = 0;
    unsigned char least = 0x80;  // the range of the first continuation byte
    unsigned char most = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        least = lead == 0xE0 ? 0xA0 : 0x80;  // overlong
        most = lead == 0xED ? 0x9F : 0xBF;   // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        least = lead == 0xF0 ? 0x90 : 0x80;  // overlong
        most = lead == 0xF4 ? 0x8F : 0xBF;   // past U+10FFFF
    } else {
        return 0;
    }
    if (text.size() - at < size || byte(1) < least || byte(1) > most) {
        return 0;
    }
    for (std::size_t k = 2; k < size; ++k) {
        if (byte(k) < 0x80 || byte(k) > 0xBF) {
            return 0;
        }
    }
    return size;
}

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

// The UTF-8 of each wire byte: up to three bytes and their count, four bytes in all, so one
// four-byte store writes a character.
struct TUtf8Of {
    char Bytes[3];
    unsigned char Length;
};
static_assert(sizeof(TUtf8Of) == 4);
constexpr std::array<TUtf8Of, 256> kUtf8Of = [] {
    std::array<TUtf8Of, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        const char32_t cp = b < 0x80 ? b : HighCodePoint(static_cast<unsigned char>(b));
        TUtf8Of& e = table[b];
        if (cp < 0x80) {
            e = {{static_cast<char>(cp), 0, 0}, 1};
        } else if (cp < 0x800) {
            e = {{static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F)), 0},
                 2};
        } else {
            e = {
                {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                 static_cast<char>(0x80 | (cp & 0x3F))},
                3};
        }
    }
    return table;
}();

// Converts [p, end) a byte at a time to out; returns the end of what it wrote.
char* BytesFromWire(const char* p, const char* end, char* out) {
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
            continue;
        }
        const TUtf8Of& e = kUtf8Of[c];
        out[0] = e.Bytes[0];
        out[1] = e.Bytes[1];
        if (e.Length == 3) {
            out[2] = e.Bytes[2];
        }
        out += e.Length;
    }
    return out;
}

std::size_t Utf8Length(unsigned char wire) {
    return kUtf8Of[wire].Length;
}

#if defined(__SSE2__)
// One bit for each of the sixteen bytes at p that is above 0x7F.
unsigned HighBytes16(const char* p) {
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}
#endif

// The size bytes take as UTF-8.
std::size_t GrownSize(std::string_view bytes) {
    const char* p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t grown = n;
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        for (unsigned mask = HighBytes16(p + i); mask != 0; mask &= mask - 1) {
            grown += Utf8Length(static_cast<unsigned char>(p[i + __builtin_ctz(mask)])) - 1;
        }
    }
#endif
    for (; i < n; ++i) {
        grown += Utf8Length(static_cast<unsigned char>(p[i])) - 1;
    }
    return grown;
}

}  // namespace

char* FromWireInto(std::string_view bytes, char* out) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
#if defined(__SSE2__)
    // A reply is mostly ASCII: a block of sixteen is stored whole. In one with a high byte each
    // high byte goes out as the four bytes of its table entry, the bytes after it to the
    // block's end stored whole behind it, and whatever lands past its place is written over
    // next: only where sixteen more bytes follow the block, so nothing lands past the text.
    for (; end - p >= 16; p += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        auto high = static_cast<unsigned>(_mm_movemask_epi8(block));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
        if (high == 0) {
            out += 16;
            continue;
        }
        unsigned at = static_cast<unsigned>(__builtin_ctz(high));
        out += at;
        if (end - p < 32) {
            out = BytesFromWire(p + at, p + 16, out);
            continue;
        }
        while (high != 0) {
            high &= high - 1;
            const TUtf8Of& e = kUtf8Of[static_cast<unsigned char>(p[at])];
            std::memcpy(out, &e, 4);
            out += e.Length;
            const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), after);
            const unsigned next = high != 0 ? static_cast<unsigned>(__builtin_ctz(high)) : 16;
            out += next - at - 1;
            at = next;
        }
    }
#endif
    return BytesFromWire(p, end, out);
}

namespace {

void AppendFromWire(std::string& out, std::string_view bytes) {
    const std::size_t at = out.size();
    out.resize(at + GrownSize(bytes));
    FromWireInto(bytes, out.data() + at);
}

}  // namespace

std::string FromWire(std::string_view bytes) {
    std::string out;
    AppendFromWire(out, bytes);
    return out;
}

void FromWireInPlace(std::string& text) {
    const std::size_t ascii = AsciiPrefix(text.data(), text.size());
    if (ascii == text.size()) {
        return;
    }
    const std::size_t grown = ascii + GrownSize(std::string_view(text).substr(ascii));
    if (grown > text.capacity()) {
        // The size is known: one block of it, and the ASCII run is not looked through again.
        std::string out(grown, '\0');
        std::memcpy(out.data(), text.data(), ascii);
        FromWireInto(std::string_view(text).substr(ascii), out.data() + ascii);
        text.swap(out);
        return;
    }
    // A reply of megabytes mostly arrives in a buffer with room to spare: it is widened from
    // its end backwards, each byte read before its place is written, with no second copy. While
    // the write position is ahead of the read position a byte above 0x7F lies below; once they
    // meet, the rest is in place.
    std::size_t from = text.size();
    text.resize(grown);
    char* p = text.data();
    std::size_t to = grown;
    while (to > from) {
#if defined(__SSE2__)
        while (from >= 16 && HighBytes16(p + from - 16) == 0) {
            const __m128i run = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from - 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + to - 16), run);
            from -= 16;
            to -= 16;
        }
#endif
        const auto c = static_cast<unsigned char>(p[--from]);
        const TUtf8Of& e = kUtf8Of[c];
        to -= e.Length;
        for (unsigned k = 0; k < e.Length; ++k) {
            p[to + k] = e.Bytes[k];
        }
    }
}

}  // namespace kestrine

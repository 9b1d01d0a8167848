#include "broker/pieces.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "broker/reply_reader.h"  // FindLineBreak

namespace kestrine {

namespace {

constexpr std::size_t kNotFound = std::string_view::npos;

std::size_t FindDelimiter(std::string_view text, std::string_view delimiter, std::size_t from) {
    if (delimiter.empty()) {
        return kNotFound;
    }
    if (delimiter.size() == 1) {
        return text.find(delimiter[0], from);
    }
    return text.find(delimiter, from);
}

std::vector<std::string_view> SplitChars(std::string_view text) {
    std::vector<std::string_view> chars;
    chars.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = CharLength(text, i);
        chars.push_back(text.substr(i, n));
        i += n;
    }
    return chars;
}

#if defined(__SSE2__)
// For each byte of a mask: the positions of its set bits plus one, a byte each from the lowest,
// and their count.
struct TBitPositions {
    uint64_t Positions[256];
    uint8_t Count[256];
};
constexpr TBitPositions kBitPositions = [] {
    TBitPositions t{};
    for (unsigned m = 0; m < 256; ++m) {
        unsigned count = 0;
        for (unsigned b = 0; b < 8; ++b) {
            if ((m >> b & 1) != 0) {
                t.Positions[m] |= uint64_t{b + 1} << (8 * count++);
            }
        }
        t.Count[m] = static_cast<uint8_t>(count);
    }
    return t;
}();

// The offset in each lane of Pos's width, sixteen on.
template <typename Pos>
__m128i StepOffset(__m128i offset) {
    if constexpr (sizeof(Pos) == 1) {
        return _mm_add_epi8(offset, _mm_set1_epi8(16));
    } else if constexpr (sizeof(Pos) == 2) {
        return _mm_add_epi16(offset, _mm_set1_epi16(16));
    } else {
        return _mm_add_epi32(offset, _mm_set1_epi32(16));
    }
}

// at in each lane of Pos's width.
template <typename Pos>
__m128i LaneOffset(std::size_t at) {
    if constexpr (sizeof(Pos) == 1) {
        return _mm_set1_epi8(static_cast<char>(at));
    } else if constexpr (sizeof(Pos) == 2) {
        return _mm_set1_epi16(static_cast<short>(at));
    } else {
        return _mm_set1_epi32(static_cast<int>(at));
    }
}

// Writes offset + position + 1 of each set bit of the sixteen-bit mask at starts[n + 1], ...
// (offset in each lane of Pos's width) and counts them in n: eight entries for each half of the
// mask whatever it holds, so the count steers no branch; those past it are written over later.
template <typename Pos>
void StorePositions(unsigned mask, __m128i offset, Pos* starts, std::size_t& n) {
    const __m128i zero = _mm_setzero_si128();
    for (unsigned half = 0; half < 2; ++half) {
        const unsigned byte = (mask >> (8 * half)) & 0xFFu;
        const __m128i bytes =
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kBitPositions.Positions[byte]));
        Pos* const out = starts + n + 1;
        if constexpr (sizeof(Pos) == 1) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_add_epi8(bytes, offset));
            offset = _mm_add_epi8(offset, _mm_set1_epi8(8));
        } else if constexpr (sizeof(Pos) == 2) {
            const __m128i words = _mm_unpacklo_epi8(bytes, zero);
            const __m128i at = _mm_add_epi16(words, offset);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), at);
            offset = _mm_add_epi16(offset, _mm_set1_epi16(8));
        } else {
            const __m128i words = _mm_unpacklo_epi8(bytes, zero);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                             _mm_add_epi32(_mm_unpacklo_epi16(words, zero), offset));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4),
                             _mm_add_epi32(_mm_unpackhi_epi16(words, zero), offset));
            offset = _mm_add_epi32(offset, _mm_set1_epi32(8));
        }
        n += kBitPositions.Count[byte];
    }
}
#endif

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Bytes of an 8-byte word equal to the delimiter, as the top bit of each byte (exact, no
// false hits from neighbouring bytes).
inline std::uint64_t MatchMask(std::uint64_t word, std::uint64_t pattern) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    const std::uint64_t t = word ^ pattern;
    return ~(((t & kLow7) + kLow7) | t | kLow7);
}

// Position just past the n-th delimiter from p (n >= 1), or nullptr when there are fewer.
const char* SkipDelimiters(const char* p, const char* end, char delimiter, int n) {
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t pattern = 0x0101010101010101ULL * static_cast<unsigned char>(delimiter);
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            std::uint64_t mask = MatchMask(word, pattern);
            // one bit per matching byte: the byte sums of mask >> 7 add up in the top byte
            const int hits = static_cast<int>(((mask >> 7) * 0x0101010101010101ULL) >> 56);
            if (hits >= n) {
                while (--n > 0) {
                    mask &= mask - 1;
                }
                return p + std::countr_zero(mask) / 8 + 1;
            }
            n -= hits;
            p += 8;
        }
    }
    for (; p != end; ++p) {
        if (*p == delimiter && --n == 0) {
            return p + 1;
        }
    }
    return nullptr;
}

// GetPiece for a one-character delimiter, the common case: the pieces before first are
// counted a word at a time instead of searched for one by one.
std::string GetPieceOfChar(std::string_view text, char delimiter, int first, int last) {
    const char* p = text.data();
    const char* const end = p + text.size();
    if (first > 1) {
        p = SkipDelimiters(p, end, delimiter, first - 1);
        if (p == nullptr) {
            return std::string();
        }
    }
    const char* const start = p;
    const char* stop = p;
    if (p != end) {
        // The range ends before its last+1-th delimiter, or before a delimiter that ends the
        // text: an empty trailing piece brings no delimiter.
        const int pieces = last - std::max(first, 1) + 1;
        const char* after = SkipDelimiters(p, end, delimiter, pieces);
        if (after != nullptr) {
            stop = after - 1;
        } else {
            stop = end[-1] == delimiter ? end - 1 : end;
        }
    }
    std::string result;
    // A first piece below 1 still writes a delimiter before piece 1.
    if (first < 1 && start != end) {
        result.reserve(static_cast<std::size_t>(stop - start) + 1);
        result += delimiter;
    }
    result.append(start, stop);
    return result;
}

}  // namespace

std::size_t CharLength(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t n = 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
    }
    if (n == 1 || i + n > text.size()) {
        return 1;
    }
    for (std::size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
            return 1;
        }
    }
    return n;
}

// The piece walk keeps the rest of the text as a position: pieces below first are dropped with
// their delimiters, and the pieces in range form one stretch of the text, so the result is a
// single copy.
std::string GetPiece(std::string_view text, std::string_view delimiter, int first, int last) {
    if (last == 0) {
        last = first;
    }
    std::string result;
    if (last < 1 || first > last) {
        return result;
    }
    if (delimiter.size() == 1) {
        return GetPieceOfChar(text, delimiter[0], first, last);
    }
    std::size_t pos = 0;
    bool restEmpty = text.empty();
    int i = 1;
    for (; i < first; ++i) {
        if (restEmpty) {
            return result;
        }
        const std::size_t p = FindDelimiter(text, delimiter, pos);
        if (p == kNotFound) {
            return result;
        }
        pos = p + delimiter.size();
        restEmpty = pos >= text.size();
    }
    // A first piece below 1 still writes a delimiter before piece 1.
    const bool leadingDelimiter = i > first && !restEmpty;
    const std::size_t start = pos;
    std::size_t end = pos;
    for (; i <= last && !restEmpty; ++i) {
        const std::size_t p = FindDelimiter(text, delimiter, pos);
        if (p == kNotFound) {
            end = text.size();
            break;
        }
        end = p;
        pos = p + delimiter.size();
        restEmpty = pos >= text.size();
    }
    if (leadingDelimiter) {
        result.reserve(delimiter.size() + (end - start));
        result.append(delimiter);
    }
    result.append(text.substr(start, end - start));
    return result;
}

std::string TranslateChars(std::string_view text, std::string_view identifier,
                           std::string_view associator) {
    std::string result;
    result.reserve(text.size());
    if (IsAscii(identifier) && IsAscii(associator)) {
        // Bytes of multi-byte characters are never ASCII, so a byte map is exact here.
        constexpr int kKeep = -1;
        constexpr int kDrop = -2;
        std::array<int, 256> map;
        map.fill(kKeep);
        for (std::size_t k = identifier.size(); k-- > 0;) {
            const auto c = static_cast<unsigned char>(identifier[k]);
            map[c] = k < associator.size() ? static_cast<unsigned char>(associator[k]) : kDrop;
        }
        for (char c : text) {
            const int m = map[static_cast<unsigned char>(c)];
            if (m == kKeep) {
                result += c;
            } else if (m != kDrop) {
                result += static_cast<char>(m);
            }
        }
        return result;
    }
    const std::vector<std::string_view> from = SplitChars(identifier);
    const std::vector<std::string_view> to = SplitChars(associator);
    for (std::size_t i = 0; i < text.size();) {
        const std::string_view c = text.substr(i, CharLength(text, i));
        i += c.size();
        const auto it = std::find(from.begin(), from.end(), c);
        if (it == from.end()) {
            result += c;
            continue;
        }
        const auto k = static_cast<std::size_t>(it - from.begin());
        if (k < to.size()) {
            result += to[k];
        }
    }
    return result;
}

std::string StripLineBreaks(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (c != '\r' && c != '\n') {
            result += c;
        }
    }
    return result;
}

template <bool kBreaks, typename Pos>
const char* SplitPieceStarts(const char* p, const char* end, char delimiter, std::size_t pieces,
                             Pos* starts, std::size_t& found, TWatchedByte* watched) {
    const std::size_t size = static_cast<std::size_t>(end - p);
    std::size_t n = 0;
    std::size_t i = 0;
    if (watched != nullptr) {
        watched->Seen = false;
    }
    auto afterLast = [&](std::size_t from) {
        found = pieces;
        if constexpr (kBreaks) {
            return FindLineBreak(p + from, end);
        }
        return end;
    };
#if defined(__SSE2__)
    const __m128i d = _mm_set1_epi8(delimiter);
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i w = _mm_set1_epi8(watched != nullptr ? watched->Byte : '\0');
    unsigned seenAny = 0;
    const char* result = nullptr;
    // The block of sixteen at `at`, whose first `seen` bytes were looked at already, with the
    // block's offset in each lane of Pos's width; true once it holds the line's end or the
    // last delimiter wanted (then result is set).
    auto block = [&](std::size_t at, unsigned seen, __m128i offset) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        const unsigned fresh = 0xFFFFu << seen;
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, d))) & fresh;
        unsigned stop = 16;
        if constexpr (kBreaks) {
            const auto breaks = static_cast<unsigned>(_mm_movemask_epi8(
                                    _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)))) &
                                fresh;
            if (breaks != 0) {
                stop = static_cast<unsigned>(__builtin_ctz(breaks));
                mask &= (1u << stop) - 1u;
            }
        }
        if (watched != nullptr) {
            const unsigned within = stop < 16 ? (1u << stop) - 1u : 0xFFFFu;
            seenAny |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, w))) & within;
            watched->Seen = seenAny != 0;
        }
        StorePositions(mask, offset, starts, n);
        if (stop < 16) {
            found = std::min(n, pieces);
            result = p + at + stop;
            return true;
        }
        if (n >= pieces) {
            result = afterLast(at + 16);
            return true;
        }
        return false;
    };
    __m128i offset = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16, offset = StepOffset<Pos>(offset)) {
        if (block(i, 0, offset)) {
            return result;
        }
    }
    if (i < size && size >= 16) {
        // The line's last bytes as the last sixteen, those seen already left out.
        const std::size_t at = size - 16;
        if (block(at, static_cast<unsigned>(i - at), LaneOffset<Pos>(at))) {
            return result;
        }
        found = n;
        return end;
    }
#endif
    for (; i < size; ++i) {
        const char c = p[i];
        if (kBreaks && (c == '\r' || c == '\n')) {
            break;
        }
        if (watched != nullptr && c == watched->Byte) {
            watched->Seen = true;
        }
        if (c == delimiter) {
            starts[++n] = static_cast<Pos>(i + 1);
            if (n >= pieces) {
                return afterLast(i + 1);
            }
        }
    }
    found = n;
    return p + i;
}

template const char* SplitPieceStarts<true, uint8_t>(const char*, const char*, char, std::size_t,
                                                     uint8_t*, std::size_t&, TWatchedByte*);
template const char* SplitPieceStarts<true, uint16_t>(const char*, const char*, char, std::size_t,
                                                      uint16_t*, std::size_t&, TWatchedByte*);
template const char* SplitPieceStarts<true, uint32_t>(const char*, const char*, char, std::size_t,
                                                      uint32_t*, std::size_t&, TWatchedByte*);
template const char* SplitPieceStarts<false, uint8_t>(const char*, const char*, char, std::size_t,
                                                      uint8_t*, std::size_t&, TWatchedByte*);
template const char* SplitPieceStarts<false, uint16_t>(const char*, const char*, char, std::size_t,
                                                       uint16_t*, std::size_t&, TWatchedByte*);
template const char* SplitPieceStarts<false, uint32_t>(const char*, const char*, char, std::size_t,
                                                       uint32_t*, std::size_t&, TWatchedByte*);

}  // namespace kestrine

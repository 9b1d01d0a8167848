#pragma once
// The cell copy of the grid's hot loops (filling rows, writing CSV): most cells are a few bytes
// long, so short texts are moved in two overlapping words instead of a library call.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestrine {

// Moves the first and the last word of a text of one to two words' length; they overlap
// in the middle.
template <typename Word>
[[gnu::always_inline]] inline void CopyEnds(char* out, const char* s, size_t n) {
    Word first;
    Word last;
    std::memcpy(&first, s, sizeof(Word));
    std::memcpy(&last, s + n - sizeof(Word), sizeof(Word));
    std::memcpy(out, &first, sizeof(Word));
    std::memcpy(out + n - sizeof(Word), &last, sizeof(Word));
}

[[gnu::always_inline]] inline void CopyShort(char* out, const char* s, size_t n) {
    if (n > 16) {
        std::memcpy(out, s, n);
    } else if (n >= 8) {
        CopyEnds<uint64_t>(out, s, n);
    } else if (n >= 4) {
        CopyEnds<uint32_t>(out, s, n);
    } else {
        for (size_t i = 0; i < n; ++i) {
            out[i] = s[i];
        }
    }
}

}  // namespace kestrine

#pragma once
// The cell copy of the grid's hot loops (filling rows, writing CSV): most cells are a few bytes
// long, so short texts are moved in two overlapping words instead of a library call.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestrine {

[[gnu::always_inline]] inline void CopyShort(char* out, const char* s, size_t n) {
    if (n > 16) {
        std::memcpy(out, s, n);
    } else if (n >= 8) {
        uint64_t a;
        uint64_t b;
        std::memcpy(&a, s, 8);
        std::memcpy(&b, s + n - 8, 8);
        std::memcpy(out, &a, 8);
        std::memcpy(out + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a;
        uint32_t b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + n - 4, 4);
        std::memcpy(out, &a, 4);
        std::memcpy(out + n - 4, &b, 4);
    } else {
        for (size_t i = 0; i < n; ++i) {
            out[i] = s[i];
        }
    }
}

}  // namespace kestrine

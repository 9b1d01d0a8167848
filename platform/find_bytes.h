#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace kestrine {

// The first place of word in text[0, size), or nullptr: the C library's memmem where it has
// one (it is fast on long texts), a plain search elsewhere (Windows has none).
inline const char* FindBytes(const char* text, std::size_t size, std::string_view word) {
#ifdef _WIN32
    const std::size_t at = std::string_view(text, size).find(word);
    return at == std::string_view::npos ? nullptr : text + at;
#else
    return static_cast<const char*>(::memmem(text, size, word.data(), word.size()));
#endif
}

}  // namespace kestrine

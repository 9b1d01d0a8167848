#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrine {

// The wire carries one Windows-1252 byte per character; inside the program text is UTF-8.

// UTF-8 -> Windows-1252. A character 1252 cannot hold becomes '?', as does every byte that is
// not part of a valid UTF-8 sequence.
std::string ToWire(std::string_view utf8);
// The number of bytes ToWire gives, without building them.
std::size_t WireLength(std::string_view utf8);
// Appends ToWire(utf8) to out.
void AppendWire(std::string& out, std::string_view utf8);

// The length of the valid UTF-8 sequence that starts at text[at] (1 for ASCII), or 0 when none
// does there: a stray continuation byte, an overlong form, a surrogate, a code point past
// U+10FFFF or a cut sequence.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

// Windows-1252 -> UTF-8. The five bytes 1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// become U+0081 etc., so ToWire(FromWire(b)) == b for every byte string.
std::string FromWire(std::string_view bytes);
// FromWire in place; text that is plain ASCII is left untouched and not copied.
void FromWireInPlace(std::string& text);
// The most bytes FromWire gives for `size` wire bytes.
constexpr std::size_t MaxFromWireSize(std::size_t size) {
    return 3 * size;
}
// Writes FromWire(bytes) at out, which has room for them (MaxFromWireSize(bytes.size()) is
// always enough), and returns the end of what it wrote; nothing is written past it.
char* FromWireInto(std::string_view bytes, char* out);

}  // namespace kestrine

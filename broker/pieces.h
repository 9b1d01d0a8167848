#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrine {

// Pieces first..last of text, numbered from 1, joined by the delimiter (matched exactly, with
// case). last 0 means first alone. Missing pieces are empty; a delimiter is written before a
// piece only while text remains, so an empty trailing piece loses its delimiter. An empty
// delimiter is never found.
std::string GetPiece(std::string_view text, std::string_view delimiter, int first = 1,
                     int last = 0);

// Every character of text found in identifier (first occurrence, position k) becomes the
// character at position k of associator, or is dropped when associator has no position k;
// other characters pass unchanged. Characters are UTF-8 sequences.
std::string TranslateChars(std::string_view text, std::string_view identifier,
                           std::string_view associator);

// Length of the UTF-8 sequence starting at text[i]; a byte that does not start a complete,
// well-formed sequence counts as one character of its own.
std::size_t CharLength(std::string_view text, std::size_t i);

// text without any CR or LF.
std::string StripLineBreaks(std::string_view text);

// Where the pieces of one line begin, for taking many lines apart at a one-character delimiter
// in one pass each (sixteen bytes at a time where the processor has SSE2). starts[k] gets the
// offset from p where piece k + 1 begins, for k = 1 .. the first `pieces` delimiters; up to 15
// entries past starts[pieces] may be written too. With kBreaks the line ends at its first CR or
// LF, else at end. Returns the line's end; found gets the delimiters stored (at most pieces).
// Pos is uint8_t, uint16_t or uint32_t, wide enough for the line's length plus one. With
// `watched`, the same pass notes whether its Byte is in what it looked at: the whole line, or
// the line up to its last delimiter stored and at most 15 bytes past it.
struct TWatchedByte {
    char Byte = 0;
    bool Seen = false;
};
template <bool kBreaks, typename Pos>
const char* SplitPieceStarts(const char* p, const char* end, char delimiter, std::size_t pieces,
                             Pos* starts, std::size_t& found, TWatchedByte* watched = nullptr);

// Completes the starts SplitPieceStarts gave for a line of `length` bytes: piece 1 begins at 0;
// the piece after the last delimiter ends at the line's end, and the pieces past it are empty.
template <typename Pos>
void FinishPieceStarts(Pos* starts, std::size_t found, std::size_t pieces, std::size_t length) {
    starts[0] = 0;
    for (std::size_t k = found + 1; k <= pieces; ++k) {
        starts[k] = static_cast<Pos>(length + 1);
    }
}

// Piece at + 1 of a line by its completed starts (at below 0: none), as GetPiece gives it.
template <typename Pos>
std::string_view PieceAtStarts(const char* line, const Pos* starts, int32_t at) {
    if (at < 0) {
        return {};
    }
    const std::size_t start = starts[at];
    const std::size_t end = starts[at + 1] - 1u;
    return end > start ? std::string_view(line + start, end - start) : std::string_view();
}

}  // namespace kestrine

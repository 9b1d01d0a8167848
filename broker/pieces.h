#pragma once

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

}  // namespace kestrine

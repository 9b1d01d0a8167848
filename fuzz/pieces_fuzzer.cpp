// The string pieces on any text: a piece never holds its delimiter, a range of pieces starts
// with its first piece, stripping leaves no line break, and the character translation with a
// table and its inverse gives the text back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "broker/cipher.h"
#include "broker/pieces.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrine;
    fuzz::TFuzzInput input(data, size);
    const std::string delimiter(input.Take(input.Byte() % 4));
    const int first = static_cast<int8_t>(input.Byte());
    const int last = static_cast<int8_t>(input.Byte());
    const std::string text(input.Rest());

    const std::string piece = GetPiece(text, delimiter, first);
    if (!delimiter.empty() && piece.find(delimiter) != std::string::npos) {
        std::abort();
    }
    const std::string range = GetPiece(text, delimiter, first, last);
    if (last > first && range.compare(0, piece.size(), piece) != 0) {
        std::abort();
    }
    if (GetPiece(text, delimiter, 1, 0x7fffffff) != text && delimiter.empty()) {
        std::abort();
    }

    const std::string stripped = StripLineBreaks(text);
    if (stripped.find_first_of("\r\n") != std::string::npos) {
        std::abort();
    }

    // Two rows of the cipher table are permutations of one set: translating there and back is
    // the identity on any text.
    const TCipherTable& table = TCipherTable::Default();
    const std::string there = TranslateChars(text, table.Row(3), table.Row(7));
    if (TranslateChars(there, table.Row(7), table.Row(3)) != text) {
        std::abort();
    }
    // Arbitrary tables must not crash either.
    (void)TranslateChars(text, piece, delimiter);
    return 0;
}

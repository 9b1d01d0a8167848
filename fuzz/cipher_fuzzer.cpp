// The credential cipher on any text: encoding with any two rows and decoding gives the text back,
// the encoded text is two characters longer with the rows at its ends, and decoding any text
// either gives a result or refuses it with the broker's general error.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "broker/cipher.h"
#include "broker/errors.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrine;
    fuzz::TFuzzInput input(data, size);
    const int s = input.Byte() % kCipherRows;
    int t = input.Byte() % kCipherRows;
    if (t == s) {
        t = (s + 1) % kCipherRows;
    }
    const std::string plain(input.Rest());
    const TCipherTable& table = TCipherTable::Default();

    const std::string encoded = CipherEncodeRows(plain, s, t, table);
    if (encoded.size() != plain.size() + 2 || encoded.front() != ' ' + s ||
        encoded.back() != ' ' + t || CipherDecode(encoded, table) != plain) {
        std::abort();
    }
    try {
        (void)CipherDecode(plain, table);
    } catch (const EGeneralError&) {
        // refused: too short, or no row at its ends
    }
    return 0;
}

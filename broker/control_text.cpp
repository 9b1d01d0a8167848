/*
 * Builds the result in one pass over the text, a character at a time. ASCII bytes are judged on
 * their own, the rest by the sequence length CharLength gives, so a continuation byte inside a
 * valid character is not taken for a C1 control.
 */
#include "broker/control_text.h"

#include "broker/pieces.h"

namespace kestrine {
namespace {

void AppendEscaped(std::string& out, unsigned char c) {
    static const char kDigits[] = "0123456789abcdef";
    out += "\\x";
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
}

bool IsC1(unsigned char c) {
    return c >= 0x80 && c <= 0x9F;
}

}  // namespace

std::string EscapeControls(std::string_view text, std::string_view kept) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if ((c < 0x20 || c == 0x7F) && kept.find(static_cast<char>(c)) == kept.npos) {
                AppendEscaped(out, c);
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        const std::size_t length = CharLength(text, i);
        // U+0080..U+009F is 0xC2 followed by the code point's own value, so the bytes C2 9B give
        // \x9b; kept is not consulted for C1.
        if (length == 2 && c == kC1Lead && IsC1(static_cast<unsigned char>(text[i + 1]))) {
            AppendEscaped(out, static_cast<unsigned char>(text[i + 1]));
        } else if (length == 1 && IsC1(c)) {
            AppendEscaped(out, c);  // a stray byte an 8-bit terminal would obey
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

}  // namespace kestrine

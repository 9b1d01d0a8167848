#include "broker/control_text.h"

#include <algorithm>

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

// The length of the UTF-8 sequence starting at text[i] when it is whole and well formed, else 0.
std::size_t SequenceLength(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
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
        const std::size_t length = SequenceLength(text, i);
        if (length == 2 && c == kC1Lead && IsC1(static_cast<unsigned char>(text[i + 1]))) {
            AppendEscaped(out, static_cast<unsigned char>(text[i + 1]));
        } else if (length == 0 && IsC1(c)) {
            AppendEscaped(out, c);  // a stray byte an 8-bit terminal would obey
        } else {
            out.append(text.substr(i, std::max<std::size_t>(length, 1)));
        }
        i += std::max<std::size_t>(length, 1);
    }
    return out;
}

}  // namespace kestrine

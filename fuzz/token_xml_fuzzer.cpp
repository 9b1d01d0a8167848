// The token answer's XML check. A document made from the input (elements, attributes, text,
// comments and CDATA, all escaped) counts as XML, and none of its proper beginnings does. Any
// text it accepts stops counting once a second root element follows it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_input.h"
#include "signon/network/qt_token_transport.h"

namespace {

using kestrine::fuzz::TFuzzInput;

const char* const kNames[] = {"a", "s:Envelope", "saml2:Assertion", "x_1.y-z", "RequestedToken"};

// Character data from input bytes: printable ASCII, TAB, LF, CR and a two-byte UTF-8 letter,
// with the markup characters escaped.
std::string Text(TFuzzInput& input, std::size_t most) {
    std::string out;
    for (const char ch : input.Take(input.Byte() % most)) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '<') {
            out += "&lt;";
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '"') {
            out += "&quot;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c >= 0x20 && c < 0x7f) {
            out += ch;
        } else if (c == '\t' || c == '\n' || c == '\r') {
            out += ch;
        } else if (c >= 0x80) {
            out += "\xc3\xa9";
        } else {
            out += "&#" + std::to_string(0x20 + c) + ";";
        }
    }
    return out;
}

std::string Element(TFuzzInput& input, int depth) {
    const std::string name = kNames[input.Byte() % 5];
    std::string out = "<" + name;
    if (depth == 0) {
        out += " xmlns:s=\"urn:s\" xmlns:saml2=\"urn:saml2\"";
    }
    for (int n = input.Byte() % 3; n > 0; --n) {
        out += " at" + std::to_string(n) + "=\"" + Text(input, 12) + "\"";
    }
    if (input.Byte() % 4 == 0) {
        return out + "/>";
    }
    out += ">";
    for (int n = depth < 6 ? input.Byte() % 4 : 0; n > 0; --n) {
        switch (input.Byte() % 4) {
            case 0:
                out += Element(input, depth + 1);
                break;
            case 1:
                out += Text(input, 24);
                break;
            case 2: {
                std::string comment = Text(input, 12);
                while (comment.find("--") != std::string::npos) {
                    comment.erase(comment.find("--"), 1);
                }
                out += "<!-- " + comment + " -->";
                break;
            }
            default: {
                std::string cdata = Text(input, 12);
                out += "<![CDATA[" + cdata + "]]>";
            }
        }
    }
    return out + "</" + name + ">";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kestrine::IsXmlDocument;
    const std::string raw(reinterpret_cast<const char*>(data), size);
    if (IsXmlDocument(raw) && IsXmlDocument(raw + "<b/>")) {
        std::abort();
    }

    TFuzzInput input(data, size);
    const bool declaration = input.Byte() % 2 == 0;
    const std::string document =
        (declaration ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" : "") + Element(input, 0) +
        (input.Byte() % 2 == 0 ? "\r\n" : "");
    if (!IsXmlDocument(document)) {
        std::abort();
    }
    const std::size_t end = document.rfind('>');
    for (std::size_t cut : {end, end / 2, end / 3, std::size_t{1}}) {
        if (IsXmlDocument(document.substr(0, cut))) {
            std::abort();
        }
    }
    return 0;
}

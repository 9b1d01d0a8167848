#include "broker/codepage.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kestrine {
namespace {

TEST(CodepageTest, ToWire) {
    struct Case {
        std::string utf8;
        std::string wire;
    };
    const Case cases[] = {
        {"", ""},
        {"KWYHL LIST", "KWYHL LIST"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"\xC3\xA9", "\xE9"},              // é
        {"\xE2\x82\xAC", "\x80"},          // €
        {"\xC5\xB8", "\x9F"},              // Ÿ
        {"\xC2\xA0\xC3\xBF", "\xA0\xFF"},  // no-break space, ÿ
        {"\xC2\x81\xC2\x9D", "\x81\x9D"},  // the undefined bytes' stand-ins
        {"\xC2\x80", "?"},                 // a C1 control 1252 has no byte for
        {"\xE4\xB8\xAD", "?"},             // 中
        {"\xF0\x9F\x98\x80x", "?x"},       // one character outside the BMP
        {"\xFF", "?"},                     // not UTF-8
        {"a\xC3", "a?"},                   // cut short
        {"\xC3(", "?("},                   // lead byte without continuation
        {"\xC0\xAF", "??"},                // overlong
        {"\xED\xA0\x80", "???"},           // surrogate
        {"\xF4\x90\x80\x80", "????"},      // above U+10FFFF
        {"plain ascii run\xC3\xA9 then more", "plain ascii run\xE9 then more"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToWire(c.utf8), c.wire) << testing::PrintToString(c.utf8);
        EXPECT_EQ(WireLength(c.utf8), c.wire.size()) << testing::PrintToString(c.utf8);
    }
}

TEST(CodepageTest, Utf8SequenceLength) {
    const struct {
        const char* Text;
        std::size_t At, Length;
    } cases[] = {
        {"a", 0, 1},
        {"\xC3\xA9", 0, 2},
        {"\xE2\x82\xAC", 0, 3},
        {"\xF0\x9F\x98\x80", 0, 4},
        {"x\xC3\xA9", 1, 2},
        {"\xC3\xA9", 1, 0},          // a continuation byte alone
        {"\xC0\xAF", 0, 0},          // overlong two bytes
        {"\xE0\x80\xAF", 0, 0},      // overlong three bytes
        {"\xED\xA0\x80", 0, 0},      // a surrogate
        {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
        {"\xF5\x80\x80\x80", 0, 0},
        {"\xE2\x82", 0, 0},      // cut
        {"\xE2\x28\xAC", 0, 0},  // a second byte that continues nothing
        {"\xE2\x82\x28", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8SequenceLength(c.Text, c.At), c.Length) << c.Text << " at " << c.At;
    }
}

TEST(CodepageTest, FromWire) {
    EXPECT_EQ(FromWire("abc"), "abc");
    EXPECT_EQ(FromWire("\xE9"), "\xC3\xA9");
    EXPECT_EQ(FromWire("\x80"), "\xE2\x82\xAC");
    EXPECT_EQ(FromWire("\x99"), "\xE2\x84\xA2");  // ™
    EXPECT_EQ(FromWire("\x8D"), "\xC2\x8D");
    EXPECT_EQ(FromWire("x\xFFy"), "x\xC3\xBFy");
}

TEST(CodepageTest, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    const std::string utf8 = FromWire(all);
    EXPECT_EQ(ToWire(utf8), all);
    EXPECT_EQ(WireLength(utf8), 256u);

    std::string inPlace = all;
    FromWireInPlace(inPlace);
    EXPECT_EQ(inPlace, utf8);
    std::string ascii = "only ascii";
    FromWireInPlace(ascii);
    EXPECT_EQ(ascii, "only ascii");
}

// A reply in a buffer with room is widened where it lies; without room it is copied. Either way
// the text is what FromWire gives: high bytes first, last, side by side, at every place in a
// block of sixteen and between runs longer and shorter than a block.
TEST(CodepageTest, FromWireInPlaceWithAndWithoutRoom) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    std::string spread;
    for (int at = 0; at < 40; ++at) {
        spread += std::string(static_cast<size_t>(at), 'a') + (at % 2 ? "\x80" : "\xE9");
    }
    const std::string wires[] = {
        std::string("\xE9") + "abcdefghijklmnopq" + "\x80\x99" + "xy" + "\xFF" + "0123456789" +
            "\x8D",
        std::string(40, 'x') + "\x9F" + std::string(16, 'y'),
        "\xFF" + std::string(16, 'z'),
        all,
        spread,
    };
    for (const std::string& wire : wires) {
        SCOPED_TRACE(testing::PrintToString(wire));
        const std::string utf8 = FromWire(wire);
        std::string roomy;
        roomy.reserve(4 * wire.size());
        roomy = wire;
        const char* block = roomy.data();
        FromWireInPlace(roomy);
        EXPECT_EQ(roomy, utf8);
        EXPECT_EQ(roomy.data(), block);

        std::string tight = wire;
        tight.shrink_to_fit();
        FromWireInPlace(tight);
        EXPECT_EQ(tight, utf8);
    }
}

// Windows-1252 -> UTF-8 a byte at a time, from the code page's own table.
std::string ReferenceFromWire(const std::string& wire) {
    static constexpr char32_t kC1[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    std::string out;
    for (const char byte : wire) {
        const auto b = static_cast<unsigned char>(byte);
        const char32_t cp = b >= 0x80 && b < 0xA0 ? kC1[b - 0x80] : b;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// Every way of converting against the byte-at-a-time reference: texts of every length around
// the sixteen-byte blocks, mostly ASCII with a high byte here and there, all high, every byte
// value, a block that ends inside a character's three bytes.
TEST(CodepageTest, EveryWayMatchesAByteAtATimeReference) {
    std::mt19937 random(2027);
    std::vector<std::string> wires = {"", "\x80", std::string(15, '\x99') + "a",
                                      std::string(16, 'a') + "\x80" + std::string(15, 'b'),
                                      std::string(14, 'a') + "\x80\x80\x80"};
    for (std::size_t size = 0; size < 100; ++size) {
        for (const int highPerMille : {0, 10, 200, 1000}) {
            std::string wire;
            for (std::size_t i = 0; i < size; ++i) {
                const bool high = static_cast<int>(random() % 1000) < highPerMille;
                wire += static_cast<char>(high ? 0x80 + random() % 128 : random() % 128);
            }
            wires.push_back(wire);
        }
    }
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    for (std::size_t from = 0; from < 32; ++from) {
        wires.push_back(all.substr(from) + all.substr(0, from));
    }
    for (const std::string& wire : wires) {
        SCOPED_TRACE(testing::PrintToString(wire));
        const std::string expected = ReferenceFromWire(wire);
        EXPECT_EQ(FromWire(wire), expected);

        std::string into(MaxFromWireSize(wire.size()) + 16, '#');
        char* end = FromWireInto(wire, into.data());
        EXPECT_EQ(std::string(into.data(), end), expected);
        // Nothing written past the text, so room for exactly the text is enough.
        EXPECT_EQ(into.substr(expected.size()), std::string(into.size() - expected.size(), '#'));

        std::string roomy;
        roomy.reserve(MaxFromWireSize(wire.size()));
        roomy = wire;
        FromWireInPlace(roomy);
        EXPECT_EQ(roomy, expected);
        std::string tight = wire;
        tight.shrink_to_fit();
        FromWireInPlace(tight);
        EXPECT_EQ(tight, expected);
    }
}

}  // namespace
}  // namespace kestrine

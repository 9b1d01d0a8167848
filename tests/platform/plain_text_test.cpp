/*
 * Checks number parsing and case conversion on plain text against strict rules. A number is an
 * optional single sign and decimal digits, with no blanks around it, and must lie within the given
 * limits. Case conversion changes ASCII letters only and leaves other bytes as they are.
 */
#include "platform/plain_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>

namespace kestrine {
namespace {

TEST(PlainText, DecimalNumbers) {
    const struct {
        const char* Text;
        long long Low, High;
        bool Ok;
        long long Value;
    } cases[] = {
        {"0", 0, 10, true, 0},
        {"+7", 0, 10, true, 7},
        {"-7", -10, 10, true, -7},
        {"0012", 0, 100, true, 12},
        {"9223372036854775807", 0, LLONG_MAX, true, LLONG_MAX},
        {"9223372036854775808", 0, LLONG_MAX, false, 0},
        {"11", 0, 10, false, 0},
        {"-1", 0, 10, false, 0},
        {"", 0, 10, false, 0},
        {"+", 0, 10, false, 0},
        {"-", 0, 10, false, 0},
        {"+-1", -10, 10, false, 0},
        {" 1", 0, 10, false, 0},
        {"1 ", 0, 10, false, 0},
        {"0x1", 0, 10, false, 0},
        {"1.0", 0, 10, false, 0},
    };
    for (const auto& c : cases) {
        // 99 lies outside what the refused cases could give, so it shows that a refusal leaves the
        // caller's variable untouched: "11" with limits 0 to 10 returns false and the value stays
        // 99.
        long long value = 99;
        EXPECT_EQ(ParseDecimal(c.Text, c.Low, c.High, value), c.Ok) << '"' << c.Text << '"';
        EXPECT_EQ(value, c.Ok ? c.Value : 99) << '"' << c.Text << '"';
    }
    int narrow = 5;
    EXPECT_TRUE(ParseDecimal("65535", 1, 65535, narrow));
    EXPECT_EQ(narrow, 65535);
    EXPECT_FALSE(ParseDecimal("65536", 1, 65535, narrow));
}

// Only ASCII letters change case, whatever the locale says about other bytes.
TEST(PlainText, AsciiCaseOnly) {
    const char* const previous = std::setlocale(LC_CTYPE, nullptr);
    // Copied because a later setlocale call may overwrite the text behind the returned pointer.
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_CTYPE, "");
    EXPECT_EQ(UpperCase("doc1;ver1!"), "DOC1;VER1!");
    EXPECT_EQ(UpperCase("caf\xC3\xA9 \xE9"), "CAF\xC3\xA9 \xE9");
    EXPECT_EQ(AsciiLower('Q'), 'q');
    EXPECT_EQ(AsciiLower('\xC9'), '\xC9');
    EXPECT_TRUE(SameIgnoringCase("Software\\Orvane", "SOFTWARE\\orvane"));
    EXPECT_FALSE(SameIgnoringCase("\xE9", "\xC9"));
    EXPECT_FALSE(SameIgnoringCase("ab", "abc"));
    std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
}  // namespace kestrine

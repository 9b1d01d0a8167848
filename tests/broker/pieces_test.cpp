/*
 * Checks the helpers that cut delimited records into pieces, translate characters and strip line
 * breaks. GetPiece is tried on a fixed table, then against a plain step-by-step walk over random
 * records. It is in turn the reference for the one-pass splitter, which records where pieces
 * start; those starts have to be finished before pieces are read from them. The translation and
 * line break tests stand alone and turn on characters of several bytes being handled whole.
 */
#include "broker/pieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kestrine {
namespace {

struct TPieceCase {
    const char* Text;
    const char* Delimiter;
    int First;
    // 0 asks for the single piece First; any other value is the inclusive end of a range.
    int Last;
    const char* Expected;
};

class GetPieceTest : public ::testing::TestWithParam<TPieceCase> {};

TEST_P(GetPieceTest, GivesThePieces) {
    const TPieceCase& c = GetParam();
    EXPECT_EQ(GetPiece(c.Text, c.Delimiter, c.First, c.Last), c.Expected)
        << "text \"" << c.Text << "\" delimiter \"" << c.Delimiter << "\" " << c.First << ".."
        << c.Last;
}

// A range from 0 begins with a delimiter: for "a^b" from 0 to 2 the walk starts at piece 1, which
// is already past the first piece asked for, so it is joined like a later one and gives "^a^b".
INSTANTIATE_TEST_SUITE_P(
    Cases, GetPieceTest,
    ::testing::Values(
        // ordinary records
        TPieceCase{"10^SITE^5", "^", 2, 0, "SITE"}, TPieceCase{"10^SITE^5", "^", 2, 3, "SITE^5"},
        TPieceCase{"10^SITE^5", "^", 1, 0, "10"}, TPieceCase{"ABC;XYZ", ";", 1, 0, "ABC"},
        TPieceCase{"ABC;XYZ", ";", 2, 0, "XYZ"}, TPieceCase{"ABC;XYZ", ";", 3, 0, ""},
        // a delimiter of several characters, matched exactly and with case
        TPieceCase{"a^^b^c", "^^", 2, 0, "b^c"}, TPieceCase{"a^^b^c", "^^", 1, 2, "a^^b^c"},
        TPieceCase{"aXbxc", "x", 2, 0, "c"}, TPieceCase{"a^^^b", "^^", 2, 0, "^b"},
        // missing pieces and ranges past the end
        TPieceCase{"a^b", "^", 5, 0, ""}, TPieceCase{"abc", "^", 1, 0, "abc"},
        TPieceCase{"abc", "^", 2, 0, ""}, TPieceCase{"a^b", "^", 1, 3, "a^b"},
        TPieceCase{"a^b", "^", 2, 9, "b"}, TPieceCase{"", "^", 1, 0, ""},
        // empty trailing pieces lose their delimiter, inner ones stay
        TPieceCase{"a^", "^", 1, 2, "a"}, TPieceCase{"a^^", "^", 1, 3, "a^"},
        TPieceCase{"a^", "^", 2, 0, ""}, TPieceCase{"a^^c", "^", 1, 3, "a^^c"},
        TPieceCase{"a^^c", "^", 2, 0, ""}, TPieceCase{"^b", "^", 1, 2, "^b"},
        TPieceCase{"a^b^", "^", 3, 0, ""}, TPieceCase{"a^b^", "^", 2, 3, "b"},
        // first above last, first 0 or below
        TPieceCase{"a^b^c", "^", 3, 2, ""}, TPieceCase{"a^b", "^", 0, 0, ""},
        TPieceCase{"a^b", "^", -1, 0, ""}, TPieceCase{"a^b", "^", 0, 2, "^a^b"},
        TPieceCase{"a^b", "^", 0, 1, "^a"}, TPieceCase{"", "^", 0, 2, ""},
        // an empty delimiter is never found
        TPieceCase{"a^b", "", 1, 0, "a^b"}, TPieceCase{"a^b", "", 2, 0, ""},
        TPieceCase{"a^b", "", 1, 3, "a^b"},
        // text beyond ASCII stays whole
        TPieceCase{"\xC3\xA9^\xE2\x82\xAC^z", "^", 2, 0, "\xE2\x82\xAC"}));

// The walk exactly as stated: rest, result, i from 1 to last with at least one pass.
std::string StepwisePiece(const std::string& text, const std::string& delimiter, int first,
                          int last) {
    // When first is 0 too, last stays 0 and the single pass is skipped because 1 > 0, which gives
    // an empty result.
    if (last == 0) {
        last = first;
    }
    std::string rest = text;
    std::string result;
    int i = 1;
    do {
        // find() reports an empty delimiter at position 0, and cutting there would never shorten
        // rest, so it has to count as not found.
        const std::size_t p = delimiter.empty() ? std::string::npos : rest.find(delimiter);
        // i > last can hold only on the first pass, when last is below 1; later passes are stopped
        // by the loop condition.
        if (i < first || i > last) {
            rest = p == std::string::npos ? std::string() : rest.substr(p + delimiter.size());
        } else {
            // The delimiter goes in only while text is left. For "a^^" from 1 to 3, pass 2 still
            // has "^" in rest and adds a delimiter with an empty piece, while pass 3 has nothing
            // and adds none: "a^".
            if (i > first && !rest.empty()) {
                result += delimiter;
            }
            if (p != std::string::npos) {
                result += rest.substr(0, p);
                rest = rest.substr(p + delimiter.size());
            } else {
                // The remainder is the last piece. With rest cleared, further passes add neither
                // text nor delimiter, so a range may run past the end.
                result += rest;
                rest.clear();
            }
        }
        ++i;
    } while (i <= last);
    return result;
}

TEST(GetPiece, MatchesTheStepwiseWalkOnRandomRecords) {
    // A fixed seed, used with % and not with a distribution, gives the same records on each run
    // and platform, so a failure can be repeated.
    std::mt19937 random(20240611);
    const char* const delimiters[] = {"^", "^^", "", "a^", "ab"};
    // Three carets in five make empty pieces and runs of delimiters frequent, and let "^^" and
    // "a^" turn up often.
    const char alphabet[] = {'a', 'b', '^', '^', '^'};
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        const int length = static_cast<int>(random() % 40);
        for (int k = 0; k < length; ++k) {
            text += alphabet[random() % sizeof alphabet];
        }
        const std::string delimiter = delimiters[random() % std::size(delimiters)];
        // Both bounds run from -1 to 14, which brings in reversed ranges, starts below 1, ends
        // past the record and the special last of 0.
        const int first = static_cast<int>(random() % 16) - 1;
        const int last = static_cast<int>(random() % 16) - 1;
        ASSERT_EQ(GetPiece(text, delimiter, first, last),
                  StepwisePiece(text, delimiter, first, last))
            << "text \"" << text << "\" delimiter \"" << delimiter << "\" " << first << ".."
            << last;
    }
}

// The one-pass splitter of many lines gives every piece as GetPiece does, in each width of its
// starts, on lines long enough for the sixteen-byte steps and with line breaks inside.
template <bool kBreaks, typename Pos>
void ExpectSplitAsGetPiece(const std::string& text, size_t pieces) {
    const std::string_view whole(text);
    const std::string_view line = kBreaks ? whole.substr(0, whole.find_first_of("\r\n")) : whole;
    // Pos has to hold line.size() + 1, so uint8_t is tried on lines of up to 254 bytes and longer
    // ones are left to the wider types.
    if (line.size() + 1 > std::numeric_limits<Pos>::max()) {
        return;
    }
    // Entry number pieces is read below, so pieces + 1 entries are the least that will do; the
    // other sixteen are spare.
    std::vector<Pos> starts(pieces + 17);
    size_t found = 0;
    TWatchedByte tab{'\t', true};
    const char* end = SplitPieceStarts<kBreaks>(text.data(), text.data() + text.size(), '^', pieces,
                                                starts.data(), found, &tab);
    // The end returned is that of the line, even when the line holds more pieces than were asked
    // for.
    ASSERT_EQ(end, text.data() + line.size()) << text;
    // The line may have fewer pieces than asked for, yet the loop reads them all; the missing ones
    // must come out empty, as from GetPiece.
    FinishPieceStarts(starts.data(), found, pieces, line.size());
    for (size_t k = 1; k <= pieces; ++k) {
        // PieceAtStarts counts from 0 and GetPiece from 1.
        ASSERT_EQ(PieceAtStarts(text.data(), starts.data(), static_cast<int32_t>(k - 1)),
                  GetPiece(line, "^", static_cast<int>(k)))
            << "piece " << k << " of " << pieces << " in \"" << text << "\"";
    }
    // A tab in the pieces asked for is seen; one is never seen that the line does not hold.
    const std::string_view asked = line.substr(0, std::min(line.size(), size_t{starts[pieces]}));
    // A tab behind the pieces asked for may be reported or not: neither this check nor the next
    // one covers it.
    if (asked.find('\t') != std::string_view::npos) {
        ASSERT_TRUE(tab.Seen) << "\"" << text << "\" " << pieces;
    }
    if (line.find('\t') == std::string_view::npos) {
        ASSERT_FALSE(tab.Seen) << "\"" << text << "\" " << pieces;
    }
}

TEST(SplitPieceStarts, GivesThePiecesGetPieceGives) {
    std::mt19937 random(23);
    const char alphabet[] = {'a', 'b', '^', '^', 'c', '\r', '\n'};
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        const int length = static_cast<int>(random() % 300);
        const bool breaks = n % 2 == 0;
        for (int k = 0; k < length; ++k) {
            // Odd rounds leave out the last two characters, the line breaks. In even rounds two
            // characters in seven end the line, so the long lines come mainly from the odd ones.
            text += alphabet[random() % (breaks ? sizeof alphabet : sizeof alphabet - 2)];
        }
        // An empty text has no place for a tab and would make the modulo divide by zero. Every
        // third round stays without one, to test that none is reported.
        if (length > 0 && n % 3 != 0) {
            text[random() % length] = '\t';  // one tab, anywhere: at a block's end, in the last 16
        }
        const size_t pieces = 1 + random() % 40;
        ExpectSplitAsGetPiece<true, uint8_t>(text, pieces);
        ExpectSplitAsGetPiece<true, uint16_t>(text, pieces);
        // Without kBreaks the line breaks of even rounds are ordinary characters inside one long
        // line.
        ExpectSplitAsGetPiece<false, uint16_t>(text, pieces);
        ExpectSplitAsGetPiece<false, uint32_t>(text, pieces);
    }
}

TEST(TranslateChars, ReplacesDropsAndPasses) {
    struct TCase {
        const char* Text;
        const char* Identifier;
        const char* Associator;
        const char* Expected;
    };
    // Partners are matched by character, not by byte. In the row that gives "yx", pairing bytes
    // would turn the shared lead byte C3 into x and A8 into y and drop A9, giving "xxy".
    const TCase cases[] = {
        {"abc", "abc", "xy", "xy"},  // c has no partner
        {"hello, world", "lo", "01", "he001, w1r0d"},
        {"aaa", "aa", "xy", "xxx"},  // first occurrence wins
        {"a^b", "ab", "ba", "b^a"},  // other characters pass
        {"abc", "", "", "abc"},
        {"caf\xC3\xA9", "\xC3\xA9", "e", "cafe"},
        {"abc", "b", "\xE2\x82\xAC",
         "a\xE2\x82\xAC"
         "c"},
        {"\xC3\xA9\xC3\xA8", "\xC3\xA8\xC3\xA9", "xy", "yx"},
        {"\xC3\xA9z", "z", "", "\xC3\xA9"},  // multi-byte text, ASCII rows
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TranslateChars(c.Text, c.Identifier, c.Associator), c.Expected)
            << c.Text << " / " << c.Identifier << " / " << c.Associator;
    }
}

// Lines are joined with nothing between them. The first character of the last case is U+010D,
// whose low byte equals a carriage return, so a test on a code cut down to one byte would wrongly
// remove it.
TEST(StripLineBreaks, RemovesOnlyCrAndLf) {
    EXPECT_EQ(StripLineBreaks("a\r\nb\nc\r"), "abc");
    EXPECT_EQ(StripLineBreaks("\r\n\r\n"), "");
    // characters above 255 (and tabs) stay
    EXPECT_EQ(StripLineBreaks("\xC4\x8D\t\xE2\x82\xAC\n\xF0\x9F\x98\x80"),
              "\xC4\x8D\t\xE2\x82\xAC\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace kestrine

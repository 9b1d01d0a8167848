// How the record procedures read a request's list parameter and the filer's values.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sim/record_procedures.h"

namespace kestrine::sim {
namespace {

// Puts the list at index 1 behind the plain value "ADD" at index 0, so a test can ask for a
// parameter that is no list (0), the list itself (1) and an index past the end (2).
SimRequest WithList(std::vector<std::pair<std::string, std::string>> list) {
    SimRequest request;
    request.Params.resize(2);
    request.Params[0].Value = "ADD";
    request.Params[1].Type = kTypeList;
    request.Params[1].Mult = std::move(list);
    return request;
}

TEST(RecordList, QuotedWordsAndEmptyValues) {
    const SimRequest request = WithList({{"\"FILE\"", "440"},
                                         {"\"FIELDS\"", "\x01"},
                                         {"FILE", "unquoted"},
                                         {"\"FILE\"", "441"},
                                         {"\"SCREEN\"", ""}});
    // ReadRecordList takes the quotes off the names and leaves an unquoted name alone, so three of
    // the five entries end up named FILE. None is merged or dropped, and Find answers with the
    // earliest.
    const RecordList list = ReadRecordList(request, 1);
    EXPECT_EQ(list.Find("FILE"), "440");  // the first of two
    EXPECT_EQ(list.Find("FIELDS"), "");   // chr(1) is the wire's empty value
    EXPECT_EQ(list.Find("SCREEN"), "");
    EXPECT_EQ(list.Find("XREF"), std::nullopt);
    // Get turns "absent" into an empty string; only Find tells a missing name from one sent empty.
    EXPECT_EQ(list.Get("XREF"), "");
    ASSERT_EQ(list.All().size(), 5u);
    EXPECT_EQ(list.All()[2], (std::pair<std::string, std::string>{"FILE", "unquoted"}));
    EXPECT_TRUE(ReadRecordList(request, 0).All().empty());  // a literal holds no list
    EXPECT_TRUE(ReadRecordList(request, 2).All().empty());  // nor a missing parameter
}

// A subscript asks for an entry only with exactly two quoted parts: IENs in that very case, then a
// part that is not empty. The second part gets a plus sign in front, so 12 gives +12.
TEST(RecordList, AskedEntrySubscripts) {
    const struct {
        const char* Subscript;
        std::optional<std::string> Placeholder;
    } cases[] = {
        {"\"IENs\",\"1\"", "+1"},
        {"\"IENs\",\"12\"", "+12"},
        {"\"IENs\",\"12", std::nullopt},  // no closing quote
        {"\"IENs\",\"\"", std::nullopt},
        {"\"IENs\",\"1\",\"2\"", std::nullopt},
        {"\"IENS\",\"1\"", std::nullopt},
        {"\"IENs\"", std::nullopt},
        {"1", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AskedEntryPlaceholder(c.Subscript), c.Placeholder) << c.Subscript;
    }
}

// Only the first three carets split: 440^2^12,^A^B^ gives 440, 2, "12," and A^B^. Two carets leave
// no fourth part, hence nullopt, while ^^^ gives four empty ones.
TEST(RecordList, FilerValuesSplitIntoFourPartsTheLastKeepingItsCarets) {
    const struct {
        const char* Value;
        std::optional<std::vector<std::string>> Parts;
    } cases[] = {
        {"440^.01^+1,^ACME SUPPLY", std::vector<std::string>{"440", ".01", "+1,", "ACME SUPPLY"}},
        {"440^2^12,^", std::vector<std::string>{"440", "2", "12,", ""}},
        {"440^2^12,^A^B^", std::vector<std::string>{"440", "2", "12,", "A^B^"}},
        {"^^^", std::vector<std::string>{"", "", "", ""}},
        {"440^2^12,", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<FilerValueText> text = SplitFilerValue(c.Value);
        // An ASSERT, because past this line a present text implies present Parts, and *c.Parts is
        // read below.
        ASSERT_EQ(text.has_value(), c.Parts.has_value()) << c.Value;
        if (text) {
            EXPECT_EQ(
                (std::vector<std::string>{text->File, text->Field, text->IENS, text->Internal}),
                *c.Parts)
                << c.Value;
        }
    }
}

}  // namespace
}  // namespace kestrine::sim

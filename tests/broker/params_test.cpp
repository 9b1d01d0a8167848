/*
 * Checks a parameter list whose records are created on demand, and the table of subscripts and
 * values that a record holds. The list tests keep looking apart from creating: Slot() shows what
 * is there, while indexing fills the slot, so the order of the checks matters. The table tests
 * cover case folding, ordering, stepping between neighbours and the text raised for an undefined
 * subscript. Each test builds its own objects, so no state passes between them.
 */
#include "broker/params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "broker/errors.h"

namespace kestrine {
namespace {

std::vector<std::string> Subscripts(const TMult& mult) {
    // Walks the positions upward from 0, so comparing the result checks the order as well as the
    // content.
    std::vector<std::string> out;
    for (std::size_t i = 0; i < mult.Count(); ++i) {
        out.push_back(mult.SubscriptAt(i));
    }
    return out;
}

// The const reference selects the reading form of the operator, which throws for an absent
// subscript.
std::string UndefinedText(const TMult& mult, const std::string& subscript) {
    try {
        (void)mult[subscript];
    } catch (const EGeneralError& e) {
        return e.what();
    }
    // Equals none of the expected messages, so a read that does not throw shows up as a plain
    // mismatch.
    return "(no error)";
}

TEST(TParamsTest, ReadingAnIndexCreatesOnlyThatRecord) {
    TParams params;
    EXPECT_EQ(params.Count(), 0u);
    // Index 2 makes the count 3, while slots 0 and 1 stay null. The checks go through Slot()
    // because params[0] would itself create the record whose absence is being tested.
    TParamRecord& third = params[2];
    EXPECT_EQ(params.Count(), 3u);
    EXPECT_EQ(params.Slot(0), nullptr);
    EXPECT_EQ(params.Slot(1), nullptr);
    EXPECT_EQ(params.Slot(2), &third);
    EXPECT_EQ(third.PType(), TParamType::undefined);
    EXPECT_EQ(third.Owner(), &params);
    // A second read returns the same record.
    third.SetValue("x");
    EXPECT_EQ(params.ParamArray(2).Value(), "x");
    EXPECT_EQ(params.Count(), 3u);
}

TEST(TParamsTest, WriteIntoATakenSlotIsIgnored) {
    TParams params;
    params[0].SetValue("old");

    auto replacement = std::make_unique<TParamRecord>();
    replacement->SetValue("new");
    // std::move is only a cast: a refused write must leave the caller's pointer filled, or the
    // second SetParamArray() below would have nothing to hand over.
    EXPECT_FALSE(params.SetParamArray(0, std::move(replacement)));
    EXPECT_EQ(params[0].Value(), "old");
    ASSERT_NE(replacement, nullptr);  // still the caller's
    EXPECT_EQ(replacement->Owner(), nullptr);

    EXPECT_TRUE(params.SetParamArray(3, std::move(replacement)));
    EXPECT_EQ(params.Count(), 4u);
    EXPECT_EQ(params.Slot(3)->Value(), "new");
    EXPECT_EQ(params.Slot(3)->Owner(), &params);
    EXPECT_EQ(params.Slot(2), nullptr);
}

TEST(TParamsTest, AssignCopiesEveryParameterIndependently) {
    TParams source;
    source[0].SetValue("lit");
    source[0].SetPType(TParamType::literal);
    source[2].SetPType(TParamType::list);
    source[2].Mult()["b"] = "2";
    source[2].Mult()["a"] = "1";
    // Sorting puts a before b. The copy takes over that order but not the flag, as the checks on
    // target[2] show.
    source[2].Mult().SetSorted(true);

    TParams target;
    // Makes the target longer (6 slots) than the source (3), so Assign() has to drop the surplus
    // as well as overwrite.
    target[5].SetValue("stale");
    target.Assign(source);

    ASSERT_EQ(target.Count(), 3u);
    EXPECT_EQ(target[0].Value(), "lit");
    EXPECT_EQ(target[0].PType(), TParamType::literal);
    ASSERT_NE(target.Slot(1), nullptr);  // the source's empty slot becomes an undefined record
    EXPECT_EQ(target.Slot(1)->PType(), TParamType::undefined);
    EXPECT_EQ(target[2].PType(), TParamType::list);
    EXPECT_EQ(Subscripts(target[2].Mult()), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(target[2].Mult().Sorted());

    source[2].Mult()["a"] = "changed";
    EXPECT_EQ(std::string(target[2].Mult()["a"]), "1");

    // Self-assignment must keep the contents; emptying the target before reading the source would
    // lose them.
    target.Assign(target);
    EXPECT_EQ(target.Count(), 3u);
    EXPECT_EQ(target[0].Value(), "lit");

    target.Clear();
    EXPECT_EQ(target.Count(), 0u);
}

TEST(TMultTest, SubscriptsIgnoreCaseAndKeepTheFirstSpelling) {
    TMult mult;
    mult["a"] = "1";
    mult["A"] = "2";
    EXPECT_EQ(mult.Count(), 1u);
    EXPECT_EQ(mult.Subscript(0), "a");
    EXPECT_EQ(std::string(mult["A"]), "2");
    EXPECT_EQ(mult.Position("A"), 0);

    // Letters beyond ASCII that travel on the wire fold the same way.
    mult["\xC3\xA9t\xC3\xA9"] = "x";  // été
    mult["\xC3\x89T\xC3\x89"] = "y";  // ÉTÉ
    mult["\xC5\xA0"] = "s";           // Š
    mult["\xC5\xA1"] = "t";           // š
    // Six writes leave three entries, because each second spelling replaced the value stored under
    // the first.
    EXPECT_EQ(mult.Count(), 3u);
    EXPECT_EQ(std::string(mult["\xC3\xA9t\xC3\xA9"]), "y");
    EXPECT_EQ(std::string(mult["\xC5\xA0"]), "t");
}

TEST(TMultTest, SortedOrdersExistingAndLaterSubscripts) {
    TMult mult;
    for (const char* s : {"3", "1", "2"}) {
        mult[s] = std::string("v") + s;
    }
    EXPECT_EQ(Subscripts(mult), (std::vector<std::string>{"3", "1", "2"}));
    EXPECT_EQ(mult.First(), "3");
    EXPECT_EQ(mult.Last(), "2");

    mult.SetSorted(true);
    EXPECT_EQ(Subscripts(mult), (std::vector<std::string>{"1", "2", "3"}));
    mult["0"] = "v0";
    mult["b"] = "vb";
    mult["A"] = "vA";
    mult["2"] = "again";  // existing: replaced in place
    EXPECT_EQ(Subscripts(mult), (std::vector<std::string>{"0", "1", "2", "3", "A", "b"}));
    EXPECT_EQ(std::string(mult["a"]), "vA");
    EXPECT_EQ(std::string(mult["2"]), "again");
    EXPECT_EQ(mult.Position("B"), 5);

    // Back to insertion order: new ones go to the end and lookups still work.
    mult.SetSorted(false);
    // Sorted, 00 would not come after b, so finding it last proves it was appended. Switching
    // sorting off does not bring back the earlier order: b is still at position 5.
    mult["00"] = "z";
    EXPECT_EQ(mult.Last(), "00");
    EXPECT_EQ(mult.Position("b"), 5);
    EXPECT_EQ(std::string(mult["00"]), "z");
}

TEST(TMultTest, OrderPositionAndSubscript) {
    TMult mult;
    mult["x"] = "1";
    mult["y"] = "2";
    mult["z"] = "3";
    struct Case {
        const char* start;
        int direction;
        const char* expected;
    };
    // An empty start enters from outside: direction 1 gives the first subscript, 0 or -1 the last.
    // From an existing start only the sign counts, so Y with 5 finds y and moves one step to z.
    // Direction 0, a step off either end or an absent start gives an empty string.
    const Case cases[] = {
        {"", 1, "x"},  {"", 0, "z"},   {"", -1, "z"}, {"z", 1, ""},       {"x", -1, ""},
        {"x", 0, ""},  {"y", 0, ""},   {"y", 1, "z"}, {"y", -1, "x"},     {"Y", 5, "z"},
        {"x", 1, "y"}, {"z", -1, "y"}, {"w", 1, ""},  {"absent", -1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mult.Order(c.start, c.direction), c.expected)
            << "start '" << c.start << "' direction " << c.direction;
    }
    EXPECT_EQ(mult.Position("w"), -1);
    EXPECT_EQ(mult.Subscript(-1), "");
    EXPECT_EQ(mult.Subscript(3), "");
    EXPECT_EQ(mult.Subscript(2), "z");

    TMult none;
    EXPECT_EQ(none.First(), "");
    EXPECT_EQ(none.Last(), "");
    EXPECT_EQ(none.Order("", 1), "");
}

TEST(TMultTest, UndefinedSubscriptMessage) {
    const std::string tail = "[X]\r\nis undefined";

    TMult loose;
    EXPECT_EQ(UndefinedText(loose, "X"), "TMult_instance" + tail);
    loose.SetName("Codes");
    EXPECT_EQ(UndefinedText(loose, "X"), "Codes" + tail);

    TParams params;
    EXPECT_EQ(params[1].Mult().Name(), "Mult");
    EXPECT_EQ(UndefinedText(params[1].Mult(), "X"), "Mult" + tail);  // no broker: no prefix

    std::string brokerName = "brkrRPC";
    // Record 1 already exists here, so its message shows that the prefix is not fixed when a
    // record is created. The lambda reads brokerName by reference; once that is cleared, the
    // message falls back to a default name.
    params.SetOwnerBrokerName([&] { return brokerName; });
    EXPECT_EQ(UndefinedText(params[1].Mult(), "X"), "brkrRPC.Param[1].Mult" + tail);
    brokerName.clear();
    EXPECT_EQ(UndefinedText(params[0].Mult(), "X"), "TCarrowin_instance.Param[0].Mult" + tail);

    TParamRecord outside;  // in no list
    EXPECT_EQ(UndefinedText(outside.Mult(), "X"), "Mult" + tail);

    // A general error, not a broker error: the broker lets it through.
    EXPECT_THROW((void)std::string(params[1].Mult()["X"]), EGeneralError);
}

TEST(TMultTest, AssignReplacesThePairs) {
    TMult mult;
    mult["old"] = "gone";
    // Each value gets its list index as subscript, and the empty second value still has an entry
    // of its own.
    mult.Assign(std::vector<std::string>{"first", "", "third"});
    EXPECT_EQ(Subscripts(mult), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(std::string(mult["0"]), "first");
    EXPECT_EQ(std::string(mult["1"]), "");
    EXPECT_EQ(std::string(mult["2"]), "third");
    EXPECT_EQ(mult.Position("old"), -1);

    TMult copy;
    // Set before the copy, so the pairs arriving as k, c must end up as c, k.
    copy.SetSorted(true);
    TMult source;
    source["k"] = "1";
    source["c"] = "2";
    copy.Assign(source);
    EXPECT_TRUE(copy.Sorted());  // the target keeps its own setting
    EXPECT_EQ(Subscripts(copy), (std::vector<std::string>{"c", "k"}));

    source.Assign(source);
    EXPECT_EQ(Subscripts(source), (std::vector<std::string>{"k", "c"}));
}

}  // namespace
}  // namespace kestrine

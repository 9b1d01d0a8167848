// The lister and the finder: the parameters they send and how they read the replies.
#include "broker/carrowin.h"
#include "dataaccess/tarq_lister.h"
#include "tests/dataaccess/component_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace kestrine {
namespace {

using test::TPairs;

// Runs a lister and a finder against the simulated server, comparing the subscripts they send, in
// order, and the records they build from packed and unpacked replies. Both components share the
// fixture's broker and start with only a name and a file number, so each test adds just the
// settings it is about. A registered reply stays in force until the test replaces it, which lets
// several calls in a row read the same one. Records are then looked up by entry number, and their
// values by field number.
class ListerTest : public test::ComponentTest {
  protected:
    ListerTest() {
        Lister.SetName("TarqLister1");
        Lister.SetCarrowin(Broker);
        Lister.SetFileNumber("200");
        Finder.SetName("TarqFinder1");
        Finder.SetCarrowin(Broker);
        Finder.SetFileNumber("200");
    }
    // Gives "(none)" for a field the record lacks, so that a test can tell it from a field that is
    // present with an empty value.
    std::string Field(const TTarqRecordObj& record, const std::string& field, bool internal) {
        const auto object = record.GetField(field);
        if (!object) {
            return "(none)";
        }
        return internal ? object->TarqDBInternal() : object->TarqDBExternal();
    }
    TTarqLister Lister;
    TTarqFinder Finder;
};

// Settings left empty are left out of the request, with OPTIONS as the exception. Results has to
// be empty and More false after a reply without lines.
TEST_F(ListerTest, DefaultsSendFileFieldsMaxAndAnEmptyOptions) {
    Reply("WZD LISTER", {});
    Lister.GetList(nullptr);
    EXPECT_EQ(Sent("WZD LISTER"), (TPairs{{"\"FILE\"", "200"},
                                          {"\"FIELDS\"", ".01;"},
                                          {"\"MAX\"", "*"},
                                          {"\"OPTIONS\"", "\x01"}}));  // empty goes as chr(1)
    const auto request = Requests("WZD LISTER").back();
    EXPECT_EQ(request.Version, "1");
    EXPECT_EQ(request.Params.at(0).Type, sim::kTypeList);
    EXPECT_FALSE(Lister.More());
    EXPECT_EQ(Lister.Results().Count(), 0);
}

TEST_F(ListerTest, EverySettingHasItsSubscriptInOrder) {
    Reply("WZD LISTER", {});
    // The empty item is dropped and each remaining number is followed by a semicolon, giving
    // ".01;1;5;" and not ".01;;1;5;".
    Lister.SetFieldNumbers(TTarqStringList{".01", "", "1", "5"});
    Lister.SetListerFlags({lfInternal, lfBackwards});
    // The options are split over two subscripts: the quick list and packed results go into FLAGS
    // as Q and P, behind the lister flags, while the write identifiers and index values go into
    // OPTIONS as WID and IX.
    Lister.SetListerOptions({loQuickList, loPackedResults, loReturnIXValues, loReturnWriteIDs});
    Lister.SetIdentifier("D ID^WZD");
    Lister.SetIENS("3");
    Lister.SetNumber("20");
    // Only the first line of the part list is sent.
    Lister.SetPartList(TTarqStringList{"AC", "ignored"});
    Lister.SetScreen("I 1");
    Lister.SetTarqIndex("C");
    Lister.GetList(nullptr);
    EXPECT_EQ(Sent("WZD LISTER"), (TPairs{{"\"FILE\"", "200"},
                                          {"\"FIELDS\"", ".01;1;5;"},
                                          {"\"FLAGS\"", "IBPQ"},
                                          {"\"ID\"", "D ID^WZD"},
                                          {"\"IENS\"", "3,"},
                                          {"\"MAX\"", "20"},
                                          {"\"PART\"", "AC"},
                                          {"\"SCREEN\"", "I 1"},
                                          {"\"XREF\"", "C"},
                                          {"\"OPTIONS\"", "WIDIX"}}));
}

TEST_F(ListerTest, FlagsFollowTheirFixedOrder) {
    Reply("WZD LISTER", {});
    struct Case {
        TListerFlags Flags;
        TListerOptions Options;
        std::string Sent;
    };
    // The letters come out in the order I, B, P, Q, whichever of them are present. Each row sets
    // at least one, because FLAGS would otherwise be left out and the index below would point at
    // another subscript.
    const Case cases[] = {
        {{lfInternal, lfBackwards}, {loQuickList}, "IBQ"},
        {{lfBackwards}, {}, "B"},
        {{}, {loQuickList, loPackedResults}, "PQ"},
    };
    for (const Case& c : cases) {
        Lister.SetListerFlags(c.Flags);
        Lister.SetListerOptions(c.Options);
        Lister.GetList(nullptr);
        const TPairs sent = Sent("WZD LISTER");
        // FLAGS is third, after FILE and FIELDS. The assertion stops the test before a shorter
        // list is indexed.
        ASSERT_GE(sent.size(), 3u);
        EXPECT_EQ(sent[2], (std::pair<std::string, std::string>{"\"FLAGS\"", c.Sent}));
    }
}

TEST_F(ListerTest, APackedPageSetsMoreAndTheNextPageStartsWhereItEnded) {
    Lister.SetListerOptions({loPackedResults, loReturnWriteIDs});
    Lister.SetFieldNumbers(TTarqStringList{".01", "2"});
    Lister.SetIENS("9");
    // A packed line is the entry number, then one piece for each requested field in the order of
    // the field numbers, then the write identifiers. With fields .01 and 2, "12^ACME
    // SUPPLY^SEATTLE^W1^W2" leaves W1 and W2 as identifiers. The MORE line carries the value and
    // the entry number at which the next page starts.
    Reply("WZD LISTER", {"[Misc]", "MORE^B^57", "[BEGIN_qoDATA]", "12^ACME SUPPLY^SEATTLE^W1^W2",
                         "57^BOLT WORKS^", "[END_qoDATA]"});
    TTarqStringList shown;
    Lister.GetList(&shown);
    EXPECT_TRUE(Lister.More());
    EXPECT_EQ(Lister.FromList().Lines(), std::vector<std::string>{"B"});
    EXPECT_EQ(Lister.FromIEN(), "57");
    ASSERT_EQ(Lister.Results().Lines(), (std::vector<std::string>{"12", "57"}));
    const auto acme = Lister.GetRecord("12");
    ASSERT_TRUE(acme);
    EXPECT_EQ(Field(*acme, ".01", false), "ACME SUPPLY");
    EXPECT_EQ(Field(*acme, "2", false), "SEATTLE");
    // The field's IENS is the entry number put in front of the lister's own IENS: "12," and "9,"
    // give "12,9,".
    EXPECT_EQ(acme->GetField(".01")->IENS(), "12,9,");
    EXPECT_EQ(acme->TarqWIDValues().Lines(), (std::vector<std::string>{"W1", "W2"}));
    EXPECT_EQ(shown.Lines(), (std::vector<std::string>{"ACME SUPPLY", "BOLT WORKS"}));
    // The shown list carries the very record that GetRecord returns, so a selected line leads to
    // its data without a second lookup.
    EXPECT_EQ(shown.Objects(0), acme);

    Reply("WZD LISTER", {"[BEGIN_qoDATA]", "60^CARTER^TACOMA", "[END_qoDATA]"});
    // GetMore sends back the start values kept from the last reply and appends to both Results and
    // the shown list, where GetList would empty them first.
    Lister.GetMore(&shown);
    const TPairs sent = Sent("WZD LISTER");
    EXPECT_NE(
        std::find(sent.begin(), sent.end(), std::pair<std::string, std::string>{"\"FROM\"", "B"}),
        sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(),
                        std::pair<std::string, std::string>{"\"FROM\",\"IEN\"", "57"}),
              sent.end());
    // This reply has no MORE line, which resets More and drops the old start values. Otherwise a
    // further page could begin again at "B".
    EXPECT_FALSE(Lister.More());
    EXPECT_EQ(Lister.FromList().Count(), 0);
    EXPECT_EQ(Lister.Results().Lines(), (std::vector<std::string>{"12", "57", "60"}));
    EXPECT_EQ(shown.Count(), 3);
    // A fresh list starts over and sends no FROM.
    Lister.GetList(&shown);
    for (const auto& [subscript, value] : Sent("WZD LISTER")) {
        EXPECT_EQ(subscript.find("FROM"), std::string::npos);
    }
    EXPECT_EQ(shown.Count(), 1);
}

TEST_F(ListerTest, PackedValuesGoToTheInternalFormWithInternalFlag) {
    Lister.SetListerOptions({loPackedResults});
    Lister.SetListerFlags({lfInternal});
    // A packed line holds one value for each field and does not say which form it is in. The
    // lister's own flag decides: with lfInternal the value goes to the internal form and the
    // external one stays empty.
    Reply("WZD LISTER", {"[BEGIN_qoDATA]", "4^ACME", "[END_qoDATA]"});
    Lister.GetList(nullptr);
    const auto record = Lister.GetRecord("4");
    ASSERT_TRUE(record);
    EXPECT_EQ(Field(*record, ".01", true), "ACME");
    EXPECT_EQ(Field(*record, ".01", false), "");
}

TEST_F(ListerTest, DisplayTextJoinsTheDisplayFields) {
    TTarqRecordObj record;
    record.SetIEN("1");
    for (const auto& [field, value] : TPairs{{".01", "ABC"}, {"2", "12"}}) {
        auto object = std::make_shared<TTarqFieldObj>();
        object->SetTarqDBExternal(value);
        record.TarqFLDValues().AddObject(field, object);
    }
    // The record has no field 3. It is passed over together with its delimiter, so the two values
    // stand next to each other with a single separator between them.
    Lister.SetDisplayFields(TTarqStringList{".01", "3", "2"});
    // Without a delimiter set, four spaces separate the values. They are a fixed separator and not
    // padding to a column, as the longer names in the finder's test show.
    EXPECT_EQ(Lister.DisplayText(record), "ABC    12");
    Lister.SetDelimiter('-');
    EXPECT_EQ(Lister.DisplayText(record), "ABC-12");
    Finder.SetDisplayFields(TTarqStringList{".01", "2"});
    EXPECT_EQ(Finder.DisplayText(record), "ABC    12");
}

// An unpacked reply: entry numbers, field values, index values and write identifiers apart.
const std::vector<std::string> kUnpacked = {"[Misc]",
                                            "MORE^ACME^12",
                                            "BEGIN_IENs",
                                            "12",
                                            "57",
                                            "END_IENs",
                                            "BEGIN_IDVALUES",
                                            ".01;2^2",
                                            "ACME SUPPLY",
                                            "SEATTLE",
                                            "BOLT WORKS",
                                            "TACOMA",
                                            "END_IDVALUES",
                                            "BEGIN_IXVALUES",
                                            "1",
                                            "ACME SUPPLY",
                                            "BOLT WORKS",
                                            "END_IXVALUES",
                                            "BEGIN_WIDVALUES",
                                            "WID^57^2",
                                            "ph 555-0100",
                                            "net 30",
                                            "other",
                                            "WID^99^1",
                                            "not ours",
                                            "WID^12^0",
                                            "END_WIDVALUES"};

// The header ".01;2^2" says that each entry has two lines. The four values are dealt out in the
// order of the entry numbers: the first pair to 12, the second to 57. The index block works the
// same way with one line for each entry.
TEST_F(ListerTest, AnUnpackedReplyHasItsValuesInBlocks) {
    Lister.SetFieldNumbers(TTarqStringList{".01", "2"});
    Lister.SetDisplayFields(TTarqStringList{".01", "2"});
    Lister.SetDelimiter('/');
    Reply("WZD LISTER", kUnpacked);
    TTarqStringList shown;
    Lister.GetList(&shown);
    EXPECT_TRUE(Lister.More());
    EXPECT_EQ(Lister.FromIEN(), "12");
    EXPECT_EQ(shown.Lines(),
              (std::vector<std::string>{"ACME SUPPLY/SEATTLE", "BOLT WORKS/TACOMA"}));
    const auto bolt = Lister.GetRecord("57");
    ASSERT_TRUE(bolt);
    // The index values were not asked for in the options, but the lister takes them when the reply
    // has the block.
    EXPECT_EQ(bolt->TarqIXExternalValues().Lines(), std::vector<std::string>{"BOLT WORKS"});
    // "WID^57^2" covers exactly two lines. The third, "other", belongs to no header and is
    // skipped.
    EXPECT_EQ(bolt->TarqWIDValues().Lines(), (std::vector<std::string>{"ph 555-0100", "net 30"}));
    // A count of 0 and an entry that is not listed add nothing.
    EXPECT_EQ(Lister.GetRecord("12")->TarqWIDValues().Count(), 0);
    EXPECT_EQ(Lister.GetRecord("99"), nullptr);
    EXPECT_EQ(Lister.GetRecord(""), nullptr);
}

TEST_F(ListerTest, ABlockCountPastTheEndStopsWithTheEarlierEntriesKept) {
    Lister.SetFieldNumbers(TTarqStringList{".01", "2"});
    // Two entries of two values need four lines, and only three are there. Entry 12 has its pair,
    // while 57 has just "BOLT WORKS". An entry joins Results only once its values are read in
    // full, so 12 alone remains.
    Reply("WZD LISTER", {"BEGIN_IENs", "12", "57", "END_IENs", "BEGIN_IDVALUES", ".01;2^2",
                         "ACME SUPPLY", "SEATTLE", "BOLT WORKS"});
    EXPECT_THROW(Lister.GetList(nullptr), ETarqReplyError);
    EXPECT_EQ(Lister.Results().Lines(), std::vector<std::string>{"12"});
    Reply("WZD LISTER", {"BEGIN_IENs", "12", "END_IENs", "BEGIN_IDVALUES", ".01^x"});
    EXPECT_THROW(Lister.GetList(nullptr), EConvertError);
    // Here the fault comes in a later block, after the field values of entry 12 were complete. The
    // call still raises, and the entry stays in Results.
    Reply("WZD LISTER", {"BEGIN_IENs", "12", "END_IENs", "BEGIN_IDVALUES", ".01;2^2", "A", "B",
                         "END_IDVALUES", "BEGIN_WIDVALUES", "WID^12^3", "a"});
    EXPECT_THROW(Lister.GetList(nullptr), ETarqReplyError);
    EXPECT_EQ(Lister.Results().Lines(), std::vector<std::string>{"12"});
}

// Whether the message of what the call raised names the section, "" when nothing was raised.
std::string RaisedNaming(const std::function<void()>& call, const std::string& section) {
    try {
        call();
    } catch (const ETarqReplyError& e) {
        // A message that does not mention the section is returned whole, so that the failed
        // comparison prints what was really raised.
        return std::string(e.what()).find(section) != std::string::npos ? section : e.what();
    }
    return "";
}

TEST_F(ListerTest, CountsBelongToOneReplyAndAMissingCountSectionTakesNothing) {
    Lister.SetFieldNumbers(TTarqStringList{".01", "2"});
    Finder.SetFieldNumbers(TTarqStringList{".01", "2"});
    Finder.SetValue("A");
    // This first round leaves both components having read a reply with two values for each entry
    // and one index value. The later replies lack those headers, and the old counts must not be
    // applied to them.
    Reply("WZD LISTER", kUnpacked);
    Reply("WZD FINDER", kUnpacked);
    Lister.SetListerOptions({loReturnIXValues});
    Lister.GetList(nullptr);
    Finder.GetFinderList(nullptr);
    ASSERT_EQ(Lister.Results().Count(), 2);

    const std::vector<std::string> noValues = {"[Misc]", "MORE^B^57", "BEGIN_IENs", "12",
                                               "END_IENs"};
    Reply("WZD LISTER", noValues);
    Reply("WZD FINDER", noValues);
    TTarqStringList shown;
    // Fields were asked for, so a reply without their section is an error even though it lists an
    // entry. With a leftover count of 2, the lister would go looking for values that this reply
    // does not have.
    EXPECT_EQ(RaisedNaming([&] { Lister.GetList(&shown); }, "BEGIN_IDVALUES"), "BEGIN_IDVALUES");
    EXPECT_EQ(Lister.Results().Count(), 0);
    EXPECT_EQ(shown.Count(), 0);
    EXPECT_EQ(RaisedNaming([&] { Finder.GetFinderList(&shown); }, "BEGIN_IDVALUES"),
              "BEGIN_IDVALUES");
    EXPECT_EQ(Finder.Results().Count(), 0);
    // Now the field values are complete and only the index section, still requested through
    // loReturnIXValues, is missing.
    Reply("WZD LISTER", {"BEGIN_IENs", "12", "END_IENs", "BEGIN_IDVALUES", ".01;2^2", "ACME",
                         "SEATTLE", "END_IDVALUES"});
    EXPECT_EQ(RaisedNaming([&] { Lister.GetList(nullptr); }, "BEGIN_IXVALUES"), "BEGIN_IXVALUES");
    // Unlike an entry whose blocks were all read, 12 is not kept here: its index values never
    // arrived, and the record is not finished without them.
    EXPECT_EQ(Lister.Results().Count(), 0);

    // Without fields or index values asked for, the earlier counts read no marker as a value.
    Lister.SetFieldNumbers(TTarqStringList{});
    Lister.SetListerOptions({});
    Reply("WZD LISTER", noValues);
    EXPECT_EQ(RaisedNaming([&] { Lister.GetList(nullptr); }, ""), "");
    ASSERT_EQ(Lister.Results().Lines(), std::vector<std::string>{"12"});
    const auto record = Lister.GetRecord("12");
    EXPECT_EQ(record->TarqFLDValues().Count(), 0);
    EXPECT_EQ(record->TarqIXExternalValues().Count(), 0);
}

TEST_F(ListerTest, CopyToTakesTheListingSettings) {
    Lister.SetIENS("3");
    Lister.SetNumber("44");
    Lister.SetTarqIndex("C");
    Lister.SetScreen("I 1");
    Lister.SetFromIEN("7");
    Lister.SetListerOptions({loPackedResults});
    Lister.SetFieldNumbers(TTarqStringList{".01", "4"});
    TTarqLister copy;
    // The direction is easy to misread: the object the method is called on receives the settings,
    // and the argument is the source. The broker link comes along too, so the copy can be used for
    // calls at once.
    copy.CopyTo(Lister);
    EXPECT_EQ(copy.FileNumber(), "200");
    EXPECT_EQ(copy.IENS(), "3,");
    EXPECT_EQ(copy.Number(), "44");
    EXPECT_EQ(copy.TarqIndex(), "C");
    EXPECT_EQ(copy.Screen(), "I 1");
    EXPECT_EQ(copy.FromIEN(), "7");
    EXPECT_EQ(copy.Carrowin(), Broker);
    EXPECT_EQ(copy.ListerOptions(), TListerOptions{loPackedResults});
    EXPECT_EQ(copy.FieldNumbers().Lines(), (std::vector<std::string>{".01", "4"}));
}

TEST_F(ListerTest, ServerErrorsLandInTheErrorList) {
    Reply("WZD LISTER",
          {"[BEGIN_qoERRORS]", "202^1^200^^^0", "The index 'Z' does not exist.", "[END_qoERRORS]"});
    Lister.SetTarqIndex("Z");
    // An error sent by the server is data, not an exception. Callers have to look at ErrorList
    // after the call, since the return of GetList does not tell them.
    EXPECT_NO_THROW(Lister.GetList(nullptr));
    ASSERT_EQ(Lister.ErrorList().size(), 1u);
    EXPECT_EQ(Lister.ErrorList()[0]->ErrorNumber(), "202");
    Reply("WZD LISTER", {});
    Lister.GetList(nullptr);
    // The next call starts with an empty error list, so an error has to be dealt with before the
    // component is used again.
    EXPECT_TRUE(Lister.ErrorList().empty());
}

TEST_F(ListerTest, FinderSendsItsSubscriptsInItsOwnOrder) {
    Reply("WZD FINDER", {});
    Finder.SetValue("ACM");
    Finder.GetFinderList(nullptr);
    // Two differences from the lister: VALUE comes third, right after the fields, and an empty
    // OPTIONS is left out instead of being sent as a placeholder.
    EXPECT_EQ(
        Sent("WZD FINDER"),
        (TPairs{
            {"\"FILE\"", "200"}, {"\"FIELDS\"", ".01;"}, {"\"VALUE\"", "ACM"}, {"\"MAX\"", "*"}}));
    // The flags are given in no particular order and still go out as "AMOQX", so the sent text
    // does not depend on how the caller wrote the set.
    Finder.SetFinderFlags(
        {fnfXactMatch, fnfAllowNumeric, fnfQuickLookup, fnfOnlyExact, fnfMultipleIndex});
    Finder.SetScreen("I Y=5");
    Finder.SetTarqIndex("B");
    Finder.SetIdentifier("W 1");
    Finder.SetFinderOptions({foReturnWriteIDs});
    Finder.SetIENS("2");
    // An empty number removes MAX from the request, whereas the untouched default sent "*".
    Finder.SetNumber("");
    Finder.GetFinderList(nullptr);
    EXPECT_EQ(Sent("WZD FINDER"), (TPairs{{"\"FILE\"", "200"},
                                          {"\"FIELDS\"", ".01;"},
                                          {"\"VALUE\"", "ACM"},
                                          {"\"FLAGS\"", "AMOQX"},
                                          {"\"SCREEN\"", "I Y=5"},
                                          {"\"XREF\"", "B"},
                                          {"\"ID\"", "W 1"},
                                          {"\"OPTIONS\"", "WID"},
                                          {"\"IENS\"", "2,"}}));
}

TEST_F(ListerTest, FinderReadsEntriesAsExternalValuesAndTakesNoFromValues) {
    Finder.SetValue("A");
    Finder.SetFieldNumbers(TTarqStringList{".01", "2"});
    Finder.SetDisplayFields(TTarqStringList{".01", "2"});
    Reply("WZD FINDER", kUnpacked);
    TTarqStringList shown;
    // The line is there to be removed: the finder has to empty the caller's list before it adds
    // the entries.
    shown.Add("stale");
    Finder.GetFinderList(&shown);
    EXPECT_TRUE(Finder.More());
    EXPECT_EQ(shown.Lines(),
              (std::vector<std::string>{"ACME SUPPLY    SEATTLE", "BOLT WORKS    TACOMA"}));
    const auto acme = Finder.GetRecord("12");
    ASSERT_TRUE(acme);
    // The reply is the one the lister test uses, index block included. The finder steps over that
    // block and still reads the write identifiers that come after it.
    EXPECT_EQ(acme->TarqIXExternalValues().Count(), 0);
    EXPECT_EQ(Finder.GetRecord("57")->TarqWIDValues().Count(), 2);
    EXPECT_EQ(Finder.GetRecord("13"), nullptr);
}

}  // namespace
}  // namespace kestrine

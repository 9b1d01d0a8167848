// The access base: reply sections, the broker-link and required-property checks, the IENS rule.
#include "broker/carrowin.h"
#include "dataaccess/tarq_access.h"
#include "dataaccess/tarq_filer.h"
#include "dataaccess/tarq_gets.h"
#include "dataaccess/tarq_help.h"
#include "dataaccess/tarq_lister.h"
#include "dataaccess/tarq_validator.h"
#include "tests/dataaccess/component_fixture.h"

#include <gtest/gtest.h>

namespace kestrine {
namespace {

using test::ComponentTest;

// Feeds scripted replies to a bare access component and checks what its help and error lists hold
// afterwards, then turns to the checks that real components make before they send anything. Parse
// is the path in: it registers a reply, calls the broker for it and lets ParseHelpErrors load the
// lists of the one Access object that a test keeps throughout. The later tests set up listers,
// filers and validators with one thing missing and compare the exception raised. The last ones
// need no broker at all, since they look at setters and at a record's field lookup.
class Sections : public ComponentTest {
  protected:
    // The sections of a reply, read by a plain access component.
    TTarqAccess& Parse(const std::vector<std::string>& reply) {
        // The reply has to be registered before the call, under the same name that
        // SetRemoteProcedure gets, or the server would have nothing of the test's to answer with.
        Reply("ZZ REPLY", reply);
        Broker->SetRemoteProcedure("ZZ REPLY");
        Broker->Call();
        // If this throws, the return is never reached, but Access keeps what was loaded up to
        // then. The tests of broken replies rely on that.
        Access.ParseHelpErrors(*Broker);
        return Access;
    }
    TTarqAccess Access;
};

TEST_F(Sections, HelpWithoutErrorsFillsTheHelpListAndOffersHelp) {
    // A help header is file, field, flag and line count. The count of 2 in "200^.01^?^2" takes the
    // next two lines as the help text.
    Parse({"[BEGIN_qoHELP]", "200^.01^?^2", "Answer with the vendor's name.", "3-30 characters",
           "[END_qoHELP]"});
    ASSERT_EQ(Access.HelpList().size(), 1u);
    EXPECT_EQ(Access.HelpList()[0]->TarqFile(), "200");
    EXPECT_EQ(Access.HelpList()[0]->TarqField(), ".01");
    EXPECT_EQ(Access.HelpList()[0]->HelpText().Lines(),
              (std::vector<std::string>{"Answer with the vendor's name.", "3-30 characters"}));
    EXPECT_TRUE(Access.ErrorList().empty());
    EXPECT_TRUE(Access.HelpBtn());
}

TEST_F(Sections, AnErrorHeaderCountsItsParameterAndTextLines) {
    // The second piece counts text lines and the last counts parameters, but the parameters come
    // first in the reply. For "701^2^200^1,^.01^1" the loader takes "ACME" as the parameter, then
    // two lines of text, and so lands on the 602 header.
    Parse({"[Data]", "[BEGIN_qoERRORS]", "701^2^200^1,^.01^1", "ACME", "The value 'ACME' for",
           "field NAME is not valid.", "602^^200^9,^^", "[END_qoERRORS]"});
    ASSERT_EQ(Access.ErrorList().size(), 2u);
    const TTarqErrorObj& error = *Access.ErrorList()[0];
    EXPECT_EQ(error.ErrorNumber(), "701");
    EXPECT_EQ(error.TarqFile(), "200");
    EXPECT_EQ(error.IENS(), "1,");
    EXPECT_EQ(error.TarqField(), ".01");
    EXPECT_EQ(error.Params().Lines(), std::vector<std::string>{"ACME"});
    EXPECT_EQ(error.ErrorText().Lines(),
              (std::vector<std::string>{"The value 'ACME' for", "field NAME is not valid."}));
    // Empty counts are none; the IENS is kept as sent.
    EXPECT_EQ(Access.ErrorList()[1]->ErrorNumber(), "602");
    EXPECT_EQ(Access.ErrorList()[1]->IENS(), "9,");
    EXPECT_EQ(Access.ErrorList()[1]->ErrorText().Count(), 0);
    EXPECT_FALSE(Access.HelpBtn());
}

TEST_F(Sections, AnEmptyErrorSectionAddsNoError) {
    Parse({"[BEGIN_qoERRORS]", "[END_qoERRORS]"});
    EXPECT_TRUE(Access.ErrorList().empty());
}

// Entries completed before the broken one stay in the lists, and the broken one is not added in
// part.
TEST_F(Sections, ACountPastTheEndStopsTheLoadAndKeepsWhatWasRead) {
    struct Case {
        std::vector<std::string> Reply;
        std::size_t Errors, Help;
    };
    // In the first row 601 has its one line, while 701 asks for four and finds one, so one error
    // remains. The third row gives both counts the largest 32-bit value: their sum does not fit an
    // int, so the bound has to hold without relying on such a sum.
    const Case cases[] = {
        {{"[BEGIN_qoERRORS]", "601^1^200^^^", "First.", "701^4^200^1,^.01^0", "only one"}, 1, 0},
        {{"[BEGIN_qoERRORS]", "701^1^200^1,^.01^99999999", "x"}, 0, 0},
        {{"[BEGIN_qoERRORS]", "701^2147483647^200^1,^.01^2147483647", "x"}, 0, 0},
        {{"[BEGIN_qoHELP]", "200^.01^?^1", "Name.", "200^2^?^2147483647", "x"}, 0, 1},
    };
    for (const Case& c : cases) {
        // All rows load into the same Access object, so both lists must be emptied for the
        // expected sizes to count this row alone.
        Access.ClearErrors();
        EXPECT_THROW(Parse(c.Reply), ETarqReplyError) << c.Reply[1];
        EXPECT_EQ(Access.ErrorList().size(), c.Errors) << c.Reply[1];
        EXPECT_EQ(Access.HelpList().size(), c.Help) << c.Reply[1];
    }
}

TEST_F(Sections, ACountThatIsNoNumberFailsAsAConversion) {
    // Two lines do follow the header, so the word "two" is the only thing wrong here. A malformed
    // count raises a different type from a count that is merely too large.
    EXPECT_THROW(Parse({"[BEGIN_qoERRORS]", "701^two^200^1,^.01^0", "a", "b"}), EConvertError);
    EXPECT_THROW(Parse({"[BEGIN_qoHELP]", "200^.01^?^x"}), EConvertError);
}

TEST_F(Sections, ErrorsAreShownOneWindowAfterTheOtherAndClearingEmptiesBothLists) {
    Parse({"[BEGIN_qoHELP]", "200^.01^?^1", "Name.", "[END_qoHELP]", "[BEGIN_qoERRORS]",
           "701^0^200^1,^.01^0", "601^0^200^^^0", "[END_qoERRORS]"});
    // The recording interface notes one error number for each window it is asked to show, so the
    // vector proves both the count and the order of the list.
    Access.DisplayErrors();
    EXPECT_EQ(TarqUi.Errors, (std::vector<std::string>{"701", "601"}));
    Access.ClearErrors();
    EXPECT_TRUE(Access.ErrorList().empty());
    EXPECT_TRUE(Access.HelpList().empty());
}

TEST(AccessChecks, WithoutABrokerTheComponentSaysSoByName) {
    TTarqLister lister;
    lister.SetName("TarqLister1");
    // With the file number filled in, the absent broker is the only thing left for GetList to
    // object to.
    lister.SetFileNumber("200");
    try {
        lister.GetList(nullptr);
        FAIL() << "no exception";
    } catch (const ENoBrokerLink& e) {
        EXPECT_STREQ(e.what(),
                     "\"TarqLister1 is not associated with a Broker link.\r\n"
                     "Please contact developer for assistance");
    }
}

TEST_F(ComponentTest, ADestroyedBrokerIsForgottenAndACallSaysThereIsNone) {
    TTarqLister lister;
    TTarqFiler filer;
    TTarqGets gets;
    lister.SetName("TarqLister1");
    lister.SetFileNumber("200");
    test::TPlainControl changed;
    // Update returns true without needing a broker when nothing has changed. The queued control
    // makes it go far enough to raise ENoBrokerLink below.
    filer.AddChgdControl(&changed);
    {
        TCarrowin broker;
        for (TTarqAccess* c : std::initializer_list<TTarqAccess*>{&lister, &filer, &gets}) {
            c->SetCarrowin(&broker);
        }
        gets.SetCarrowin(Broker);  // moved on before the broker went: not told
    }
    EXPECT_EQ(lister.Carrowin(), nullptr);
    EXPECT_EQ(filer.Carrowin(), nullptr);
    EXPECT_EQ(gets.Carrowin(), Broker);
    EXPECT_THROW(lister.GetList(nullptr), ENoBrokerLink);
    EXPECT_THROW(filer.Update(), ENoBrokerLink);
    // A component that goes first leaves nothing behind for the broker to tell.
    auto broker = std::make_unique<TCarrowin>();
    {
        TTarqValidator validator;
        validator.SetCarrowin(broker.get());
    }
    // The validator is already gone, so this destruction must not reach for it. There is nothing
    // to compare: a link left behind would show up as an access to a dead object.
    broker.reset();
}

TEST_F(ComponentTest, TheLastEmptyRequiredPropertyIsNamed) {
    // Returns the text of the EMissingProp that was raised, or "(none)" if the call went through.
    // An exception of an unrelated type passes on and fails the test.
    auto message = [](const std::function<void()>& call) -> std::string {
        try {
            call();
        } catch (const EMissingProp& e) {
            return e.what();
        }
        return "(none)";
    };
    TTarqValidator validator;
    validator.SetName("TarqValidator1");
    validator.SetCarrowin(Broker);
    validator.SetFieldNumber(".01");
    // File number and IENS are both empty here, yet only the IENS is named. Once it is set, the
    // same call names the file number, so a later check replaces the finding of an earlier one.
    EXPECT_EQ(message([&] { validator.Validate(); }),
              "TarqValidator1 Record Number (IENS) is not initialized");
    validator.SetIENS("1");
    EXPECT_EQ(message([&] { validator.Validate(); }),
              "TarqValidator1 File Number is not initialized");

    TTarqLister lister;
    lister.SetName("TarqLister1");
    lister.SetCarrowin(Broker);
    EXPECT_EQ(message([&] { lister.GetList(nullptr); }),
              "TarqLister1 File Number is not initialized");

    TTarqFinder finder;
    finder.SetName("TarqFinder1");
    finder.SetCarrowin(Broker);
    finder.SetFileNumber("200");
    EXPECT_EQ(message([&] { finder.GetFinderList(nullptr); }),
              "TarqFinder1 Value is not initialized");

    TTarqGets gets;
    gets.SetName("TarqGets1");
    gets.SetCarrowin(Broker);
    gets.SetFileNumber("200");
    EXPECT_EQ(message([&] { gets.GetData(); }),
              "TarqGets1 Record Number (IENS) is not initialized");

    TTarqHelp help;
    help.SetName("TarqHelp1");
    help.SetCarrowin(Broker);
    // Neither file nor field is set, and the field, checked last, is the one reported.
    EXPECT_EQ(message([&] { help.GetHelp(); }), "TarqHelp1 Field Number is not initialized");
    // Nothing was sent.
    EXPECT_TRUE(Requests("WZD VALIDATOR").empty());
    EXPECT_TRUE(Requests("WZD LISTER").empty());
    EXPECT_TRUE(Requests("WZD FINDER").empty());
    EXPECT_TRUE(Requests("WZD GETS ENTRY DATA").empty());
    EXPECT_TRUE(Requests("WZD GET DD HELP").empty());
}

TEST(IENSRule, ANonEmptyValueEndsInAComma) {
    struct Case {
        std::string Given, Kept;
    };
    // A comma is added only where it is missing: "5" becomes "5,", "5,1," stays as it is, and an
    // empty value stays empty instead of turning into a lone comma.
    for (const Case& c : {Case{"5", "5,"}, Case{"5,1,", "5,1,"}, Case{"", ""}, Case{"+1", "+1,"}}) {
        TTarqFieldObj field;
        field.SetIENS(c.Given);
        EXPECT_EQ(field.IENS(), c.Kept);
        TTarqFDAObj fda;
        fda.SetIENS(c.Given);
        EXPECT_EQ(fda.IENS(), c.Kept);
        TTarqLister lister;
        lister.SetIENS(c.Given);
        EXPECT_EQ(lister.IENS(), c.Kept);
        TTarqGets gets;
        gets.SetIENS(c.Given);
        EXPECT_EQ(gets.IENS(), c.Kept);
    }
    // The validator's set-up keeps the value as given.
    TTarqValidator validator;
    validator.SetUp("200", "5", ".01", "X");
    EXPECT_EQ(validator.IENS(), "5");
}

TEST(RecordObj, GetFieldFindsTheAttachedFieldOrNone) {
    TTarqRecordObj record;
    auto field = std::make_shared<TTarqFieldObj>();
    record.TarqFLDValues().AddObject(".01", field);
    // This key is listed without an object, so looking it up gives null just like "3", which is
    // not listed at all. Callers cannot tell the two apart by GetField.
    record.TarqFLDValues().Add("2");
    EXPECT_EQ(record.GetField(".01"), field);
    EXPECT_EQ(record.GetField("2"), nullptr);
    EXPECT_EQ(record.GetField("3"), nullptr);
}

}  // namespace
}  // namespace kestrine

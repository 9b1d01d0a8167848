// Gets, validator, filer and help: their parameters, their replies, their bookkeeping.
#include "broker/carrowin.h"
#include "dataaccess/tarq_filer.h"
#include "dataaccess/tarq_gets.h"
#include "dataaccess/tarq_help.h"
#include "dataaccess/tarq_validator.h"
#include "tests/dataaccess/component_fixture.h"

#include <gtest/gtest.h>

#include <tuple>

namespace kestrine {
namespace {

using test::TPairs;
using test::TPlainControl;

// Covers the components that work on a single record: reading it, checking a value, filing changes
// and asking for field help. Controls tie reading and filing together: linked to a gets component
// they are filled from a reply, and linked to a filer they can be queued as changed until Update
// sends them. Update settles the mode from the IENS of what is queued, sends one request and
// empties the queue, so state from one filing should not reach the next. The fixture's gets
// component points at one fixed record, while the filer starts with nothing to file.
class RecordComponents : public test::ComponentTest {
  protected:
    RecordComponents() {
        Gets.SetName("TarqGets1");
        Gets.SetCarrowin(Broker);
        Gets.SetFileNumber("440");
        Gets.SetIENS("12");
        Filer.SetName("TarqFiler1");
        Filer.SetCarrowin(Broker);
    }
    TTarqGets Gets;
    TTarqFiler Filer;
};

TEST_F(RecordComponents, GetsAsksForBothFormsOnceAControlIsRegistered) {
    Reply("WZD GETS ENTRY DATA", {});
    Gets.SetGetsFlags({gfExternal});
    Gets.GetData();
    EXPECT_EQ(Sent("WZD GETS ENTRY DATA"), (TPairs{{"\"FILE\"", "440"},
                                                   {"\"FIELDS\"", ".01;"},
                                                   {"\"IENS\"", "12,"},
                                                   {"\"FLAGS\"", "E"},
                                                   {"\"OPTIONS\"", "U"}}));
    Gets.SetGetsFlags({});
    Gets.GetData();
    EXPECT_EQ(Sent("WZD GETS ENTRY DATA").size(), 4u);  // no FLAGS

    TPlainControl edit;
    edit.SetTarqField("1");
    // Linking gives the control the component's file number and adds its field to the ones
    // requested, which is why FIELDS below reads ".01;1;".
    edit.SetTarqGets(&Gets);
    EXPECT_EQ(edit.TarqFile(), "440");
    Gets.SetGetsOptions({goDDHelp});
    Gets.GetData();
    // The flags set is still empty, yet "IE" is sent: a linked control keeps both the internal and
    // the external form, so the component asks for both by itself.
    EXPECT_EQ(Sent("WZD GETS ENTRY DATA"), (TPairs{{"\"FILE\"", "440"},
                                                   {"\"FIELDS\"", ".01;1;"},
                                                   {"\"IENS\"", "12,"},
                                                   {"\"FLAGS\"", "IE"},
                                                   {"\"OPTIONS\"", "U?"}}));
    // Unlinking takes the field back out.
    edit.SetTarqGets(nullptr);
    EXPECT_EQ(Gets.FieldNumbers().Lines(), std::vector<std::string>{".01"});
    EXPECT_TRUE(Gets.Controls().empty());
}

TEST_F(RecordComponents, GetsReadsEachFieldByItsKinds) {
    // The fourth piece of a header decides how many lines follow. B has two, the external form and
    // then the internal one; W has as many as its count, here three with the empty last line
    // included; E has none, so the line after field 6 is already the header of field 7.
    Reply("WZD GETS ENTRY DATA",
          {"[BEGIN_qoDATA]", "440^12^.01^B", "ACME SUPPLY", "ACME SUPPLY", "440^12^4^W^3",
           "Deliveries at the back.", "Ring first.", "", "440^12^5^B", "WASHINGTON", "WA",
           "440^12^6^E", "440^12^7^B", "", "", "[END_qoDATA]", "440^99^.01^B", "x", "y"});
    Gets.GetData();
    ASSERT_EQ(Gets.Results().Lines(), (std::vector<std::string>{".01", "4", "5", "6", "7"}));
    const auto state = Gets.GetField("5");
    // The reply gives the entry as "12" and the field object ends it with a comma, as its setter
    // does for any value that is not empty.
    EXPECT_EQ(state->IENS(), "12,");
    EXPECT_EQ(state->TarqDBExternal(), "WASHINGTON");
    EXPECT_EQ(state->TarqDBInternal(), "WA");
    // A word-processing field followed by a value field: the text belongs to the first only.
    EXPECT_TRUE(Gets.GetField("4")->TarqWordProc());
    EXPECT_EQ(Gets.GetField("4")->TarqWPTextLines().Lines(),
              (std::vector<std::string>{"Deliveries at the back.", "Ring first.", ""}));
    EXPECT_EQ(state->TarqWPTextLines().Count(), 0);
    EXPECT_FALSE(state->TarqWordProc());
    EXPECT_EQ(Gets.GetField("6")->TarqDBExternal(), "");
    EXPECT_EQ(Gets.GetField("7")->TarqDBInternal(), "");
    EXPECT_EQ(Gets.GetField("8"), nullptr);
}

TEST_F(RecordComponents, GetsStopsAtATextCountPastTheEnd) {
    Reply("WZD GETS ENTRY DATA",
          {"[BEGIN_qoDATA]", "440^12^.01^B", "A", "A", "440^12^4^W^9", "one line"});
    // The text asks for nine lines and one is left. The field is not added, and .01, read before
    // it, is kept.
    EXPECT_THROW(Gets.GetData(), ETarqReplyError);
    EXPECT_EQ(Gets.Results().Lines(), std::vector<std::string>{".01"});
    // Kind B needs two lines. A reply that ends after the external form is refused rather than
    // read as having an empty internal form.
    Reply("WZD GETS ENTRY DATA", {"[BEGIN_qoDATA]", "440^12^.01^B", "only external"});
    EXPECT_THROW(Gets.GetData(), ETarqReplyError);
}

TEST_F(RecordComponents, GetsFillsControlsAndGivesThemTheirFieldHelp) {
    // The help comes for field 5 first and .01 second, the reverse of the data. Help therefore has
    // to be matched to a control by file and field and not by position.
    Reply("WZD GETS ENTRY DATA",
          {"[BEGIN_qoDATA]", "440^12,^.01^B", "ACME SUPPLY", "ACME SUPPLY", "440^12,^5^B",
           "WASHINGTON", "WA", "[END_qoDATA]", "[BEGIN_qoHELP]", "440^5^?^1",
           "The state of the vendor's address.", "440^.01^?^1", "Name, 3-30 characters.",
           "[END_qoHELP]"});
    TPlainControl name, state, untouched;
    // A label shows the loaded value like the edit for the same field, but gets no help object.
    TPlainControl label(TTarqControlKind::Label);
    name.SetTarqField(".01");
    state.SetTarqField("5");
    label.SetTarqField("5");
    // Field 9 is requested through this control, but the reply has nothing for it. The control
    // then keeps its text instead of being blanked.
    untouched.SetTarqField("9");
    untouched.Text = "as it was";
    for (TPlainControl* c : {&name, &state, &label, &untouched}) {
        c->SetTarqGets(&Gets);
    }
    Gets.SetGetsOptions({goDDHelp});
    Gets.GetAndFill();
    EXPECT_EQ(state.Text, "WASHINGTON");
    EXPECT_EQ(state.IENS(), "12,");
    // Right after loading, the control's own values and the database values are equal in both
    // forms. Editing is what would make them differ.
    EXPECT_EQ(state.TarqCtrlInternal(), "WA");
    EXPECT_EQ(state.TarqDBInternal(), "WA");
    EXPECT_EQ(state.TarqDBExternal(), "WASHINGTON");
    EXPECT_EQ(state.TarqCtrlExternal(), "WASHINGTON");
    EXPECT_EQ(label.Text, "WASHINGTON");
    EXPECT_EQ(untouched.Text, "as it was");
    ASSERT_TRUE(state.HelpObject());
    EXPECT_EQ(state.HelpObject()->HelpText()[0], "The state of the vendor's address.");
    ASSERT_TRUE(name.HelpObject());
    EXPECT_EQ(name.HelpObject()->HelpText()[0], "Name, 3-30 characters.");
    EXPECT_EQ(label.HelpObject(), nullptr);

    // Blanks the loaded control and moves the linked ones to the placeholder entry. The control
    // that received no data gets the new IENS too, so that all of them would be filed under the
    // same entry.
    Gets.SetUpNewEntry("+1");
    EXPECT_EQ(state.Text, "");
    EXPECT_EQ(state.TarqCtrlInternal(), "");
    EXPECT_EQ(state.IENS(), "+1,");
    EXPECT_EQ(untouched.IENS(), "+1,");
}

TEST_F(RecordComponents, ValidatorSendsItsFourSubscriptsAndReadsBothForms) {
    TTarqValidator validator;
    validator.SetName("TarqValidator1");
    validator.SetCarrowin(Broker);
    // The validator's reply has the internal form first and the external one second, the opposite
    // of the order in a gets reply.
    Reply("WZD VALIDATOR", {"[Data]", "WA", "WASHINGTON"});
    validator.SetUp("440", "12,", "5", "wash");
    EXPECT_TRUE(validator.Validate());
    EXPECT_EQ(validator.Results().Lines(), (std::vector<std::string>{"WA", "WASHINGTON"}));
    const auto request = Requests("WZD VALIDATOR").back();
    EXPECT_EQ(request.Params.at(0).Type, sim::kTypeList);  // a list's own value is not sent
    EXPECT_EQ(
        request.Params.at(0).Mult,
        (TPairs{
            {"\"FILE\"", "440"}, {"\"IENS\"", "12,"}, {"\"FIELD\"", "5"}, {"\"VALUE\"", "wash"}}));

    // A rejected value comes back as a lone "^" together with the reason in the error section.
    // Validate reports it by returning false and raises nothing.
    Reply("WZD VALIDATOR", {"[Data]", "^", "[BEGIN_qoERRORS]", "701^1^440^12,^5^0",
                            "The value is not valid.", "[END_qoERRORS]"});
    validator.SetUp("440", "12,", "5", "ZZ");
    EXPECT_FALSE(validator.Validate());
    EXPECT_EQ(validator.Results().Lines(), std::vector<std::string>{"^"});
    EXPECT_EQ(validator.ErrorList().size(), 1u);

    Reply("WZD VALIDATOR", {"nothing marked as data"});
    validator.SetUp("440", "12,", "5", "ZZ");
    // Without the [Data] marker no line counts as a result. Reading the first one then fails with
    // the standard library's range error and not with ETarqReplyError.
    EXPECT_THROW(validator.Validate(), std::out_of_range);
}

TEST_F(RecordComponents, FilerNumbersItsValuesAndAddsWithAPlaceholder) {
    TPlainControl name, city;
    name.SetTarqFile("440");
    name.SetTarqField(".01");
    name.SetIENS("+1");
    name.SetTarqCtrlInternal("NEW VENDOR");
    city.SetTarqFile("440");
    city.SetTarqField("2");
    city.SetIENS("+1");
    city.SetTarqCtrlInternal("SPOKANE");
    name.SetTarqFiler(&Filer);
    city.SetTarqFiler(&Filer);
    Filer.AddChgdControl(&city);
    Filer.AddChgdControl(&name);
    // City is queued a second time and must not be filed twice. It keeps its first place, so it is
    // value 1 and name is value 2.
    Filer.AddChgdControl(&city);
    EXPECT_EQ(Filer.Status(), Edited);
    Filer.AddFDA("440", "+1", "3", "99201");
    // A value without a file is dropped and uses up no number; the value before it is number 3 and
    // the last one.
    Filer.AddFDA("", "+1", "4", "skipped: no file");
    Filer.AddIEN("+1", "345");
    // The test asks for entry 345 and the server answers 346. The pair links the placeholder to
    // the number really given, and that is what FindIen returns.
    Reply("WZD FILER", {"[Data]", "+1^346"});
    EXPECT_TRUE(Filer.Update());
    const auto request = Requests("WZD FILER").back();
    ASSERT_EQ(request.Params.size(), 3u);
    EXPECT_EQ(request.Params[0].Type, sim::kTypeLiteral);
    EXPECT_EQ(request.Params[0].Value, "ADD");
    // Each value is file, field, IENS and internal value joined by "^". The requested entry number
    // travels in the same list, under a subscript made of the placeholder without its plus sign.
    EXPECT_EQ(request.Params[1].Mult, (TPairs{{"1", "440^2^+1,^SPOKANE"},
                                              {"2", "440^.01^+1,^NEW VENDOR"},
                                              {"3", "440^3^+1,^99201"},
                                              {"\"IENs\",\"1\"", "345"}}));
    // The flags parameter is sent even when it is empty, so the request has three parameters for
    // any filing.
    EXPECT_EQ(request.Params[2].Type, sim::kTypeLiteral);
    EXPECT_EQ(request.Params[2].Value, "");
    EXPECT_EQ(Filer.FindIen("+1"), "346");
    EXPECT_EQ(Filer.FindIen("+2"), "");
    EXPECT_EQ(Filer.Status(), Not_Edited);
    EXPECT_TRUE(Filer.ChangedControls().empty());
    EXPECT_FALSE(TarqUi.Errors.size());
}

TEST_F(RecordComponents, FilerEditsWithALockAndReportsServerErrors) {
    TPlainControl city;
    city.SetTarqFile("440");
    city.SetTarqField("2");
    city.SetIENS("12");
    city.SetTarqCtrlInternal("SPOKANE");
    Filer.SetFilerFlags({ffLock});
    Filer.AddChgdControl(&city);
    Reply("WZD FILER", {"[Data]", "[BEGIN_qoERRORS]", "110^1^440^12,^^0",
                        "The record is locked by another user.", "[END_qoERRORS]"});
    // The call itself went through; false means that the server listed errors. The reasons are in
    // ErrorList.
    EXPECT_FALSE(Filer.Update());
    const auto request = Requests("WZD FILER").back();
    EXPECT_EQ(request.Params[0].Value, "EDIT");
    EXPECT_EQ(request.Params[2].Value, "K");
    EXPECT_EQ(Filer.ErrorList().size(), 1u);
    EXPECT_EQ(Filer.Mode(), "EditEntry");
    // The filing is cleared either way; nothing left means nothing is sent.
    Broker->Results().clear();
    // The failed filing already emptied the queue, so this call has nothing to send and returns
    // true, and the request count stays at 1. To try again, a caller has to queue the changes
    // anew.
    EXPECT_TRUE(Filer.Update());
    EXPECT_EQ(Requests("WZD FILER").size(), 1u);
}

TEST_F(RecordComponents, ModeStaysAddOnceAnEntryWasAdded) {
    // All three rows go to the same filer, so their order matters: "12," first gives an edit, the
    // "+" in "?+1," turns it into an add, and the last "12," no longer turns it back. One new
    // entry among several values is enough to make the whole filing an add.
    for (const auto& [iens, mode] :
         TPairs{{"12,", "EditEntry"}, {"?+1,", "AddEntry"}, {"12,", "AddEntry"}}) {
        Filer.SetModeFromIENS(iens);
        EXPECT_EQ(Filer.Mode(), mode) << iens;
    }
}

TEST_F(RecordComponents, AfterAnAddTheNextFilingIsAnEditWithItsLock) {
    TPlainControl name;
    name.SetTarqFile("440");
    name.SetTarqField(".01");
    Filer.SetFilerFlags({ffLock});
    Reply("WZD FILER", {"[Data]", "+1^346"});
    // (IENS, mode sent, flags sent) of three filings in a row.
    const std::tuple<std::string, std::string, std::string> filings[] = {
        {"+1", "ADD", ""}, {"346", "EDIT", "K"}, {"12", "EDIT", "K"}};
    // The add mode lasts for one filing only. "+1" is sent as ADD without a flag although ffLock
    // is set, because the lock goes with edits; "346" and "12" are then sent as EDIT with "K".
    for (const auto& [iens, mode, flags] : filings) {
        name.SetIENS(iens);
        name.SetTarqCtrlInternal("VENDOR " + iens);
        // Update has emptied the queue, so the control must be queued again in each round or
        // nothing would be sent.
        Filer.AddChgdControl(&name);
        EXPECT_TRUE(Filer.Update());
        const auto request = Requests("WZD FILER").back();
        EXPECT_EQ(request.Params[0].Value, mode) << iens;
        EXPECT_EQ(request.Params[2].Value, flags) << iens;
    }
}

// Stands in for a form: it tells the filer which control has the focus, so that a value still
// being typed can be validated before filing.
class ActiveControlOwner : public TTarqOwner {
  public:
    TTarqControl* ActiveTarqControl() override { return Active; }
    TTarqControl* Active = nullptr;
};

TEST_F(RecordComponents, UpdateValidatesTheFocusedControlOnce) {
    ActiveControlOwner owner;
    TPlainControl focused;
    owner.Active = &focused;
    Filer.SetOwner(&owner);
    EXPECT_TRUE(Filer.Update());
    // One Update may validate the focused control once only, even though AnythingToFile, which is
    // called separately below, does its own validation and raises the count to 2.
    EXPECT_EQ(focused.AutoValidations, 1);
    EXPECT_FALSE(Filer.AnythingToFile());
    EXPECT_EQ(focused.AutoValidations, 2);
}

TEST_F(RecordComponents, EachReadKeepsOnlyItsOwnHelp) {
    Reply("WZD GETS ENTRY DATA",
          {"[BEGIN_qoDATA]", "440^12,^.01^B", "ACME", "ACME", "[END_qoDATA]", "[BEGIN_qoHELP]",
           "440^.01^?^1", "Name, 3-30 characters.", "[END_qoHELP]"});
    Gets.SetGetsOptions({goDDHelp});
    Gets.GetData();
    Gets.GetData();
    // The same reply was read twice. One help entry, not two, shows that each read starts with an
    // empty help list.
    ASSERT_EQ(Gets.HelpList().size(), 1u);
    EXPECT_TRUE(Gets.HelpBtn());
    // A read without help leaves none of the earlier one, and no Help button for it.
    Reply("WZD GETS ENTRY DATA", {"[BEGIN_qoDATA]", "[END_qoDATA]", "[BEGIN_qoERRORS]",
                                  "601^1^440^12,^^0", "No such entry.", "[END_qoERRORS]"});
    Gets.GetData();
    EXPECT_TRUE(Gets.HelpList().empty());
    EXPECT_FALSE(Gets.HelpBtn());
    EXPECT_EQ(Gets.ErrorList().size(), 1u);
}

TEST_F(RecordComponents, AddIENTakesTheTextAfterThePlus) {
    TPlainControl c;
    c.SetTarqFile("440");
    c.SetTarqField(".01");
    c.SetIENS("+1");
    Filer.AddChgdControl(&c);
    // The subscript is what follows the plus sign: "+1" gives "1". The "7" below has no plus and
    // is used whole.
    Filer.AddIEN("+1", "345");
    Filer.AddIEN("7", "8");
    // The text after "?+" is 300 characters long and is cut to 255 in the subscript, so longer
    // placeholders that differ only after that point would share one.
    Filer.AddIEN("?+" + std::string(300, 'x'), "9");
    Reply("WZD FILER", {"[Data]"});
    Filer.Update();
    const TPairs sent = Sent("WZD FILER", 1);
    // One value from the queued control and three entry numbers. The values come first, so the
    // entry numbers start at index 1.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[1], (std::pair<std::string, std::string>{"\"IENs\",\"1\"", "345"}));
    EXPECT_EQ(sent[2], (std::pair<std::string, std::string>{"\"IENs\",\"7\"", "8"}));
    EXPECT_EQ(sent[3].first, "\"IENs\",\"" + std::string(255, 'x') + "\"");
}

TEST_F(RecordComponents, ProblemCheckListsRequiredEmptyControlsChangedOnesFirst) {
    TPlainControl name, city, zip;
    name.SetTarqRequired(true);
    city.SetTarqRequired(true);
    city.SetTarqDisplayName("City");
    zip.SetTarqRequired(true);
    // Zip is required as well, but it has a value and so must not be listed.
    zip.SetTarqCtrlInternal("99201");
    for (TPlainControl* c : {&name, &city, &zip}) {
        c->SetTarqFiler(&Filer);
    }
    // Name was linked to the filer first, yet city leads the list because it is among the changed
    // controls. It appears once, although it is in both lists of the filer.
    Filer.AddChgdControl(&city);
    EXPECT_TRUE(Filer.DataProblemCheck());
    ASSERT_EQ(Filer.DataProblemList().size(), 2u);
    EXPECT_EQ(Filer.DataProblemList()[0].Text, "City");
    EXPECT_EQ(Filer.DataProblemList()[0].Control, &city);
    // Name has no display name, so a fixed text stands in for it and the problem still gets a line
    // of its own.
    EXPECT_EQ(Filer.DataProblemList()[1].Text, "<<<none defined>>");
    EXPECT_EQ(TarqUi.ProblemLists, 0);
    // This option only adds the window. The list and the return value are the same without it.
    Filer.SetFilerOptions({foProcessProblemList});
    EXPECT_TRUE(Filer.DataProblemCheck());
    EXPECT_EQ(TarqUi.ProblemLists, 1);
    name.SetTarqCtrlInternal("X");
    city.SetTarqCtrlInternal("Y");
    EXPECT_FALSE(Filer.DataProblemCheck());
    // The list is built afresh by each check, so the two earlier problems are gone once both
    // controls have values.
    EXPECT_TRUE(Filer.DataProblemList().empty());
}

TEST_F(RecordComponents, AFilerWithNothingToFileOrNotEditableSendsNothing) {
    EXPECT_TRUE(Filer.Update());
    TPlainControl c;
    Filer.AddChgdControl(&c);
    // The control is queued this time, and the option alone keeps the request from being sent.
    // Update still returns true, so its result does not prove that anything was filed.
    Filer.SetFilerOptions({foNotEditable});
    EXPECT_TRUE(Filer.Update());
    EXPECT_TRUE(Requests("WZD FILER").empty());
}

// Links run both ways, so whichever side is destroyed first has to take itself off the other, or a
// stale pointer would remain.
TEST_F(RecordComponents, ADestroyedControlLeavesTheFilerAndTheGets) {
    {
        TPlainControl c;
        c.SetTarqField("3");
        c.SetTarqFiler(&Filer);
        c.SetTarqGets(&Gets);
        Filer.AddChgdControl(&c);
    }
    EXPECT_TRUE(Filer.Controls().empty());
    // The queue of changed controls is separate from the linked ones and has to be cleaned too: a
    // later Update would read the IENS and values of each control in it.
    EXPECT_TRUE(Filer.ChangedControls().empty());
    EXPECT_TRUE(Gets.Controls().empty());
    // And a destroyed component leaves the control.
    TPlainControl c;
    {
        TTarqFiler filer;
        TTarqGets gets;
        c.SetTarqFiler(&filer);
        c.SetTarqGets(&gets);
    }
    EXPECT_EQ(c.TarqFiler(), nullptr);
    EXPECT_EQ(c.TarqGets(), nullptr);
}

// Keeps the caption in a plain string, so a test can read what the help component wrote to it.
class DisplayPanel : public TTarqDisplayPanel {
  public:
    std::string Caption() const override { return Text; }
    void SetCaption(const std::string& caption) override { Text = caption; }
    std::string Text = "unchanged";
};

TEST_F(RecordComponents, HelpAsksForFieldHelpAndShowsTheLastText) {
    TTarqHelp help;
    help.SetName("TarqHelp1");
    help.SetCarrowin(Broker);
    help.SetFileNumber("440");
    help.SetFieldNumber("5");
    // Two texts come back for the one field although only "?" was requested. The last one is
    // shown.
    Reply("WZD GET DD HELP", {"[BEGIN_qoHELP]", "440^5^?^1", "Short help.", "440^5^??^2",
                              "Longer help,", "over two lines.", "[END_qoHELP]"});
    help.GetAndDisplayHelp();
    EXPECT_EQ(Sent("WZD GET DD HELP"),
              (TPairs{{"\"FILE\"", "440"}, {"\"FIELD\"", "5"}, {"\"FLAGS\"", "?"}}));
    EXPECT_EQ(help.HelpFlags(), "?");
    ASSERT_TRUE(help.HelpObj());
    // With no panel set, the help goes to the window. The recording interface keeps just the first
    // line of a text, hence only the first of the two lines here.
    EXPECT_EQ(TarqUi.Help, std::vector<std::string>{"Longer help,"});

    DisplayPanel panel;
    help.SetDisplayPanel(&panel);
    help.DisplayHelp();
    // The panel takes the place of the window and gets only the first line as its caption.
    EXPECT_EQ(panel.Text, "Longer help,");
    TTarqHelpObj empty;
    // A help object without text leaves the caption alone instead of blanking it.
    help.DisplyHlp(&empty);
    EXPECT_EQ(panel.Text, "Longer help,");

    Reply("WZD GET DD HELP", {"[BEGIN_qoHELP]", "[END_qoHELP]"});
    // An empty help section gives null and not the object from the earlier call, so callers must
    // test the result before they use it.
    EXPECT_EQ(help.GetHelp(), nullptr);
}

}  // namespace
}  // namespace kestrine

// The components against the simulator's record store over TCP, signed on as a demo user.
#include "broker/carrowin.h"
#include "broker/params.h"
#include "dataaccess/tarq_filer.h"
#include "dataaccess/tarq_gets.h"
#include "dataaccess/tarq_help.h"
#include "dataaccess/tarq_lister.h"
#include "dataaccess/tarq_validator.h"
#include "signon/sign_on.h"
#include "sim/demo_records.h"
#include "tests/broker/scripted_ui.h"
#include "tests/dataaccess/component_fixture.h"
#include "tests/support/demo_sign_on.h"
#include "tests/support/process_state_scope.h"
#include "tests/support/sim_running.h"
#include "tests/support/temp_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>

namespace kestrine {
namespace {

using test::TPlainControl;

// Drives the lister, finder, gets, validator, filer and help components through one signed-on
// broker against a live simulator. Reads come back as result lists, records or error numbers;
// writes go through Filer, and Stored then reads the field back with a separate gets, so that the
// check sees what the server holds and not a control's copy. The fixture is built anew for each
// test, which therefore starts, seeds and signs on to a simulator of its own. Record locks run on
// LockClock, which a test can advance without waiting.
class RecordServer : public ::testing::Test {
  protected:
    // Seeding comes before the sign-on, which needs the demo user to exist. Validator, Filer and
    // Help get no file number here: the validator takes it in SetUp, the filer from its controls,
    // and the help test sets its own.
    RecordServer() {
        test::SeedDemoUsersAndRecords(Sim.Server());
        test::SignOnAsDemoUser(Broker, Sim.Port());
        // The list's type is spelled out because the addresses have different pointer types, from
        // which a bare braced list could not deduce a common one.
        for (TTarqAccess* c : std::initializer_list<TTarqAccess*>{&Lister, &Finder, &Gets,
                                                                  &Validator, &Filer, &Help}) {
            c->SetCarrowin(&Broker);
        }
        Lister.SetFileNumber(sim::kVendorFile);
        Finder.SetFileNumber(sim::kVendorFile);
        Gets.SetFileNumber(sim::kVendorFile);
    }

    std::string Name(const TTarqRecordObj& record) {
        return record.GetField(".01") ? record.GetField(".01")->TarqDBExternal() : "(none)";
    }
    // A vendor's field as the server now holds it: external^internal.
    std::string Stored(const std::string& iens, const std::string& field) {
        // A gets of its own leaves the entry, fields and results of the fixture's Gets as the test
        // set them.
        TTarqGets gets;
        gets.SetCarrowin(&Broker);
        gets.SetFileNumber(sim::kVendorFile);
        gets.SetIENS(iens);
        gets.SetFieldNumbers(TTarqStringList{field});
        gets.GetData();
        const auto f = gets.GetField(field);
        // After WA is filed in field 2 this gives "WASHINGTON^WA"; a plain text field has the same
        // text on both sides of the "^".
        return f ? f->TarqDBExternal() + "^" + f->TarqDBInternal() : "(none)";
    }
    // Keeps the order and any repeats, so comparing with a one-element vector also proves that no
    // second error came back.
    std::vector<std::string> ErrorNumbers(const TTarqAccess& c) {
        std::vector<std::string> numbers;
        for (const auto& e : c.ErrorList()) {
            numbers.push_back(e->ErrorNumber());
        }
        return numbers;
    }

    // The record locks' clock, which the tests move on.
    static sim::SimOptions WithLockClock(std::atomic<long long>& now) {
        sim::SimOptions options = test::TestSimOptions();
        // The lambda holds a reference, so the clock must outlive the simulator that is given
        // these options.
        options.RecordLocks.NowMs = [&now] { return now.load(); };
        return options;
    }
    // Files one changed control's value; true when the server took it.
    static bool File(TTarqFiler& filer, TPlainControl& control, const std::string& value) {
        // The control is added on each call because a filing does not keep it for the next one,
        // whether it succeeded or not.
        control.SetTarqCtrlInternal(value);
        filer.AddChgdControl(&control);
        return filer.Update();
    }

    // As the first member it is constructed before all the others and destroyed after them.
    test::ProcessStateScope FreshProcess;
    test::TempSettings Settings;
    test::TScriptedUserInterface Ui;
    // Must stay declared before Sim, whose options refer to it. It is atomic so that a test can
    // advance it while the simulator reads it.
    std::atomic<long long> LockClock{1'000'000};
    test::RunningSim Sim{WithLockClock(LockClock)};
    // Declared after Sim and before the components, so it is destroyed after the components that
    // were given its address and before the simulator it is connected to.
    TCarrowin Broker;
    TTarqLister Lister;
    TTarqFinder Finder;
    TTarqGets Gets;
    TTarqValidator Validator;
    TTarqFiler Filer;
    TTarqHelp Help;
};

TEST_F(RecordServer, ListingPagesThroughTheVendorsInNameOrder) {
    Lister.SetNumber("25");
    // The same checks run on packed and unpacked replies. The second pass reuses the lister, so
    // GetList must start again from the first name and not from where GetMore stopped.
    for (const TListerOptions& options : {TListerOptions{loPackedResults}, TListerOptions{}}) {
        Lister.SetListerOptions(options);
        TTarqStringList shown;
        Lister.GetList(&shown);
        ASSERT_EQ(Lister.Results().Count(), 25);
        EXPECT_TRUE(Lister.More());
        EXPECT_EQ(shown[0], "ACME DENTAL COMPANY");
        const std::string last = shown[24];
        // The last name shown is the point from which GetMore continues.
        EXPECT_EQ(Lister.FromList()[0], last);
        Lister.GetMore(&shown);
        // GetMore appends its 25 entries to the 25 already shown, whereas GetList replaces the
        // list.
        ASSERT_EQ(shown.Count(), 50);
        for (int i = 1; i < 50; ++i) {
            // Strictly less, so an entry repeated where the pages meet, at i = 25, fails as surely
            // as one out of order.
            EXPECT_LT(shown[i - 1], shown[i]) << i;
        }
        EXPECT_TRUE(Lister.ErrorList().empty());
    }
}

TEST_F(RecordServer, AFullListingEndsWithoutMore) {
    Lister.SetListerOptions({loPackedResults});
    // More than the 150 matches, so a single page holds them all and More must be false.
    Lister.SetNumber("500");
    Lister.SetPartList(TTarqStringList{"ACME"});
    TTarqStringList shown;
    Lister.GetList(&shown);
    EXPECT_EQ(shown.Count(), 150);  // ACME with each of 15 kinds and 10 endings
    EXPECT_FALSE(Lister.More());
    // The text of PART is a plain beginning, never a pattern.
    Lister.SetPartList(TTarqStringList{"%"});
    // The list still holds the 150 names from before; a count of 0 shows that they were cleared as
    // well as that nothing matched.
    Lister.GetList(&shown);
    EXPECT_EQ(shown.Count(), 0);
}

TEST_F(RecordServer, UnpackedListingCarriesWriteIdentifiersAndIndexValues) {
    Lister.SetNumber("3");
    Lister.SetTarqIndex("C");
    Lister.SetFieldNumbers(TTarqStringList{".01", "1"});
    Lister.SetListerOptions({loReturnWriteIDs, loReturnIXValues});
    Lister.SetIdentifier("4");
    // With no display list to fill, the entries are read from Results and GetRecord instead.
    Lister.GetList(nullptr);
    ASSERT_EQ(Lister.Results().Count(), 3);
    // Results holds entry numbers here, and GetRecord looks a record up by that number, not by its
    // position.
    const auto first = Lister.GetRecord(Lister.Results()[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->TarqIXExternalValues()[0], "BEND");
    EXPECT_EQ(first->GetField("1")->TarqDBExternal(), "BEND");
    ASSERT_EQ(first->TarqWIDValues().Count(), 2);
    EXPECT_EQ(first->TarqWIDValues()[0], "BEND, OREGON");
    // A search with rfind from position 0 can match only at the start, so this is a prefix test
    // that leaves the last digits open.
    EXPECT_EQ(first->TarqWIDValues()[1].rfind("PHONE: (206) 555-", 0), 0u);
}

TEST_F(RecordServer, ListingASubfileNeedsItsParentEntry) {
    Lister.SetFileNumber(sim::kContactFile);
    Lister.SetIENS("5");
    Lister.GetList(nullptr);
    ASSERT_GE(Lister.Results().Count(), 1);
    // The entry's own number comes first and its parent's after it: contact 1 of vendor 5 is
    // "1,5,".
    EXPECT_EQ(Lister.GetRecord("1")->GetField(".01")->IENS(), "1,5,");
    Lister.SetIENS("999999");
    Lister.GetList(nullptr);
    EXPECT_EQ(ErrorNumbers(Lister), std::vector<std::string>{"601"});
    // The existing parent is put back first, so that the next error can come only from the screen
    // and not from the missing entry.
    Lister.SetIENS("5");
    Lister.SetScreen("D ^%ZTER");
    Lister.GetList(nullptr);
    EXPECT_EQ(ErrorNumbers(Lister), std::vector<std::string>{"8095"});
}

TEST_F(RecordServer, FinderFindsByTheBeginningOfTheNameAndSaysWhenThereAreMore) {
    Finder.SetValue("acme dental");
    TTarqStringList shown;
    Finder.GetFinderList(&shown);
    // One kind of vendor with its 10 endings, found although the value was typed in lower case.
    EXPECT_EQ(shown.Count(), 10);
    EXPECT_FALSE(Finder.More());
    Finder.SetNumber("4");
    Finder.GetFinderList(&shown);
    // Four of the ten matches fit the limit, so More has to report the rest.
    EXPECT_EQ(shown.Count(), 4);
    EXPECT_TRUE(Finder.More());
    Finder.SetNumber("*");
    Finder.SetValue("ACME DENTAL GROUP");
    Finder.SetFinderFlags({fnfXactMatch});
    Finder.GetFinderList(&shown);
    EXPECT_EQ(shown.Lines(), std::vector<std::string>{"ACME DENTAL GROUP"});
    // Ten names begin with this text but none equals it, and the exact match flag set above is
    // still in force.
    Finder.SetValue("ACME DENTAL");
    Finder.GetFinderList(&shown);
    EXPECT_EQ(shown.Count(), 0);
}

TEST_F(RecordServer, GetsReadsEveryFormOfAVendor) {
    Gets.SetIENS("5");
    Gets.SetFieldNumbers(TTarqStringList{".01", "2", "5", "7", "8", "9"});
    // Asks for the fields' help along with their data; the HelpList check below depends on it.
    Gets.SetGetsOptions({goDDHelp});
    Gets.GetData();
    EXPECT_TRUE(Gets.ErrorList().empty());
    EXPECT_EQ(Gets.GetField(".01")->TarqDBExternal(), "EVERGREEN MEDICAL SUPPLY");
    // The entry was set as "5" and comes back in the full form with its closing comma.
    EXPECT_EQ(Gets.GetField(".01")->IENS(), "5,");
    const auto state = Gets.GetField("2");
    EXPECT_EQ(state->TarqDBInternal().size(), 2u);
    EXPECT_NE(state->TarqDBExternal(), state->TarqDBInternal());
    // Compares two truth values, so it holds whatever status the vendor was seeded with and fails
    // only when one form says active and the other does not.
    EXPECT_EQ(Gets.GetField("5")->TarqDBExternal() == "ACTIVE",
              Gets.GetField("5")->TarqDBInternal() == "A");
    // The internal date is the year less 1700, then month and day: APR 05, 2021 is 321, 04 and 05,
    // or 3210405.
    EXPECT_EQ(Gets.GetField("7")->TarqDBInternal().size(), 7u);
    EXPECT_EQ(Gets.GetField("7")->TarqDBExternal().size(), 12u);  // "APR 05, 2021"
    EXPECT_NE(Gets.GetField("8")->TarqDBExternal().find("SERVICE"), std::string::npos);
    EXPECT_TRUE(Gets.GetField("9")->TarqWordProc());
    EXPECT_EQ(Gets.GetField("9")->TarqWPTextLines().Count(), 2);
    EXPECT_FALSE(Gets.HelpList().empty());

    Gets.SetIENS("999999");
    Gets.GetData();
    EXPECT_EQ(ErrorNumbers(Gets), std::vector<std::string>{"601"});
    // A failed read must not leave the previous vendor's values behind.
    EXPECT_EQ(Gets.Results().Count(), 0);
}

TEST_F(RecordServer, ValidatorAnswersInternalAndExternalFormsOrAnError) {
    struct Case {
        std::string Field, Typed, Internal, External;  // Internal "^": refused
    };
    // A state may be typed as the beginning of its name or as its abbreviation, in either case.
    // The date 2/30 is refused because no such day exists, and "AB" because a name needs at least
    // 3 characters. Empty text is valid for field 1 and stays empty in both forms, while "@" is
    // refused for the name field.
    const Case cases[] = {
        {"2", "ore", "OR", "OREGON"},
        {"2", "wa", "WA", "WASHINGTON"},
        {"2", "ZZ", "^", ""},
        {"6", "12.5", "12.5", "12.5"},
        {"6", "60", "^", ""},
        {"6", "1.234", "^", ""},
        {"7", "4/5/2021", "3210405", "APR 05, 2021"},
        {"7", "2/30/2021", "^", ""},
        {"8", "pharmacy", "2", "PHARMACY SERVICE"},
        {"8", "NO SUCH CENTER", "^", ""},
        {"1", "", "", ""},
        {".01", "@", "^", ""},
        {".01", "AB", "^", ""},
    };
    for (const Case& c : cases) {
        Validator.SetUp(sim::kVendorFile, "5,", c.Field, c.Typed);
        const bool valid = Validator.Validate();
        EXPECT_EQ(valid, c.Internal != "^") << c.Field << " " << c.Typed;
        // The first result is the internal form or the "^" of a refusal; the external form is
        // compared only for an accepted value.
        EXPECT_EQ(Validator.Results()[0], c.Internal) << c.Field << " " << c.Typed;
        if (valid) {
            EXPECT_EQ(Validator.Results()[1], c.External) << c.Typed;
            EXPECT_TRUE(Validator.ErrorList().empty());
        } else {
            // Fatal on a wrong size, because the next line dereferences the first error.
            ASSERT_EQ(Validator.ErrorList().size(), 1u) << c.Typed;
            const TTarqErrorObj& error = *Validator.ErrorList()[0];
            EXPECT_EQ(error.TarqField(), c.Field);
            EXPECT_EQ(error.IENS(), "5,");
            EXPECT_FALSE(error.ErrorText().Empty());
        }
    }
    Validator.SetUp(sim::kVendorFile, "999999,", "1", "X");
    EXPECT_FALSE(Validator.Validate());
    EXPECT_EQ(ErrorNumbers(Validator), std::vector<std::string>{"601"});
}

TEST_F(RecordServer, AFilingChangesTheRecordOrNothingAtAll) {
    TPlainControl city, state, discount;
    for (auto& [c, field, value] :
         std::vector<std::tuple<TPlainControl*, std::string, std::string>>{
             {&city, "1", "WALLA WALLA"}, {&state, "2", "WA"}, {&discount, "6", "7.5"}}) {
        c->SetTarqFile(sim::kVendorFile);
        c->SetTarqField(field);
        c->SetIENS("5");
        c->SetTarqCtrlInternal(value);
    }
    // Both controls go out in one Update, so one filing changes two fields of the same entry.
    Filer.AddChgdControl(&city);
    Filer.AddChgdControl(&state);
    EXPECT_TRUE(Filer.Update());
    EXPECT_EQ(Stored("5", "1"), "WALLA WALLA^WALLA WALLA");
    EXPECT_EQ(Stored("5", "2"), "WASHINGTON^WA");

    // One bad value keeps the good one from being filed too.
    city.SetTarqCtrlInternal("KENNEWICK");
    // The validator refuses 60 for this field, and 75 is higher still; KENNEWICK would be accepted
    // by itself.
    discount.SetTarqCtrlInternal("75");
    Filer.AddChgdControl(&city);
    Filer.AddChgdControl(&discount);
    EXPECT_FALSE(Filer.Update());
    EXPECT_EQ(ErrorNumbers(Filer), std::vector<std::string>{"701"});
    EXPECT_EQ(Stored("5", "1"), "WALLA WALLA^WALLA WALLA");

    // A record that is gone, and one another user holds.
    city.SetIENS("999999");
    // Only city is added again. The discount control still holds 75, yet no 701 is expected, so a
    // refused filing must not leave its changes waiting for the next Update.
    Filer.AddChgdControl(&city);
    EXPECT_FALSE(Filer.Update());
    EXPECT_EQ(ErrorNumbers(Filer), std::vector<std::string>{"601"});
    city.SetIENS(std::to_string(sim::kLockedVendor));
    Filer.SetFilerFlags({ffLock});
    Filer.AddChgdControl(&city);
    EXPECT_FALSE(Filer.Update());
    EXPECT_EQ(ErrorNumbers(Filer), std::vector<std::string>{"110"});
    // The first parameter of error 110 names the user who holds the record.
    EXPECT_EQ(Filer.ErrorList()[0]->Params()[0], "CLERK,PURCHASING");
}

TEST_F(RecordServer, ANewVendorGetsItsNumberOrIsRefusedWithoutItsRequiredFields) {
    TPlainControl name, status;
    name.SetTarqFile(sim::kVendorFile);
    name.SetTarqField(".01");
    // "+1" stands for an entry that has no number yet. Both controls carry the same mark, so their
    // values go into one new vendor.
    name.SetIENS("+1");
    name.SetTarqCtrlInternal("ZEPHYR MEDICAL SUPPLY");
    status.SetTarqFile(sim::kVendorFile);
    status.SetTarqField("5");
    status.SetIENS("+1");
    status.SetTarqCtrlInternal("A");
    // The name is sent without the status, and that missing field is what brings error 311.
    Filer.AddChgdControl(&name);
    EXPECT_FALSE(Filer.Update());
    EXPECT_EQ(ErrorNumbers(Filer), std::vector<std::string>{"311"});
    // Looks for the refused vendor to make sure that no half-filled entry was left.
    Finder.SetValue("ZEPHYR");
    Finder.GetFinderList(nullptr);
    EXPECT_EQ(Finder.Results().Count(), 0);

    Filer.AddChgdControl(&name);
    Filer.AddChgdControl(&status);
    EXPECT_TRUE(Filer.Update());
    // After the filing, FindIen turns the "+1" mark into the number the server gave, here the one
    // after the last demo vendor.
    const std::string ien = Filer.FindIen("+1");
    EXPECT_EQ(ien, std::to_string(sim::kDemoVendors + 1));
    EXPECT_EQ(Stored(ien, ".01"), "ZEPHYR MEDICAL SUPPLY^ZEPHYR MEDICAL SUPPLY");
    // Finder still holds "ZEPHYR" from the search above; exactly one match shows that the refused
    // attempt added nothing.
    Finder.GetFinderList(nullptr);
    EXPECT_EQ(Finder.Results().Lines(), std::vector<std::string>{ien});

    // An entry number asked for, and one that is taken.
    Filer.AddChgdControl(&name);
    Filer.AddChgdControl(&status);
    Filer.AddIEN("+1", "9000");
    EXPECT_TRUE(Filer.Update());
    EXPECT_EQ(Filer.FindIen("+1"), "9000");
    // The name was already filed twice with success, so 740 answers the taken number 9000 and not
    // the repeated name.
    Filer.AddChgdControl(&name);
    Filer.AddChgdControl(&status);
    Filer.AddIEN("+1", "9000");
    EXPECT_FALSE(Filer.Update());
    EXPECT_EQ(ErrorNumbers(Filer), std::vector<std::string>{"740"});
}

TEST_F(RecordServer, AnAddFilesOnlyNewEntriesAndAnEditOnlyExistingOnes) {
    struct Case {
        std::string Mode, Value, Error;
    };
    // Each value gives file, field, entry and new text, parted by "^". ADD to the existing entry 5
    // is 740; a number that does not exist is 601 in either mode, and so is EDIT with a "+1" mark.
    const Case cases[] = {
        {"ADD", "440^1^5,^BEND", "740"},
        {"ADD", "440^1^999999,^BEND", "601"},
        {"EDIT", "440^1^+1,^BEND", "601"},
        {"EDIT", "440^1^999999,^BEND", "601"},
    };
    const std::string before = Stored("5", "1");
    for (const Case& c : cases) {
        // The call is made by hand so that any mode can be paired with any entry; Filer serves
        // only to read the errors out of the reply.
        Broker.SetRemoteProcedure("WZD FILER");
        Broker.Param()[0].SetPType(TParamType::literal);
        Broker.Param()[0].SetValue(c.Mode);
        Broker.Param()[1].SetPType(TParamType::list);
        Broker.Param()[1].Mult()["1"] = c.Value;
        Broker.Param()[2].SetPType(TParamType::literal);
        Broker.Param()[2].SetValue("K");
        Broker.Call();
        // Drops the errors of the previous case, so that a single number is left to compare.
        Filer.ClearErrors();
        Filer.ParseHelpErrors(Broker);
        EXPECT_EQ(ErrorNumbers(Filer), std::vector<std::string>{c.Error})
            << c.Mode << " " << c.Value;
    }
    EXPECT_EQ(Stored("5", "1"), before);
    // Counts the entries in the simulator's own database, which would show a vendor added by a
    // call that also reported an error.
    sim::RecordStore store(Sim->Database());
    EXPECT_EQ(store.EntryCount(sim::kVendorFile), sim::kDemoVendors);
}

TEST_F(RecordServer, AnEntryFiledWithTheLockIsHeldFromOtherConnections) {
    TCarrowin otherBroker;
    // The same demo user signs on a second time, so the refusals below show that a lock belongs to
    // a connection and not to a user.
    test::SignOnAsDemoUser(otherBroker, Sim.Port());
    TTarqFiler other;
    other.SetCarrowin(&otherBroker);
    other.SetFilerFlags({ffLock});
    Filer.SetFilerFlags({ffLock});
    TPlainControl city, otherCity;
    for (TPlainControl* c : {&city, &otherCity}) {
        c->SetTarqFile(sim::kVendorFile);
        c->SetTarqField("1");
        c->SetIENS("5");
    }
    // The lock outlasts the filing that took it, which is why the next filing from the other
    // connection is refused.
    ASSERT_TRUE(File(Filer, city, "BEND"));
    EXPECT_FALSE(File(other, otherCity, "SALEM"));
    EXPECT_EQ(ErrorNumbers(other), std::vector<std::string>{"110"});
    ASSERT_EQ(other.ErrorList()[0]->Params().Count(), 1);
    EXPECT_FALSE(other.ErrorList()[0]->Params()[0].empty());
    // Without the lock flag the other connection is refused all the same.
    other.SetFilerFlags({});
    EXPECT_FALSE(File(other, otherCity, "SALEM"));
    other.SetFilerFlags({ffLock});
    // The holder files on; a filing of its own without the flag lets go.
    EXPECT_TRUE(File(Filer, city, "BEND"));
    Filer.SetFilerFlags({});
    EXPECT_TRUE(File(Filer, city, "BEND"));
    ASSERT_TRUE(File(other, otherCity, "SALEM"));
    EXPECT_EQ(Stored("5", "1"), "SALEM^SALEM");

    // The other connection holds it now, until five minutes have passed.
    Filer.SetFilerFlags({ffLock});
    // The other connection took the lock at 1,000,000 ms. At 1,299,999 it still holds; one more
    // millisecond makes the full 300,000 and frees the entry. The refused try in between must not
    // extend it.
    LockClock += 5 * 60'000 - 1;
    EXPECT_FALSE(File(Filer, city, "BEND"));
    LockClock += 1;
    ASSERT_TRUE(File(Filer, city, "BEND"));

    // And until the holder disconnects (the server notices soon after).
    EXPECT_FALSE(File(other, otherCity, "SALEM"));
    Broker.SetConnected(false);
    bool filed = false;
    // The server handles the disconnect in its own time, so the filing is tried up to 250 times
    // with 20 ms between, about five seconds of waiting. LockClock stands still meanwhile, so the
    // lock cannot simply have run out.
    for (int i = 0; i < 250 && !filed; ++i) {
        filed = File(other, otherCity, "SALEM");
        if (!filed) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    EXPECT_TRUE(filed);
}

TEST_F(RecordServer, AfterANewVendorAnEditOfALockedVendorIsStillRefused) {
    Filer.SetFilerFlags({ffLock});
    TPlainControl name, status, city;
    for (auto& [c, field, iens, value] :
         std::vector<std::tuple<TPlainControl*, std::string, std::string, std::string>>{
             {&name, ".01", "+1", "ZEPHYR MEDICAL SUPPLY"},
             {&status, "5", "+1", "A"},
             {&city, "1", std::to_string(sim::kLockedVendor), "BEND"}}) {
        c->SetTarqFile(sim::kVendorFile);
        c->SetTarqField(field);
        c->SetIENS(iens);
        c->SetTarqCtrlInternal(value);
    }
    // The first filing creates an entry through the same Filer, so anything it kept about "+1"
    // could affect the edit that follows.
    Filer.AddChgdControl(&name);
    Filer.AddChgdControl(&status);
    ASSERT_TRUE(Filer.Update());
    // Read from the server beforehand, since the locked vendor's seeded city is not known here.
    const std::string before = Stored(std::to_string(sim::kLockedVendor), "1");
    Filer.AddChgdControl(&city);
    EXPECT_FALSE(Filer.Update());
    EXPECT_EQ(ErrorNumbers(Filer), std::vector<std::string>{"110"});
    EXPECT_EQ(Stored(std::to_string(sim::kLockedVendor), "1"), before);
}

TEST_F(RecordServer, HelpComesShortOrLong) {
    Help.SetFileNumber(sim::kVendorFile);
    Help.SetFieldNumber(".01");
    auto shortHelp = Help.GetHelp();
    ASSERT_TRUE(shortHelp);
    EXPECT_EQ(shortHelp->HelpText().Lines(),
              std::vector<std::string>{"Answer with the vendor's name, 3 to 30 characters."});
    Help.SetHelpFlags("??");
    auto longHelp = Help.GetHelp();
    ASSERT_TRUE(longHelp);
    EXPECT_EQ(longHelp->HelpText().Count(), 2);
    // The long help flag is still set; a field that does not exist gives a null pointer and not an
    // empty help object.
    Help.SetFieldNumber("77");
    EXPECT_EQ(Help.GetHelp(), nullptr);
}

}  // namespace
}  // namespace kestrine

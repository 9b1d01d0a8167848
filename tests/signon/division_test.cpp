/*
 * Checks how a sign-on settles on a division, first the plain text functions and then the whole
 * path against the simulated server. The reply to YQS DIVISION GET starts with a count, followed
 * by one line for each division with name, number and default flag as pieces two to four. A test
 * puts that reply and the user's answer in place before it runs the code, then looks at the
 * windows shown and at the number sent with YQS DIVISION SET. The count and the chosen line are
 * also kept in DivisionState, which later calls can use.
 */
#include "signon/division.h"

#include <gtest/gtest.h>

#include "broker/carrowin.h"
#include "tests/signon/sign_on_fixture.h"

namespace kestrine::test {
namespace {

// The third piece goes into the parentheses and the second follows it, so "1^WEST^123^1" gives
// "(123) WEST". A missing number leaves the parentheses empty.
TEST(DivisionText, DisplayAndIdentifier) {
    EXPECT_EQ(DivisionDisplayText("1^WEST^123^1"), "(123) WEST");
    EXPECT_EQ(DivisionDisplayText("1^WEST"), "() WEST");
    // The identifier runs from the first opening parenthesis to the next closing one, so "(12)(3)
    // X" gives 12. Without a closing one it runs to the end of the text; without an opening one it
    // is empty.
    const std::pair<std::string, std::string> identifiers[] = {
        {"(123) WEST", "123"}, {"(12)(3) X", "12"}, {"no parens", ""}, {"(open", "open"}};
    for (const auto& [text, identifier] : identifiers) {
        EXPECT_EQ(DivisionIdentifier(text), identifier) << text;
    }
}

// The lines do not come out in the order of their numbers: 10 stands before 5. East and north both
// carry the default flag, and north, the later of the two, wins.
TEST(DivisionText, ChoiceIsSortedWithTheLastDefault) {
    const std::vector<std::string> reply = {"3", "x^west^9^0", "x^East^10^1", "x^north^5^1"};
    const TDivisionChoice choice = DivisionChoice(reply, 3);
    EXPECT_EQ(choice.Lines, (std::vector<std::string>{"(10) East", "(5) north", "(9) west"}));
    EXPECT_EQ(choice.Default, "(5) north");
    EXPECT_EQ(DivisionChoice({"2", "x^A^1^0", "x^b^2^0"}, 2).Default, "");
    // The reply has three divisions, so a count of 4 asks for more than there is and throws; a
    // shorter list is not returned.
    EXPECT_THROW(DivisionChoice(reply, 4), EGeneralError);
}

class DivisionTest : public SignOnTest {};

TEST_F(DivisionTest, TwoDivisionsAfterCodesAskTheUser) {
    Reply("YQS DIVISION GET", {"2", "x^WEST^123^0", "x^EAST^7^1"});
    Ui.DivisionAnswer = "(123) WEST";
    TCarrowin& broker = NewBroker();
    broker.SetAccessVerifyCodes("ACC1;VER1!");
    // The whole sign-on, division window included, runs inside this call, so the reply and the
    // answer have to be set before it.
    broker.SetConnected(true);

    ASSERT_TRUE(broker.Connected());
    EXPECT_EQ(Ui.DivisionWindowsShown, 1);
    EXPECT_EQ(Ui.DivisionLines, (std::vector<std::string>{"(123) WEST", "(7) EAST"}));
    EXPECT_EQ(Ui.DivisionDefault, "(7) EAST");
    // The user's choice counts, not the server's default, which was 7.
    EXPECT_EQ(Requests("YQS DIVISION SET").at(0).Params.at(0).Value, "123");
    EXPECT_TRUE(broker.LogIn().MultiDivision());
    // The count line is kept in the list: one line for it and two for the divisions.
    EXPECT_EQ(broker.LogIn().DivList().size(), 3u);
    EXPECT_EQ(DivisionState().Count, 2);
    EXPECT_EQ(DivisionState().Chosen, "(123) WEST");
    // The user information of the after-sign-on step comes later and names its own division.
    EXPECT_EQ(broker.User().Division(), "500");
}

TEST_F(DivisionTest, NoDivisionCountSignsOnWithoutAWindow) {
    TCarrowin& broker = NewBroker();
    broker.SetAccessVerifyCodes("ACC1;VER1!");
    broker.SetConnected(true);
    EXPECT_TRUE(broker.Connected());
    EXPECT_EQ(Ui.DivisionWindowsShown, 0);
    EXPECT_TRUE(Requests("YQS DIVISION SET").empty());
}

// A result of true means only that the user chose a division. Whether the server took it shows in
// the user's division, which stays "old" on a refusal, and in the error text.
TEST_F(DivisionTest, ChosenDivisionAndTheServersAnswer) {
    Reply("YQS DIVISION GET", {"2", "x^WEST^123^0", "x^EAST^7^1"});
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted);
        Reply("YQS DIVISION SET", {accepted ? "1" : "0"});
        TCarrowin& broker = ConnectedBroker();
        broker.User().SetDivision("old");
        Ui.DivisionAnswer = "(123) WEST";
        std::vector<std::string> list;
        EXPECT_TRUE(SelectDivisionFromList(list, broker));
        EXPECT_EQ(list.size(), 3u);  // fetched into the empty list
        EXPECT_EQ(broker.User().Division(), accepted ? "123" : "old");
        EXPECT_EQ(broker.LogIn().ErrorText(), accepted ? "" : "Invalid Division");

        // Put back, because an accepted choice above has already changed it to 123.
        broker.User().SetDivision("old");
        EXPECT_TRUE(ChooseDivision(broker));
        EXPECT_EQ(broker.User().Division(), accepted ? "123" : "old");
    }
}

// Runs both functions for each kind of count. With 2 and no answer each shows a window and fails,
// which makes two windows. With 0 there is nothing to choose, so both succeed without a window,
// and with -1 both fail without one. Only SelectDivisionFromList leaves an error text when it
// fails.
TEST_F(DivisionTest, NoChoiceMadeByCount) {
    struct Case {
        std::vector<std::string> Reply;
        bool ChooseResult;
        bool SelectResult;
        int Windows;
    };
    const Case cases[] = {
        {{"2", "x^WEST^123^0", "x^EAST^7^1"}, false, false, 2},  // cancelled
        {{"0"}, true, true, 0},
        {{"-1"}, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Reply[0]);
        Reply("YQS DIVISION GET", c.Reply);
        // An answer without a value is what a cancelled window returns.
        Ui.DivisionAnswer.reset();
        Ui.DivisionWindowsShown = 0;
        TCarrowin& broker = ConnectedBroker();
        EXPECT_EQ(ChooseDivision(broker), c.ChooseResult);
        EXPECT_EQ(broker.LogIn().ErrorText(), "");
        std::vector<std::string> list;
        EXPECT_EQ(SelectDivisionFromList(list, broker), c.SelectResult);
        EXPECT_EQ(broker.LogIn().ErrorText(), c.SelectResult ? "" : "Invalid Division");
        EXPECT_EQ(Ui.DivisionWindowsShown, c.Windows);
        EXPECT_TRUE(Requests("YQS DIVISION SET").empty());
    }
}

TEST_F(DivisionTest, GivenListUsesTheLatestCount) {
    Reply("YQS DIVISION GET", {"2", "x^WEST^123^0", "x^EAST^7^1"});
    TCarrowin& broker = ConnectedBroker();
    ASSERT_TRUE(CheckMultiDivision(broker));
    // Cleared after CheckMultiDivision has fetched the list and its count, so the empty GET check
    // below proves that a list passed in filled is not fetched again.
    Sim->ClearRequests();
    Ui.DivisionAnswer = "(7) EAST";
    EXPECT_TRUE(SelectDivisionFromList(broker.LogIn().DivList(), broker));
    EXPECT_TRUE(Requests("YQS DIVISION GET").empty());
    EXPECT_EQ(Requests("YQS DIVISION SET").at(0).Params.at(0).Value, "7");
}

TEST_F(DivisionTest, CountThatIsNoNumber) {
    Reply("YQS DIVISION GET", {"two"});
    TCarrowin& broker = ConnectedBroker();
    // The conversion error passes through ChooseDivision to its caller.
    EXPECT_THROW(ChooseDivision(broker), EConvertError);

    // Inside the sign-on without a window it only fails that attempt.
    broker.LogIn().SetAccessCode("ACC1");
    broker.LogIn().SetVerifyCode("VER1!");
    broker.LogIn().SetMode(lmAVCodes);
    EXPECT_FALSE(SilentSignOn(broker));
}

// In this mode the division has to be given beforehand, since no window is shown. With 7 it is
// sent to the server; with an empty one the sign-on fails before any SET call and says why.
TEST_F(DivisionTest, SilentSignOnWithoutPromptUsesTheGivenDivision) {
    Reply("YQS DIVISION GET", {"2", "x^WEST^123^0", "x^EAST^7^1"});
    for (const std::string division : {"7", ""}) {
        SCOPED_TRACE(division);
        Sim->ClearRequests();
        TCarrowin& broker = ConnectedBroker();
        broker.LogIn().SetMode(lmAppHandle);
        broker.LogIn().SetLogInHandle("HANDLE-1");
        broker.LogIn().SetDivision(division);
        EXPECT_EQ(SilentSignOn(broker), !division.empty());
        if (division.empty()) {
            EXPECT_EQ(broker.LogIn().ErrorText(), "No Division Selected");
            EXPECT_TRUE(Requests("YQS DIVISION SET").empty());
        } else {
            EXPECT_EQ(Requests("YQS DIVISION SET").at(0).Params.at(0).Value, "7");
        }
        EXPECT_EQ(Ui.DivisionWindowsShown, 0);
    }
}

}  // namespace
}  // namespace kestrine::test

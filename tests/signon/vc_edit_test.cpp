/*
 * Plays a user at the verify code window and checks what the change logic does in answer. Each
 * test's Ui.VCScript types into a scripted window and presses its buttons through
 * TVCEditWindowActions, while a TVCEdit checks the codes and calls the simulated server. The
 * script runs inside ChangeVC or ChangeVCKnowOldVC, so it and the server's replies must be set
 * before either is called. Results are read from the window's fields, the messages shown and the
 * YQS CVC requests that the server received.
 */
#include "signon/vc_edit.h"

#include <gtest/gtest.h>

#include "broker/carrowin.h"
#include "broker/cipher.h"
#include "broker/pieces.h"
#include "tests/signon/sign_on_fixture.h"

namespace kestrine::test {
namespace {

using VCWindow = TScriptedSignonUserInterface::TScriptedVCEditWindow;

// Common opening of the refusal, mismatch and cancel messages; the tests append the reason, which
// ends in a carriage return too.
const std::string kNotChanged = "Your VERIFY code was not changed.\r";

class VCEditTest : public SignOnTest {
  protected:
    // Members are initialized in the order of their declaration, so Broker has to stay above
    // Change, which takes its address.
    VCEditTest() : Broker(ConnectedBroker()), Change(&Broker) {}
    TCarrowin& Broker;
    TVCEdit Change;
};

// The limit lies between the two cases: SEVEN77 has 7 characters and leaves the old-code field
// open and empty, EIGHT888 has 8 and is filled in and locked.
TEST_F(VCEditTest, KnownOldCodeIsLockedFromEightCharacters) {
    const std::pair<std::string, bool> cases[] = {{"SEVEN77", false}, {"EIGHT888", true}};
    for (const auto& [code, locked] : cases) {
        SCOPED_TRACE(code);
        Change.ChangeVCKnowOldVC(code);
        EXPECT_EQ(Ui.LastVCLocked, locked);
        EXPECT_EQ(Ui.LastVCOld, locked ? code : "");
        EXPECT_FALSE(Change.OldVCSet());
    }
}

TEST_F(VCEditTest, ChangeSendsThreeEncipheredUpperCaseCodes) {
    Ui.VCScript = [](VCWindow& w, TVCEditWindowActions& actions) {
        w.TypeOld(actions, "oldcode1");
        w.TypeNew(actions, "newcode2");
        // Old and new code alone do not make OK the default button; it becomes that once the
        // confirmation is typed.
        EXPECT_FALSE(w.OkDefault);
        // Typed in another letter case than the new code, yet it matches, since both end up as
        // NEWCODE2.
        w.TypeConfirm(actions, "NewCode2");
        EXPECT_TRUE(w.OkDefault);
        actions.btnOKClick();
    };
    EXPECT_TRUE(Change.ChangeVC());
    // One parameter carries all three codes as pieces divided by "^": old, new, confirmation. Each
    // is enciphered by itself, so each piece is decoded alone.
    const std::string sent = Requests("YQS CVC").at(0).Params.at(0).Value;
    EXPECT_EQ(CipherDecode(GetPiece(sent, "^", 1)), "OLDCODE1");
    EXPECT_EQ(CipherDecode(GetPiece(sent, "^", 2)), "NEWCODE2");
    EXPECT_EQ(CipherDecode(GetPiece(sent, "^", 3)), "NEWCODE2");
    EXPECT_EQ(sent.find("NEWCODE2"), std::string::npos);
    EXPECT_EQ(Ui.MessageTexts(), std::vector<std::string>{"Your VERIFY CODE has been changed"});
}

TEST_F(VCEditTest, ConfirmationMismatchesAreCounted) {
    Ui.VCScript = [&](VCWindow& w, TVCEditWindowActions& actions) {
        w.TypeNew(actions, "NEWCODE2");
        // The first three mismatches clear only the confirmation and return the focus there, so
        // the user need not type the new code again.
        for (int attempt = 1; attempt <= 3; ++attempt) {
            w.TypeConfirm(actions, "NEWCODE9");
            actions.btnOKClick();
            EXPECT_EQ(Change.ConfirmFailCnt(), attempt);
            EXPECT_EQ(w.New, "NEWCODE2");
            EXPECT_EQ(w.Confirm, "");
            EXPECT_EQ(w.Focus, "confirm");
        }
        // The fourth mismatch gives up on the new code too: both fields are emptied and the focus
        // goes back to the new one.
        w.TypeConfirm(actions, "NEWCODE9");
        actions.btnOKClick();
        EXPECT_EQ(w.New, "");
        EXPECT_EQ(w.Confirm, "");
        EXPECT_EQ(w.Focus, "new");

        // Leaving the new-code field after typing starts the count again; leaving it
        // untouched does not.
        w.TypeNew(actions, "NEWCODE3");
        actions.edtNewVCExit();
        EXPECT_EQ(Change.ConfirmFailCnt(), 0);
        w.TypeConfirm(actions, "NEWCODE9");
        actions.btnOKClick();
        EXPECT_EQ(Change.ConfirmFailCnt(), 1);
        // Nothing was typed in the new-code field since it was last left, so the count stays at 1.
        actions.edtNewVCExit();
        EXPECT_EQ(Change.ConfirmFailCnt(), 1);
    };
    Change.ChangeVCKnowOldVC("OLDCODE1");
    const std::string again = kNotChanged + "The confirmation code does not match.  Try again.\r";
    const std::string last = kNotChanged + "The confirmation code does not match.\r";
    // Five mismatches give five messages. The fourth lacks "Try again.", and the fifth has it once
    // more because the count had started over.
    EXPECT_EQ(Ui.MessageTexts(), (std::vector<std::string>{again, again, again, last, again}));
    // A mismatch is settled in the window; the server is not asked.
    EXPECT_TRUE(Requests("YQS CVC").empty());
}

TEST_F(VCEditTest, RefusalsKeepTheWindowOpen) {
    // The server refuses with "1" in the first line, and the second line becomes the reason shown
    // to the user.
    Reply("YQS CVC", {"1", "That code was used before."});
    Ui.VCScript = [](VCWindow& w, TVCEditWindowActions& actions) {
        w.TypeNew(actions, "OLDCODE1");
        w.TypeConfirm(actions, "OLDCODE1");
        actions.btnOKClick();
        EXPECT_EQ(w.New, "");
        EXPECT_EQ(w.Confirm, "");
        EXPECT_EQ(w.Focus, "new");
        // mrNone means that the window has no result yet and so stays open for another try.
        EXPECT_EQ(w.Result, mrNone);

        w.TypeNew(actions, "NEWCODE2");
        w.TypeConfirm(actions, "NEWCODE2");
        actions.btnOKClick();
        EXPECT_EQ(w.New, "");
        EXPECT_EQ(w.Result, mrNone);
    };
    EXPECT_FALSE(Change.ChangeVCKnowOldVC("OLDCODE1"));  // then closed by its title bar
    EXPECT_EQ(Ui.MessageTexts(), (std::vector<std::string>{
                                     kNotChanged + "The new code is the same as the current one.\r",
                                     kNotChanged + "That code was used before.\r"}));
    // Two refusals but one request: a new code equal to the old one is turned down before anything
    // is sent.
    EXPECT_EQ(Requests("YQS CVC").size(), 1u);
}

TEST_F(VCEditTest, CancelReportsSuccess) {
    Ui.VCScript = [](VCWindow& w, TVCEditWindowActions& actions) {
        w.TypeOld(actions, "oldcode1");
        actions.btnCancelClick();
        EXPECT_EQ(w.Old, "OLDCODE1");
    };
    // True is returned for a cancel as well as for a change, so the result alone does not tell a
    // caller that the code is new. Closing by the title bar gave false above.
    EXPECT_TRUE(Change.ChangeVC());
    EXPECT_EQ(Ui.MessageTexts(),
              std::vector<std::string>{kNotChanged + "You chose to cancel the change.\r"});
}

TEST_F(VCEditTest, HelpIsFetchedOnce) {
    for (const std::string known : {"", "OLDCODE1"}) {
        SCOPED_TRACE(known);
        Sim->ClearRequests();
        Ui.Messages.clear();
        // The help text is kept in the object, so each pass needs a new one; the first pass's text
        // would otherwise be there already.
        TVCEdit change(&Broker);
        Ui.VCScript = [](VCWindow&, TVCEditWindowActions& actions) {
            actions.btnHelpClick();
            actions.btnHelpClick();
        };
        if (known.empty()) {
            change.ChangeVC();
        } else {
            change.ChangeVCKnowOldVC(known);
        }
        EXPECT_EQ(Requests("YQS AV HELP").size(), 1u);
        // The line about the current code comes first only when the user still has to type that
        // code, as in the pass with an empty known code.
        const std::string help = std::string(known.empty() ? "Enter your current verify code "
                                                             "first.\r\n"
                                                           : "") +
                                 "Enter a new verify code and then confirm it.\r\r" +
                                 "Codes are 8 to 20 characters.";
        EXPECT_EQ(Ui.MessageTexts(), (std::vector<std::string>{help, help}));
        EXPECT_EQ(change.Help(), help);
    }
}

TEST_F(VCEditTest, ServerErrorInTheWindowIsShownAndTheWindowStays) {
    // Here the call itself fails, unlike a refusal, which is an ordinary reply. The text goes to
    // an error box and not among the messages.
    ReplySecurity("YQS CVC", "Server busy");
    Ui.VCScript = [](VCWindow& w, TVCEditWindowActions& actions) {
        w.TypeNew(actions, "NEWCODE2");
        w.TypeConfirm(actions, "NEWCODE2");
        actions.btnOKClick();
        EXPECT_EQ(w.Result, mrNone);
        // The window is still open after the error, so the script has to end it; the true result
        // below comes from this cancel.
        actions.btnCancelClick();
    };
    EXPECT_TRUE(Change.ChangeVCKnowOldVC("OLDCODE1"));
    EXPECT_EQ(Ui.ErrorBoxes, std::vector<std::string>{"Server busy"});
}

}  // namespace
}  // namespace kestrine::test

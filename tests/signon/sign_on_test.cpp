/*
 * Runs the sign-on against a simulated server, both as a whole, by connecting a broker, and step
 * by step on a broker connected without it. The path goes from the setup call through an attempt
 * without a window (given codes, a token or a shared handle), then the window if that fails, to
 * division and user information. Replies are registered per procedure and stay until replaced, so
 * they must be set before the connect. Requests are recorded for the whole test, and loops that
 * look at the first one clear them or use ConnectedBroker, which does. The last tests cover small
 * text rules, errors that must pass through, and the debug log.
 */
#include "signon/sign_on.h"

#include <gtest/gtest.h>

#include "broker/carrowin.h"
#include "broker/cipher.h"
#include "signon/signon_window_logic.h"
#include "signon/windows_user_sid.h"
#include "tests/signon/sign_on_fixture.h"

namespace kestrine::test {
namespace {

// The fixed opening of the broker's error when a sign-on fails; tests add a line break and the
// reason to it.
const std::string kSignOnFailed =
    "Error encountered.\r\nFunction was: \r\nError was: Sign-on was not completed.";

using Window = TScriptedSignonUserInterface::TScriptedSignonWindow;

// ---- sign-on without a window ----------------------------------------------------------------

TEST_F(SignOnTest, ApplicationCodesSignOnSilentlyAndKeepTheCallersState) {
    TCarrowin& broker = NewBroker();
    broker.SetAccessVerifyCodes("ACC1;VER1!");
    // The settings from here to SetResults belong to the application. The sign-on makes its calls
    // on the same broker, so it has to put them back; the earlier results are the exception and
    // end up empty.
    broker.SetClearParameters(false);
    broker.SetClearResults(false);
    broker.SetRemoteProcedure("KWYHL LIST");
    broker.SetRpcVersion("3");
    broker.Param()[0].SetPType(TParamType::literal);
    broker.Param()[0].SetValue("mine");
    broker.SetResults({"earlier"});

    broker.SetConnected(true);

    ASSERT_TRUE(broker.Connected());
    // The order matters as much as the set: setup comes before the codes, and user information
    // before the context is created. No "YQS DIVISION SET" appears, because the division reply is
    // "0".
    EXPECT_EQ(Procedures(), (std::vector<std::string>{
                                "TCPConnect", "YQS SIGNON SETUP", "YQS AV CODE", "YQS DIVISION GET",
                                "YQS GET USER INFO", "ZNV GET BROKER INFO", "ZNV CREATE CONTEXT"}));
    const sim::SimRequest setup = Requests("YQS SIGNON SETUP").at(0);
    ASSERT_EQ(setup.Params.size(), 2u);
    EXPECT_EQ(setup.Params[0].Value, "");
    EXPECT_EQ(setup.Params[1].Value, "1");
    // Both codes travel as one enciphered string with a semicolon between them.
    EXPECT_EQ(Deciphered("YQS AV CODE", 0), "ACC1;VER1!");

    EXPECT_EQ(broker.LogIn().AccessCode(), "ACC1");
    EXPECT_EQ(broker.LogIn().Mode(), lmAVCodes);
    EXPECT_EQ(broker.LogIn().DUZ(), "42");
    EXPECT_TRUE(broker.LogIn().PromptDivision());
    EXPECT_FALSE(broker.LogIn().MultiDivision());
    EXPECT_EQ(broker.User().Name(), "SMITH,JANE");
    EXPECT_EQ(broker.User().Mpix(), "M1");
    EXPECT_EQ(broker.IPprotocol(), 4);
    EXPECT_EQ(Ui.SignonWindowsShown, 0);
    EXPECT_TRUE(Ui.Messages.empty());

    EXPECT_FALSE(broker.ClearParameters());
    EXPECT_FALSE(broker.ClearResults());
    EXPECT_EQ(broker.RemoteProcedure(), "KWYHL LIST");
    EXPECT_EQ(broker.RpcVersion(), "3");
    EXPECT_EQ(broker.Param()[0].Value(), "mine");
    EXPECT_TRUE(broker.TrevanLogIn());
    EXPECT_TRUE(broker.Results().empty());
}

TEST_F(SignOnTest, KeepAliveIntervalFromBrokerInfo) {
    // The interval is 450 times the number replied: 15 gives 6750 and 300 gives 135000. A number
    // under 15, such as 14, or no line at all gives 81000, the same as for 180.
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"14"}, 81000}, {{"15"}, 6750}, {{"180"}, 81000}, {{"300"}, 135000}, {{}, 81000}};
    for (const auto& [reply, interval] : cases) {
        SCOPED_TRACE(reply.empty() ? "no line" : reply[0]);
        Reply("ZNV GET BROKER INFO", reply);
        TCarrowin& broker = NewBroker();
        broker.SetAccessVerifyCodes("ACC1;VER1!");
        broker.SetConnected(true);
        EXPECT_EQ(broker.PulseTimer().Interval(), interval);
    }
}

TEST_F(SignOnTest, BrokerInfoFailureIsShownAndSigningOnGoesOn) {
    // The step fails on the server's side, but it comes after the user is validated, so the
    // failure costs a message and not the connection.
    ReplySecurity("ZNV GET BROKER INFO", "No broker information here");
    TCarrowin& broker = NewBroker();
    broker.SetAccessVerifyCodes("ACC1;VER1!");
    broker.SetConnected(true);
    EXPECT_TRUE(broker.Connected());
    EXPECT_EQ(Ui.MessageTexts(),
              std::vector<std::string>{"A problem was encountered getting Broker information.  "
                                       "No broker information here"});
}

TEST_F(SignOnTest, SetupReplyGivesDomainOnlyWithMoreThanSevenLines) {
    struct Case {
        std::vector<std::string> Lines;
        std::string Domain;
        bool Production;
    };
    const Case cases[] = {
        {{"S", "V", "U", "", "", "0", "ORVANE.EXAMPLE"}, "", false},
        {{"S", "V", "U", "", "", "0", "ORVANE.EXAMPLE", "1"}, "ORVANE.EXAMPLE", true},
        {{"S", "V", "U", "", "", "0", "ORVANE.EXAMPLE", "0"}, "ORVANE.EXAMPLE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Lines.size());
        Reply("YQS SIGNON SETUP", c.Lines);
        TCarrowin& broker = ConnectedBroker();
        // Old values show that a short reply empties the domain and resets the flag, rather than
        // leaving them alone.
        broker.LogIn().SetDomainName("stale");
        broker.LogIn().SetIsProductionAccount(true);
        // The codes go straight into the log-in data, because SilentSignOn is called here without
        // the connect that would split them.
        broker.LogIn().SetAccessCode("ACC1");
        broker.LogIn().SetVerifyCode("VER1!");
        EXPECT_TRUE(SilentSignOn(broker));
        EXPECT_EQ(broker.LogIn().DomainName(), c.Domain);
        EXPECT_EQ(broker.LogIn().IsProductionAccount(), c.Production);

        // The window's preparation reads the same lines.
        broker.LogIn().SetDomainName("stale");
        broker.LogIn().SetIsProductionAccount(true);
        Window window(Ui);
        TSignonWindowLogic logic(broker, window);
        EXPECT_TRUE(logic.PrepareSignonWindow());
        EXPECT_EQ(broker.LogIn().DomainName(), c.Domain);
        EXPECT_EQ(broker.LogIn().IsProductionAccount(), c.Production);
    }
}

TEST_F(SignOnTest, SetupLine5SignsOnSilentlyButStopsTheWindow) {
    Reply("YQS SIGNON SETUP", {"S", "V", "U", "", "", "1"});
    TCarrowin& silent = NewBroker();
    silent.SetAccessVerifyCodes("ACC1;VER1!");
    silent.SetConnected(true);
    EXPECT_TRUE(silent.Connected());
    EXPECT_TRUE(Requests("YQS AV CODE").empty());

    TCarrowin& windowed = NewBroker();
    // The script would sign on if a window came up, so the count of 0 shows that the sign-on
    // stopped before it.
    Ui.SignonScript = [](Window&, TSignonWindowActions& actions) { actions.btnOkClick(); };
    EXPECT_THROW(windowed.SetConnected(true), EBrokerError);
    EXPECT_EQ(Ui.SignonWindowsShown, 0);
}

TEST_F(SignOnTest, ValidationSuccessByLine0) {
    struct Case {
        const char* Mode;
        std::string Line0;
        bool Valid;
    };
    const Case cases[] = {
        {"codes", "00012", true}, {"codes", "12", true},  {"codes", "0", false},
        {"codes", "", false},     {"codes", "-5", false}, {"handle", "00012", false},
        {"handle", "12", true},   {"handle", "", false},  {"token", "00012", true},
        {"token", "0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Mode) + " '" + c.Line0 + "'");
        Reply("YQS AV CODE", {c.Line0, "0", "0", "server text"});
        Reply("YQS ESSO VALIDATE", {c.Line0, "0", "0", "server text"});
        TCarrowin& broker = ConnectedBroker();
        // It is set beforehand and checked again after a valid reply, to show that validation
        // leaves it as it was.
        broker.LogIn().SetPromptDivision(std::string(c.Mode) != "handle");
        bool valid = false;
        if (std::string(c.Mode) == "codes") {
            valid = ValidateAVCodes(broker);
        } else if (std::string(c.Mode) == "handle") {
            broker.LogIn().SetLogInHandle("HANDLE-1");
            valid = ValidateAppHandle(broker);
        } else {
            broker.LogIn().SetLogInHandle("TOKEN");
            valid = ValidateNerraToken(broker);
        }
        EXPECT_EQ(valid, c.Valid);
        if (c.Valid) {
            // The number is kept as the server wrote it, so "00012" does not become "12".
            EXPECT_EQ(broker.LogIn().DUZ(), c.Line0);
            EXPECT_EQ(broker.LogIn().PromptDivision(), std::string(c.Mode) != "handle");
        }
    }
}

TEST_F(SignOnTest, ValidationFailureTexts) {
    struct Case {
        const char* Mode;
        std::vector<std::string> Reply;
        std::string Text;
    };
    const Case cases[] = {
        {"codes", {"0", "0", "1", "x"}, "Expired Verify Code"},
        {"codes", {"0", "0", "0", "x"}, "Invalid Access/Verify Codes"},
        {"codes", {"", "0", "0", "Locked out"}, "Locked out"},
        {"handle", {"0", "0", "0", "x"}, "Invalid Access/Verify Codes"},
        {"handle", {"00012", "0", "0", "Bad handle"}, "Bad handle"},
        {"token", {"0", "0", "0", "x"}, "Invalid 2-Factor Authentication"},
        {"token", {"0", "0", "1", "x"}, "Expired Verify Code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Mode) + " " + c.Text);
        Reply("YQS AV CODE", c.Reply);
        Reply("YQS ESSO VALIDATE", c.Reply);
        TCarrowin& broker = ConnectedBroker();
        broker.LogIn().SetLogInHandle("HANDLE-1");
        const std::string mode = c.Mode;
        const bool valid = mode == "codes"    ? ValidateAVCodes(broker)
                           : mode == "handle" ? ValidateAppHandle(broker)
                                              : ValidateNerraToken(broker);
        EXPECT_FALSE(valid);
        EXPECT_EQ(broker.LogIn().ErrorText(), c.Text);
    }
}

TEST_F(SignOnTest, ShortValidationReplyFailsTheSilentAttemptQuietly) {
    // One line is too few, since validation also reads the lines after it.
    Reply("YQS AV CODE", {"0"});
    TCarrowin& broker = ConnectedBroker();
    broker.LogIn().SetAccessCode("A");
    broker.LogIn().SetVerifyCode("B");
    // Called directly, the validation throws; SilentSignOn turns the same error into false and
    // shows nothing, so that a caller can go on to the next way of signing on.
    EXPECT_THROW(ValidateAVCodes(broker), EGeneralError);
    EXPECT_FALSE(SilentSignOn(broker));
    EXPECT_TRUE(Ui.Messages.empty());
    EXPECT_TRUE(Ui.ErrorBoxes.empty());
}

TEST_F(SignOnTest, AppHandleIsSentAsIs) {
    TCarrowin& broker = ConnectedBroker();
    broker.LogIn().SetLogInHandle("HANDLE-1");
    ASSERT_TRUE(ValidateAppHandle(broker));
    // The raw parameter is compared, without Deciphered, because a handle is not enciphered as the
    // codes are.
    EXPECT_EQ(Requests("YQS AV CODE").at(0).Params.at(0).Value, "HANDLE-1");
}

TEST_F(SignOnTest, TokenIsSentIn200CharacterSubscripts) {
    // 401 characters give pieces of 200, 200 and 1. A length that divides evenly leaves no empty
    // piece behind, and an empty token sends no piece at all.
    const std::pair<std::size_t, std::vector<std::size_t>> cases[] = {
        {401, {200, 200, 1}}, {400, {200, 200}}, {450, {200, 200, 50}}, {0, {}}};
    for (const auto& [length, pieces] : cases) {
        SCOPED_TRACE(length);
        TCarrowin& broker = ConnectedBroker();
        std::string token;
        for (std::size_t i = 0; i < length; ++i) {
            // The letters run in a cycle of 26, which does not divide 200, so the second piece
            // starts with S instead of A and swapped pieces would show in the joined text.
            token += static_cast<char>('A' + i % 26);
        }
        broker.LogIn().SetLogInHandle(token);
        ASSERT_TRUE(ValidateNerraToken(broker));
        const sim::SimParam param = Requests("YQS ESSO VALIDATE").at(0).Params.at(0);
        EXPECT_EQ(param.Type, sim::kTypeGlobal);
        ASSERT_EQ(param.Mult.size(), pieces.size());
        std::string joined;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // Subscripts start at 0 and are not padded, and their order is the order of the
            // pieces.
            EXPECT_EQ(param.Mult[i].first, std::to_string(i));
            EXPECT_EQ(param.Mult[i].second.size(), pieces[i]);
            joined += param.Mult[i].second;
        }
        EXPECT_EQ(joined, token);
    }
}

TEST_F(SignOnTest, UserInfoCopiesAsFarAsTheReplyGoes) {
    struct Case {
        std::size_t Lines;
        std::string ServiceSection, Language, DTime, Mpix;
    };
    const std::vector<std::string> full = {"77", "N", "SN", "D", "T", "SS", "L", "DT", "MP"};
    // Five lines reach the title and leave the four later fields at "old". Eight lines fill all
    // but the last, and that one is emptied instead of keeping its old value.
    const Case cases[] = {
        {5, "old", "old", "old", "old"}, {8, "SS", "L", "DT", ""}, {9, "SS", "L", "DT", "MP"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Lines);
        Reply("YQS GET USER INFO", std::vector<std::string>(full.begin(), full.begin() + c.Lines));
        TCarrowin& broker = ConnectedBroker();
        TOrvaneUser& user = broker.User();
        // The fields are set to "old" so that one left alone differs from one set to an empty
        // string.
        for (auto setter : {&TOrvaneUser::SetServiceSection, &TOrvaneUser::SetLanguage,
                            &TOrvaneUser::SetDTime, &TOrvaneUser::SetMpix}) {
            (user.*setter)("old");
        }
        GetUserInfo(broker);
        EXPECT_EQ(user.DUZ(), "77");
        EXPECT_EQ(user.Title(), "T");
        EXPECT_EQ(user.ServiceSection(), c.ServiceSection);
        EXPECT_EQ(user.Language(), c.Language);
        EXPECT_EQ(user.DTime(), c.DTime);
        EXPECT_EQ(user.Mpix(), c.Mpix);
    }
}

TEST_F(SignOnTest, HeadlessUserInterfaceSignsOnWithCodesAndCancelsTheWindow) {
    // Both interfaces are taken away, so nothing can be shown or asked during the two connects.
    SetUserInterface(nullptr);
    SetSignonUserInterface(nullptr);
    TCarrowin& good = NewBroker();
    good.SetAccessVerifyCodes("ACC1;VER1!");
    good.SetConnected(true);
    EXPECT_TRUE(good.Connected());

    Reply("YQS AV CODE", {"0", "0", "0", "Not a valid ACCESS CODE/VERIFY CODE pair."});
    TCarrowin& bad = NewBroker();
    bad.SetAccessVerifyCodes("ACC1;WRONG");
    // In quiet mode a failed connect leaves its reason in CarrowinError instead of throwing, which
    // the check below needs.
    bad.SetShowErrorMsgs(semQuiet);
    bad.SetConnected(true);
    SetUserInterface(&Ui);
    SetSignonUserInterface(&Ui);
    EXPECT_FALSE(bad.Connected());
    // The refused codes lead on to the window, and without an interface that counts as cancelled.
    // So the reason given is the cancel and not the server's text about the codes.
    EXPECT_EQ(bad.CarrowinError(), kSignOnFailed + "\nUser Cancelled Login Process");
    // The session was closed: one disconnect for the failed broker only.
    EXPECT_EQ(Requests("#BYE#").size(), 1u);
}

// ---- the sign-on window ----------------------------------------------------------------------

TEST_F(SignOnTest, WindowPreparationSendsPhraseOrUserIdentifier) {
    for (const std::string phrase : {"", "open sesame"}) {
        SCOPED_TRACE(phrase);
        Sim->ClearRequests();
        TCarrowin& broker = ConnectedBroker();
        broker.SetSecurityPhrase(phrase);
        TScriptedSignonUserInterface::TScriptedSignonWindow window(Ui);
        TSignonWindowLogic logic(broker, window);
        EXPECT_TRUE(logic.PrepareSignonWindow());
        EXPECT_EQ(window.Server, "ORVANE-TEST");
        EXPECT_EQ(window.Volume, "VOL1");
        EXPECT_EQ(window.UCI, "UCI1");
        EXPECT_EQ(window.Port, std::to_string(Sim.Port()));
        const sim::SimRequest setup = Requests("YQS SIGNON SETUP").at(0);
        EXPECT_EQ(setup.Params.at(1).Value, "1");
        const std::string sent = setup.Params.at(0).Value;
        if (phrase.empty()) {
            // Without a phrase the user's identifier is sent in its place, enciphered as a whole.
            EXPECT_EQ(CipherDecode(sent), GetWindowsUserSid());
            // Finding the text at position 0 with rfind limited to 0 is a test for a prefix.
            EXPECT_EQ(GetWindowsUserSid().rfind("S-1-22-1-", 0), 0u);
        } else {
            // With a phrase the four characters "-35^" go out in clear and just the rest is cipher
            // text, hence substr(4) before deciphering.
            ASSERT_EQ(sent.rfind("-35^", 0), 0u);
            EXPECT_EQ(CipherDecode(sent.substr(4)), phrase);
        }
    }
}

TEST_F(SignOnTest, TypedCodesSignOnThroughTheWindow) {
    Ui.SignonScript = [](Window& w, TSignonWindowActions& actions) {
        w.Access = "ACC1";
        w.Verify = "VER1!";
        actions.btnOkClick();
    };
    TCarrowin& broker = NewBroker();
    broker.SetConnected(true);
    ASSERT_TRUE(broker.Connected());
    EXPECT_EQ(Ui.SignonWindowsShown, 1);
    EXPECT_EQ(Deciphered("YQS AV CODE", 0), "ACC1;VER1!");
    ASSERT_TRUE(Ui.LastSignonWindow);
    EXPECT_EQ(Ui.LastSignonWindow->Tag, 1);
    // An accepted reply closes the window from within the OK handler; the script does not close
    // it.
    EXPECT_TRUE(Ui.LastSignonWindow->Closed);
    EXPECT_GE(Ui.Foregrounded, 1);
    EXPECT_EQ(broker.User().Name(), "SMITH,JANE");
}

TEST_F(SignOnTest, CodesTypedIntoTheAccessField) {
    struct Case {
        std::string Typed;
        bool SignedOn;
        std::string Access, Verify;
    };
    // The access field may hold both codes, parted by a semicolon or a blank, and OK moves the
    // second into the verify field. A single code leaves that field empty.
    const Case cases[] = {
        {"ACC1;VER1!", true, "ACC1", "VER1!"},
        {"ACC1 VER1!", true, "ACC1", "VER1!"},
        {"ACC1", false, "ACC1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed);
        Sim->ClearRequests();
        Ui.SignonScript = [&](Window& w, TSignonWindowActions& actions) {
            w.Access = c.Typed;
            actions.btnOkClick();
        };
        TCarrowin& broker = NewBroker();
        broker.SetShowErrorMsgs(semQuiet);
        broker.SetConnected(true);
        EXPECT_EQ(broker.Connected(), c.SignedOn);
        EXPECT_EQ(Ui.LastSignonWindow->Access, c.Access);
        EXPECT_EQ(Ui.LastSignonWindow->Verify, c.Verify);
        if (c.SignedOn) {
            EXPECT_EQ(Deciphered("YQS AV CODE", 0), c.Access + ";" + c.Verify);
        } else {
            // Without a verify code OK sends nothing. The script then ends with the user not
            // signed on, and that is reported as a cancel.
            EXPECT_TRUE(Requests("YQS AV CODE").empty());
            EXPECT_EQ(broker.CarrowinError(), kSignOnFailed + "\nUser Cancelled Login Process");
        }
    }
}

TEST_F(SignOnTest, WrongCodesKeepTheWindowOpenForAnotherTry) {
    int attempts = 0;
    Sim->RegisterProcedure("YQS AV CODE", [&](sim::SimConnection&, const sim::SimRequest&) {
        sim::SimReply reply;
        reply.Data = ++attempts == 1 ? "0\r\n0\r\n0\r\nNot a valid ACCESS CODE/VERIFY CODE pair."
                                     : "42\r\n0\r\n0\r\n";
        return reply;
    });
    Ui.SignonScript = [&](Window& w, TSignonWindowActions& actions) {
        w.Access = "ACC1";
        w.Verify = "WRONG";
        actions.btnOkClick();
        EXPECT_FALSE(w.Closed);
        // Both fields are emptied and the focus goes back to the access code, so the script has to
        // type both again before its second OK.
        EXPECT_EQ(w.Access, "");
        EXPECT_EQ(w.Verify, "");
        EXPECT_EQ(w.AccessFocused, 1);
        EXPECT_EQ(Ui.ErrorBoxes,
                  std::vector<std::string>{"Not a valid ACCESS CODE/VERIFY CODE pair."});
        w.Access = "ACC1";
        w.Verify = "VER1!";
        actions.btnOkClick();
    };
    TCarrowin& broker = NewBroker();
    broker.SetConnected(true);
    EXPECT_TRUE(broker.Connected());
    EXPECT_EQ(attempts, 2);
}

TEST_F(SignOnTest, WindowRepliesByLines) {
    struct Case {
        const char* Name;
        std::vector<std::string> Reply;
        bool SignedOn;
        std::vector<std::string> ErrorBoxes;
    };
    const Case cases[] = {
        {"refused", {"0", "1", "0", "Workstation locked"}, false, {"Workstation locked"}},
        {"empty line 0", {"", "0", "0", ""}, true, {}},
        {"short reply", {"42"}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Ui.ErrorBoxes.clear();
        Reply("YQS AV CODE", c.Reply);
        Ui.SignonScript = [](Window& w, TSignonWindowActions& actions) {
            w.Access = "ACC1";
            w.Verify = "VER1!";
            actions.btnOkClick();
        };
        TCarrowin& broker = NewBroker();
        broker.SetShowErrorMsgs(semQuiet);
        broker.SetConnected(true);
        EXPECT_EQ(broker.Connected(), c.SignedOn);
        EXPECT_TRUE(Ui.LastSignonWindow->Closed);
        EXPECT_EQ(Ui.ErrorBoxes, c.ErrorBoxes);
    }
}

TEST_F(SignOnTest, ExpiredVerifyCodeRunsTheChange) {
    Reply("YQS AV CODE", {"42", "0", "1", "expired"});
    for (const bool changed : {true, false}) {
        SCOPED_TRACE(changed);
        // The first message is looked at below, so those of the round before have to go.
        Ui.Messages.clear();
        Ui.SignonScript = [](Window& w, TSignonWindowActions& actions) {
            w.Access = "ACC1";
            w.Verify = "OLDCODE1";
            actions.btnOkClick();
        };
        Ui.VCScript = [&](TScriptedSignonUserInterface::TScriptedVCEditWindow& w,
                          TVCEditWindowActions& actions) {
            // In the second round the script does nothing, so the code stays unchanged and the
            // sign-on fails although the codes were right.
            if (changed) {
                w.TypeNew(actions, "NEWCODE2");
                w.TypeConfirm(actions, "NEWCODE2");
                actions.btnOKClick();
            }
        };
        TCarrowin& broker = NewBroker();
        broker.SetShowErrorMsgs(semQuiet);
        broker.SetConnected(true);
        EXPECT_EQ(broker.Connected(), changed);
        ASSERT_FALSE(Ui.Messages.empty());
        EXPECT_EQ(Ui.Messages[0].Text, "You must change your VERIFY CODE at this time.");
        EXPECT_EQ(Ui.Messages[0].Icon, mtWarning);
        EXPECT_EQ(Ui.Messages[0].Buttons, static_cast<TMsgDlgButtons>(mbOK));
        EXPECT_TRUE(Ui.LastVCLocked);
        // The code just typed into the sign-on window is handed on as the old one, so the user
        // need not type it twice.
        EXPECT_EQ(Ui.LastVCOld, "OLDCODE1");
    }
}

TEST_F(SignOnTest, ChangeVerifyCodeBoxDoesNotAlterTheSignOn) {
    Ui.SignonScript = [](Window& w, TSignonWindowActions& actions) {
        w.Access = "ACC1";
        w.Verify = "VER1!";
        w.ChangeBox = true;
        actions.btnOkClick();
        // The sign-on window is disabled while the change window is up and enabled again
        // afterwards, even though the change was given up.
        EXPECT_EQ(w.EnabledLog, (std::vector<bool>{false, true}));
    };
    TCarrowin& broker = NewBroker();
    broker.SetConnected(true);  // the change window is closed by its title bar
    EXPECT_TRUE(broker.Connected());
    EXPECT_EQ(Ui.VCWindowsShown, 1);
    EXPECT_FALSE(Ui.LastVCLocked);  // "VER1!" is shorter than 8 characters
}

// ---- token and shared-context attempts --------------------------------------------------------

TEST_F(SignOnTest, TokenSignOnShowsNotificationAndChoosesDivision) {
    // The first line is the count. In the entry, the second piece is the name and the third the
    // number, so "x^WEST^123^1" is offered as "(123) WEST" and sent back as 123.
    Reply("YQS DIVISION GET", {"1", "x^WEST^123^1"});
    SignOnHooks().RequestNerraToken = [](TCarrowin&) {
        return TNerraTokenValues{"SIGNED-TOKEN", "SEC-1", "jane@orvane.example", "jane"};
    };
    for (const bool choose : {true, false}) {
        SCOPED_TRACE(choose);
        // An empty answer stands for a user who picks no division, and that fails the sign-on even
        // though the token was accepted.
        Ui.DivisionAnswer = choose ? std::optional<std::string>("(123) WEST") : std::nullopt;
        Sim->ClearRequests();
        TCarrowin& broker = NewBroker();
        broker.SetShowErrorMsgs(semQuiet);
        broker.SetConnected(true);
        EXPECT_EQ(broker.Connected(), choose);
        // The token is shorter than 200 characters, so the first piece holds all of it.
        EXPECT_EQ(Requests("YQS ESSO VALIDATE").at(0).Params.at(0).Mult.at(0).second,
                  "SIGNED-TOKEN");
        EXPECT_EQ(broker.NerraLogonName(), "jane");
        EXPECT_EQ(Ui.SignonWindowsShown, 0);
        if (choose) {
            EXPECT_EQ(Requests("YQS DIVISION SET").at(0).Params.at(0).Value, "123");
            EXPECT_EQ(broker.User().Division(), "123");
            EXPECT_TRUE(broker.NerraToken().empty());  // emptied once registered
        } else {
            EXPECT_EQ(broker.CarrowinError(), kSignOnFailed + "\nFailed to select Division");
        }
    }
    // One for each round, so the notification does not depend on whether a division is chosen.
    EXPECT_EQ(Ui.NotificationsShown, 2);
}

TEST_F(SignOnTest, RefusedTokenFallsBackToTheWindowAndBindsTheIdentity) {
    Reply("YQS ESSO VALIDATE", {"0", "0", "0", ""});
    std::vector<std::string> log;
    SignOnHooks().RequestNerraToken = [&](TCarrowin&) {
        log.push_back("token");
        return TNerraTokenValues{"SIGNED-TOKEN", "SEC-1", "jane@orvane.example", "jane"};
    };
    // The hook logs the identity it finds on the broker, which shows that the value from the
    // refused token is still there after the window.
    SignOnHooks().BindIdentity = [&](TCarrowin& b) { log.push_back("bind " + b.NerraSECID()); };
    Ui.SignonScript = [&](Window& w, TSignonWindowActions& actions) {
        log.push_back("window");
        w.Access = "ACC1";
        w.Verify = "VER1!";
        actions.btnOkClick();
    };
    TCarrowin& broker = NewBroker();
    broker.SetConnected(true);
    EXPECT_TRUE(broker.Connected());
    // Binding must follow the window, since it is the typed codes that sign the user on.
    EXPECT_EQ(log, (std::vector<std::string>{"token", "window", "bind SEC-1"}));
    EXPECT_EQ(Ui.NotificationsShown, 0);
}

TEST_F(SignOnTest, SharedContextTokenSignsOnWithAHandle) {
    int dummy = 0;
    // The address serves merely as a pointer that is not null and must not be followed. That holds
    // because the two hooks below replace the steps that would use the contextor.
    auto* contextor = reinterpret_cast<TContextorControl*>(&dummy);
    SignOnHooks().GetCCOWtoken = [](TCarrowin&) { return std::string("CCOW-HANDLE-9"); };
    int published = 0;
    ConnectHooks().PublishUserContext = [&](TCarrowin&) { ++published; };
    // Two divisions would call for a choice, so the missing request below shows that the step was
    // skipped and not merely answered.
    Reply("YQS DIVISION GET", {"2", "x^WEST^123^1", "x^EAST^7^0"});

    TCarrowin& broker = NewBroker();
    broker.SetContextor(contextor);
    broker.SetConnected(true);
    EXPECT_TRUE(broker.Connected());
    EXPECT_EQ(Requests("YQS AV CODE").at(0).Params.at(0).Value, "CCOW-HANDLE-9");
    EXPECT_EQ(broker.LogIn().Mode(), lmAppHandle);
    EXPECT_FALSE(broker.LogIn().PromptDivision());
    // The handle from the context becomes the held token, and that is what keeps
    // PublishUserContext from being called.
    EXPECT_EQ(ContextToken(), "CCOW-HANDLE-9");
    // With a shared context there is no division step, and a held token is not published.
    EXPECT_TRUE(Requests("YQS DIVISION GET").empty());
    EXPECT_EQ(published, 0);
}

TEST_F(SignOnTest, WithoutSharedContextTokenTheUserIsPublished) {
    int dummy = 0;
    // An empty token means that no user is in the context, so the sign-on goes on to the window.
    SignOnHooks().GetCCOWtoken = [](TCarrowin&) { return std::string(); };
    // Publishing runs after the user is signed on. Its exception becomes a message and leaves the
    // connection up.
    ConnectHooks().PublishUserContext = [](TCarrowin&) {
        throw std::runtime_error("context manager gone");
    };
    Ui.SignonScript = [](Window& w, TSignonWindowActions& actions) {
        w.Access = "ACC1";
        w.Verify = "VER1!";
        actions.btnOkClick();
    };
    TCarrowin& broker = NewBroker();
    broker.SetContextor(reinterpret_cast<TContextorControl*>(&dummy));
    broker.SetConnected(true);
    EXPECT_TRUE(broker.Connected());
    EXPECT_EQ(Ui.SignonWindowsShown, 1);
    EXPECT_EQ(Ui.MessageTexts(), std::vector<std::string>{"Problem with Contextor.Run"});
}

// ---- small rules ----------------------------------------------------------------------------

TEST(SplitDelimitedList, SemicolonsBlanksAndQuotes) {
    // Each semicolon ends an item, so "A;;B" has an empty one in the middle and "A;" one at the
    // end, while blanks around an item add none. Quotes keep a blank inside an item, and a doubled
    // quote within them stands for one quote. Empty text gives no items rather than one empty
    // item.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"A;B", {"A", "B"}},
        {"A B", {"A", "B"}},
        {" A ; B ", {"A", "B"}},
        {"A;", {"A", ""}},
        {"A;;B", {"A", "", "B"}},
        {"A", {"A"}},
        {"", {}},
        {"\"A B\";C", {"A B", "C"}},
        {"\"A\"\"B\"", {"A\"B"}},
    };
    for (const auto& [text, items] : cases) {
        EXPECT_EQ(SplitDelimitedList(text), items) << text;
    }
}

TEST(DescribeConnection, NamesKindDomainAndVersion) {
    // Declared before the broker, so the temporary settings are still there when the broker is
    // destroyed.
    test::TempSettings settings;
    TCarrowin broker;
    EXPECT_EQ(DescribeConnection(broker), "");
    broker.SetNerraLogonName("jane");
    broker.LogIn().SetDomainName("ORVANE.EXAMPLE");
    // The first number picks the wording: 0 plain, 1 secure, 2 encrypted. A protocol of 0 has no
    // name, so the text ends after "using " with no full stop.
    const std::tuple<int, int, std::string> cases[] = {
        {0, 4, "jane has a connection to ORVANE.EXAMPLE using IPv4."},
        {1, 6, "jane has a secure connection to ORVANE.EXAMPLE using IPv6."},
        {2, 0, "jane has an encrypted connection to ORVANE.EXAMPLE using "},
    };
    for (const auto& [security, protocol, text] : cases) {
        broker.SetIPsecSecurity(security);
        broker.SetIPprotocol(protocol);
        EXPECT_EQ(DescribeConnection(broker), text);
    }
    // A broker with an error has no connection to describe, even with the name and domain still
    // set.
    broker.SetCarrowinError("failed");
    EXPECT_EQ(DescribeConnection(broker), "");
}

// A server that answers the window's codes with an error: the window closes unsigned and the
// server's text, not a cancel, is why the sign-on failed.
TEST_F(SignOnTest, ServerErrorAfterTheWindowsCodesIsTheReason) {
    Ui.SignonScript = [](Window& w, TSignonWindowActions& actions) {
        w.Access = "ACC1";
        w.Verify = "VER1!";
        actions.btnOkClick();
    };
    ReplySecurity("YQS AV CODE", "database is locked");
    TCarrowin& broker = NewBroker();
    broker.SetShowErrorMsgs(semQuiet);
    broker.SetConnected(true);
    EXPECT_FALSE(broker.Connected());
    EXPECT_EQ(broker.LogIn().ErrorText(), "database is locked");
    EXPECT_EQ(broker.CarrowinError(), kSignOnFailed + "\ndatabase is locked");
}

// Only the failures the sign-on expects (a failed exchange, a malformed reply) end an attempt;
// any other error is a fault of the program and reaches the caller, from the attempt without a
// window, the user information step and the window's OK button alike.
TEST_F(SignOnTest, UnexpectedErrorsReachTheCaller) {
    const struct {
        const char* Name;
        bool Window;
        const char* FailingProcedure;
    } cases[] = {
        {"codes given", false, "YQS AV CODE"},
        {"user information", false, "YQS GET USER INFO"},
        {"window", true, "YQS AV CODE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Ui.SignonScript = [](Window& w, TSignonWindowActions& actions) {
            w.Access = "ACC1";
            w.Verify = "VER1!";
            actions.btnOkClick();
        };
        TCarrowin& broker = NewBroker();
        if (!c.Window) {
            // Without these codes the attempt has nothing to send, which is how the last case gets
            // to the window.
            broker.SetAccessVerifyCodes("ACC1;VER1!");
        }
        const std::string failing = c.FailingProcedure;
        // The name is captured by value because the broker keeps this handler after the loop
        // round, and its string, are gone.
        broker.SetOnRPCCall([failing](TCarrowin& b) {
            if (b.RemoteProcedure() == failing) {
                throw std::logic_error("a fault in the program");
            }
        });
        EXPECT_THROW(broker.SetConnected(true), std::logic_error);
        EXPECT_FALSE(broker.Connected());
        // The exception passes through, yet the connection is still closed on the way out.
        EXPECT_EQ(broker.Socket(), 0);
    }
}

// The debug log tells what the sign-on tried and why it ended, and never carries a code, a
// token or their cipher text, whichever way the sign-on goes.
TEST_F(SignOnTest, DebugLogNeverCarriesCodesOrTokens) {
    const std::string access = "LOGACCESS7";
    const std::string verify = "LOGVERIFY8";
    const std::string newCode = "LOGNEWCODE9";
    // The token has 38 characters, so it is sent in one piece.
    const std::string token = "LOGTOKEN" + std::string(30, 'T');
    SignOnHooks().RequestNerraToken = [&](TCarrowin&) {
        return TNerraTokenValues{token, "SECID", "user@example", "user"};
    };
    Ui.SignonScript = [&](Window& w, TSignonWindowActions& actions) {
        w.Access = access;
        w.Verify = verify;
        actions.btnOkClick();
    };
    Ui.VCScript = [&](TScriptedSignonUserInterface::TScriptedVCEditWindow& w,
                      TVCEditWindowActions& actions) {
        w.TypeNew(actions, newCode);
        w.TypeConfirm(actions, newCode);
        actions.btnOKClick();
    };
    const std::vector<std::string> validationReplies[] = {
        {"42", "0", "0", "Good morning"},      // signed on
        {"0", "0", "0", "Not a valid pair."},  // refused
        {"42", "0", "1", "expired"},           // expired: the change runs
    };
    // Two ways in and three replies make six connects: signed on, refused and expired, each with
    // given codes and again with the token, where a refusal leads on to the window.
    for (const bool given : {true, false}) {
        for (const std::vector<std::string>& reply : validationReplies) {
            Reply("YQS AV CODE", reply);
            // The token's validation gets the same reply as the codes', so both ways end alike.
            Reply("YQS ESSO VALIDATE", reply);
            TCarrowin& broker = NewBroker();
            broker.SetShowErrorMsgs(semQuiet);
            if (given) {
                broker.SetAccessVerifyCodes(access + ";" + verify);
            }
            broker.SetConnected(true);
        }
    }
    ASSERT_FALSE(Ui.DebugLines.empty());
    // The codes and the token as typed, and everything sent for them on the wire.
    std::vector<std::string> secrets = {access, verify, newCode, token};
    for (const char* procedure : {"YQS AV CODE", "YQS CVC", "YQS ESSO VALIDATE"}) {
        for (const sim::SimRequest& request : Requests(procedure)) {
            for (const auto& param : request.Params) {
                // Very short values are left out, because they could turn up in a log line by
                // chance.
                if (param.Value.size() >= 4) {
                    secrets.push_back(param.Value);
                }
                for (const auto& [subscript, value] : param.Mult) {
                    secrets.push_back(value);
                }
            }
        }
    }
    // More than the four typed values proves that something was gathered from the requests;
    // otherwise the loop below could pass without having looked for any cipher text.
    ASSERT_GT(secrets.size(), 4u);
    for (const std::string& line : Ui.DebugLines) {
        for (const std::string& secret : secrets) {
            // Both sides are put in upper case, so a secret logged in another case is found as
            // well.
            EXPECT_EQ(UpperCase(line).find(UpperCase(secret)), std::string::npos) << line;
        }
    }
}

}  // namespace
}  // namespace kestrine::test

/*
 * Checks how a signed-on user is shared between brokers through the process's context manager. The
 * first tests write items into the context by hand, through a joined control, and look at what the
 * broker reads from them or how it compares them. The later ones connect brokers to the simulator
 * with its demo users and look at what is published, reused or refused. Two pieces of process-wide
 * state link the steps: the manager's context and the held context token. A connect with a token
 * already held publishes nothing, so tests empty the token where they want a fresh program's
 * behaviour.
 */
#include "signon/shared_context.h"

#include <gtest/gtest.h>

#include "signon/in_process_context.h"
#include "sim/demo_data.h"
#include "tests/signon/sign_on_fixture.h"

namespace kestrine::test {
namespace {

using Window = TScriptedSignonUserInterface::TScriptedSignonWindow;

TContextItemCollection Items(const std::vector<std::pair<std::string, std::string>>& items) {
    TContextItemCollection collection;
    for (const auto& [name, value] : items) {
        collection.Add({name, value});
    }
    return collection;
}

// A control joined to the process's context, as an application that shares it holds one.
std::unique_ptr<TContextorControl> JoinedControl() {
    std::unique_ptr<TContextorControl> control = SharedContextManager().CreateControl();
    // Run is what joins the control. One that comes straight from CreateControl cannot read the
    // context, which ContextThatCannotBeReadEndsTheConnect relies on.
    control->Run("OtherApplication#", "any pass code", true, "*");
    return control;
}

// ---- reading and comparing the context -------------------------------------------------------

TEST_F(SignOnTest, ContextTokenAndUserItemsAreReadFromTheContext) {
    TCarrowin& broker = NewBroker();
    std::unique_ptr<TContextorControl> control = JoinedControl();
    // No control and an empty context look the same to the caller: an empty token, and
    // WasUserDefined stays false.
    EXPECT_EQ(GetCCOWtoken(broker, nullptr), "");
    EXPECT_EQ(GetCCOWtoken(broker, control.get()), "");
    EXPECT_FALSE(broker.WasUserDefined());

    control->StartContextChange();
    // The two names differ in their case on purpose, since items are found whatever the case of
    // their names.
    control->EndContextChange(true, Items({{"user.id.logon.orvanename", "PLAIN,PAT"},
                                           {"User.Id.Logon.OrvaneToken", "HANDLE-1"}}));
    EXPECT_EQ(GetCCOWtoken(broker, control.get()), "HANDLE-1");
    EXPECT_TRUE(broker.WasUserDefined());
    EXPECT_EQ(broker.CCOWLogonIDName(), "user.id.logon.orvanelogon");
    // No logon item was put into the context, so its value is empty, though its name is filled in.
    EXPECT_EQ(broker.CCOWLogonIDValue(), "");
    EXPECT_EQ(broker.CCOWLogonName(), "user.id.logon.orvanename");
    EXPECT_EQ(broker.CCOWLogonNameValue(), "PLAIN,PAT");
    EXPECT_EQ(broker.CCOWLogonMpix(), "user.id.logon.mpix");
}

TEST_F(SignOnTest, UserClearedOnlyWithAnEmptyOrMissingLogonItem) {
    TCarrowin& broker = NewBroker();
    EXPECT_FALSE(IsUserCleared(broker));  // no contextor

    std::unique_ptr<TContextorControl> control = JoinedControl();
    broker.SetContextor(control.get());
    // A joined control with an empty context counts as cleared, and so does a logon item that is
    // present with an empty value, as the next change shows.
    EXPECT_TRUE(IsUserCleared(broker));
    control->StartContextChange();
    control->EndContextChange(true, Items({{kContextLogonItem, ""}}));
    EXPECT_TRUE(IsUserCleared(broker));
    EXPECT_FALSE(broker.WasUserDefined());

    control->StartContextChange();
    control->EndContextChange(true, Items({{kContextLogonItem, "101@X"}}));
    EXPECT_FALSE(IsUserCleared(broker));
    EXPECT_TRUE(broker.WasUserDefined());
}

TEST_F(SignOnTest, PendingChangeNamesAnotherUser) {
    TCarrowin& broker = NewBroker();
    broker.User().SetName("PLAIN,PAT");
    // These are the values the proposed items are compared with below: logon 101@X, name PLAIN,PAT
    // and M-101.
    broker.SetCCOWLogonValues(kContextLogonItem, "101@X", kContextNameItem, "PLAIN,PAT",
                              kContextMpixItem, "M-101");
    const std::vector<std::pair<std::string, std::string>> same = {{"user.co.name", "PLAIN,PAT"}};
    EXPECT_FALSE(IsUserContextPending(broker, Items(same)));  // no user known from the context

    // Without this flag the answer is false whatever is proposed, so the cases below need it set.
    broker.SetWasUserDefined(true);
    struct Case {
        std::vector<std::pair<std::string, std::string>> Proposed;
        bool Pending;
    };
    // A change is pending when a user item it carries differs from the broker's value. M-102
    // against M-101 is enough although the logon item matches, and so is 102@X beside a matching
    // name. Items that say nothing about the user, such as patient.id, or no items at all, leave
    // it false.
    const Case cases[] = {
        {same, false},
        {{{"user.co.name", "MULTI,MORGAN"}}, true},
        {{}, false},
        {{{"patient.id", "5"}}, false},
        {{{kContextLogonItem, "101@X"}, {kContextMpixItem, "M-101"}}, false},
        {{{kContextLogonItem, "101@X"}, {kContextMpixItem, "M-102"}}, true},
        {{{kContextNameItem, "PLAIN,PAT"}, {kContextLogonItem, "102@X"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Proposed.empty() ? "none" : c.Proposed.back().first);
        EXPECT_EQ(IsUserContextPending(broker, Items(c.Proposed)), c.Pending);
    }
}

// ---- publishing and signing on from the context, against the simulator's procedures -----------

class SharedContextTest : public SimBrokerTestWith<TScriptedSignonUserInterface> {
  protected:
    SharedContextTest() {
        sim::SeedDemoData(Sim->Users());
        InstallSignOn();
        InstallSharedContext();
        Control = JoinedControl();
    }

    // A broker that signs on as PLAIN,PAT with the codes typed into the window.
    TCarrowin& CodeBroker() {
        // The script stays in Ui after this returns, so it also answers windows of later brokers
        // until a test replaces it.
        Ui.SignonScript = [](Window& w, TSignonWindowActions& actions) {
            w.Access = "DEMO1PAT";
            w.Verify = "PATVERIFY1";
            actions.btnOkClick();
        };
        TCarrowin& broker = NewBroker();
        // The fixture keeps ownership of Control; brokers made here share this one control.
        broker.SetContextor(Control.get());
        return broker;
    }

    std::string ContextValue(const char* name) {
        // The context is held in a local because the item pointer from Present is used after the
        // call that fetched it.
        const TContextItemCollection context = SharedContextManager().Context();
        const TContextItem* item = context.Present(name);
        // "(none)" keeps a missing item apart from one that is present but empty, as the mpix item
        // is after a code sign-on.
        return item != nullptr ? item->Value : "(none)";
    }

    std::unique_ptr<TContextorControl> Control;
};

TEST_F(SharedContextTest, CodeSignOnPublishesTheUser) {
    TCarrowin& broker = CodeBroker();
    // Publishing makes calls of its own on this broker, so the application's settings are given
    // values here that can be recognised afterwards.
    broker.SetClearParameters(false);
    broker.SetClearResults(false);
    broker.SetRemoteProcedure("KWYHL LIST");
    broker.Param()[0].SetPType(TParamType::literal);
    broker.Param()[0].SetValue("mine");
    broker.SetConnected(true);
    ASSERT_TRUE(broker.Connected());
    EXPECT_EQ(Ui.SignonWindowsShown, 1);
    EXPECT_TRUE(Ui.Messages.empty());

    const TContextItemCollection context = SharedContextManager().Context();
    std::vector<std::string> names;
    for (const TContextItem& item : context.Items()) {
        names.push_back(item.Name);
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{kContextLogonItem, kContextTokenItem, kContextNameItem,
                                        kContextMpixItem, kContextUserNameItem}));
    EXPECT_EQ(ContextValue(kContextLogonItem), "101@DEMO.ORVANE.EXAMPLE");
    EXPECT_EQ(ContextValue(kContextTokenItem).size(), 32u);
    // The published token is the very one the process now holds, which is why a later connect has
    // nothing to publish.
    EXPECT_EQ(ContextValue(kContextTokenItem), ContextToken());
    EXPECT_EQ(ContextValue(kContextNameItem), "PLAIN,PAT");
    EXPECT_EQ(ContextValue(kContextUserNameItem), "PLAIN,PAT");
    EXPECT_EQ(ContextValue(kContextMpixItem), "");
    EXPECT_EQ(broker.CCOWLogonIDValue(), "101@DEMO.ORVANE.EXAMPLE");
    EXPECT_EQ(broker.CCOWLogonNameValue(), "PLAIN,PAT");
    EXPECT_TRUE(broker.WasUserDefined());

    // Publishing kept the application's call state and left the connection usable.
    EXPECT_EQ(broker.RemoteProcedure(), "KWYHL LIST");
    EXPECT_EQ(broker.Param()[0].Value(), "mine");
    EXPECT_FALSE(broker.ClearParameters());
    EXPECT_FALSE(broker.ClearResults());
    EXPECT_TRUE(broker.Results().empty());
    broker.SetClearResults(true);
    broker.SetRemoteProcedure("YQS GET USER INFO");
    // The parameter kept through the connect would otherwise go out with this call.
    broker.Param().Clear();
    broker.Call();
    EXPECT_EQ(broker.Results().at(1), "PLAIN,PAT");
}

TEST_F(SharedContextTest, SecondBrokerSignsOnSilentlyFromTheContext) {
    TCarrowin& first = CodeBroker();
    first.SetConnected(true);
    ASSERT_TRUE(first.Connected());
    const std::string handle = ContextToken();
    // The handle was saved above because emptying the held token is what makes the next broker
    // turn to the context.
    SetContextToken("");  // as in a second program of the same user

    Ui.SignonScript = nullptr;
    // From here the recorded requests belong to the second broker alone, so the counts below are
    // about its sign-on.
    Sim->ClearRequests();
    TCarrowin& second = NewBroker();
    std::unique_ptr<TContextorControl> own = JoinedControl();
    second.SetContextor(own.get());
    second.SetConnected(true);
    ASSERT_TRUE(second.Connected());
    EXPECT_EQ(Ui.SignonWindowsShown, 1);  // only the first broker's
    EXPECT_EQ(second.User().Name(), "PLAIN,PAT");
    EXPECT_EQ(second.LogIn().Mode(), lmAppHandle);
    ASSERT_EQ(Requests("YQS AV CODE").size(), 1u);
    EXPECT_EQ(Requests("YQS AV CODE")[0].Params.at(0).Value, handle);
    // The token it signed on with is held: nothing is published again.
    EXPECT_EQ(ContextToken(), handle);
    EXPECT_TRUE(Requests("YQS GET CCOW TOKEN").empty());
    EXPECT_TRUE(second.WasUserDefined());
}

TEST_F(SharedContextTest, UsedHandleFallsBackToTheWindowAndClearsTheContextor) {
    TCarrowin& first = CodeBroker();
    first.SetConnected(true);
    ASSERT_TRUE(first.Connected());
    const std::string handle = ContextToken();

    // A second broker signs on with the handle; a third finds it used up.
    SetContextToken("");
    NewBroker().SetContextor(Control.get());
    // The broker just made is the last in Brokers; this one has no codes and signs on with the
    // handle alone.
    Brokers.back()->SetConnected(true);
    ASSERT_TRUE(Brokers.back()->Connected());
    SetContextToken("");
    Sim->ClearRequests();
    TCarrowin& third = CodeBroker();
    third.SetConnected(true);
    ASSERT_TRUE(third.Connected());
    // The windows are those of the first and the third broker; the second needed none.
    EXPECT_EQ(Ui.SignonWindowsShown, 2);
    EXPECT_EQ(third.Contextor(), nullptr);
    // The handle is tried first and refused, then the codes typed into the window are sent.
    ASSERT_EQ(Requests("YQS AV CODE").size(), 2u);
    EXPECT_EQ(Requests("YQS AV CODE")[0].Params.at(0).Value, handle);
    // With its contextor gone the broker publishes nothing.
    EXPECT_TRUE(Requests("YQS GET CCOW TOKEN").empty());
}

TEST_F(SharedContextTest, ContextThatCannotBeReadEndsTheConnect) {
    std::unique_ptr<TContextorControl> unjoined = SharedContextManager().CreateControl();
    TCarrowin& broker = NewBroker();
    broker.SetContextor(unjoined.get());
    // This error leaves SetConnected as an exception, and the checks below show the socket closed
    // and no sign-on tried.
    EXPECT_THROW(broker.SetConnected(true), EContextorError);
    EXPECT_FALSE(broker.Connected());
    EXPECT_EQ(broker.Socket(), 0);
    EXPECT_EQ(Ui.SignonWindowsShown, 0);
    EXPECT_TRUE(Requests("YQS AV CODE").empty());
}

TEST_F(SharedContextTest, HeldTokenPublishesNothing) {
    // The value plays no part in this sign-on, which uses the codes; that a token is held at all
    // is what stops the publishing.
    SetContextToken("FROM-AN-EARLIER-CONNECT");
    TCarrowin& broker = NewBroker();
    broker.SetContextor(Control.get());
    broker.SetAccessVerifyCodes("DEMO1PAT;PATVERIFY1");
    broker.SetConnected(true);
    ASSERT_TRUE(broker.Connected());
    EXPECT_TRUE(Requests("YQS GET CCOW TOKEN").empty());
    EXPECT_TRUE(SharedContextManager().Context().Items().empty());
}

TEST_F(SharedContextTest, PassCodeFromTheServerJoinsAndAnotherIsRefused) {
    const auto& [first, second] = Sim->Tokens().VaultPasscode();
    // The server hands out the pass code in two parts, and the manager must expect them joined in
    // this order.
    SharedContextManager().SetPasscode(first + second);
    TCarrowin& joined = CodeBroker();
    joined.SetConnected(true);
    EXPECT_TRUE(joined.Connected());
    EXPECT_TRUE(Ui.Messages.empty());
    EXPECT_EQ(ContextValue(kContextNameItem), "PLAIN,PAT");

    SharedContextManager().Clear();
    SharedContextManager().SetPasscode("another pass code");
    // With the first broker's token still held, the second would not try to publish and the
    // refusal would not be reached.
    SetContextToken("");
    TCarrowin& refused = CodeBroker();
    refused.SetConnected(true);
    // A refused join costs the user a message and the shared context, but not the connection.
    EXPECT_TRUE(refused.Connected());
    EXPECT_EQ(Ui.MessageTexts(), std::vector<std::string>{"Problem with Contextor.Run"});
    EXPECT_TRUE(SharedContextManager().Context().Items().empty());
    EXPECT_FALSE(refused.WasUserDefined());
}

TEST_F(SharedContextTest, FailedServerCallsPublishNothing) {
    // The pass code's reply is short first; then the token itself is refused.
    Reply("YQS CCOW VAULT PARAM", {"only one line"});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            ReplySecurity("YQS GET CCOW TOKEN", "No shared context here");
        }
        SetContextToken("");
        TCarrowin& broker = CodeBroker();
        broker.SetConnected(true);
        EXPECT_TRUE(broker.Connected());
        // In round 0 it is the pass code's reply that fails, yet the token asked for is not held
        // either: it stays empty unless publishing succeeds.
        EXPECT_EQ(ContextToken(), "");
        EXPECT_TRUE(SharedContextManager().Context().Items().empty());
        EXPECT_TRUE(Ui.Messages.empty());
        // Requests are not cleared between the rounds, so the count is 1 after the first and 2
        // after the second.
        EXPECT_EQ(Requests("YQS GET CCOW TOKEN").size(), round + 1u);
    }
}

}  // namespace
}  // namespace kestrine::test

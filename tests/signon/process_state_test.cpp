/*
 * Sets hooks, a token, user interfaces, a registered connection and division values, calls
 * ResetProcessState once, and checks that none of them is left. State added to a layer needs both
 * a line before the reset and one after it, or a forgotten reset goes unnoticed.
 */
#include <gtest/gtest.h>

#include "broker/broker_connections.h"
#include "broker/carrowin.h"
#include "broker/process_state.h"
#include "signon/division.h"
#include "signon/sign_on.h"
#include "signon/signon_windows.h"
#include "tests/support/temp_settings.h"

namespace kestrine {
namespace {

TEST(ProcessState, OneResetEmptiesTheStateOfEveryLayer) {
    test::TempSettings settings;
    THeadlessUserInterface ui;
    TSignonUserInterface signonUi;
    TCarrowin broker;

    SetSignOnStep([](TCarrowin&) { return true; });
    ConnectHooks().TunnelRunning = [](const TCarrowin&) { return true; };
    SetContextToken("token");
    SetUserInterface(&ui);
    RegisterConnection(broker);
    SignOnHooks().GetCCOWtoken = [](TCarrowin&) { return std::string("t"); };
    DivisionState().Count = 2;
    DivisionState().Chosen = "500";
    SetSignonUserInterface(&signonUi);

    ResetProcessState();

    EXPECT_FALSE(ConnectHooks().SignOn);
    EXPECT_FALSE(ConnectHooks().TunnelRunning);
    EXPECT_EQ(ContextToken(), "");
    // UserInterface returns a reference, which cannot be null, so the test compares addresses:
    // whatever serves now, it is not the local ui.
    EXPECT_NE(&UserInterface(), &ui);
    EXPECT_FALSE(BrokerConnectionsExist());
    EXPECT_FALSE(SignOnHooks().GetCCOWtoken);
    EXPECT_EQ(DivisionState().Count, 0);
    EXPECT_EQ(DivisionState().Chosen, "");
    EXPECT_NE(&SignonUserInterface(), &signonUi);
}

}  // namespace
}  // namespace kestrine

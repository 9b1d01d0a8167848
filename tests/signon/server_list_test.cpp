// The server choice over the two settings roots, with the Connect To window scripted.
#include "signon/server_list.h"

#include <gtest/gtest.h>

#include "broker/host_lookup.h"
#include "broker/name_resolver.h"
#include "broker/registry.h"
#include "platform/registry_store.h"
#include "tests/signon/scripted_connect_to.h"
#include "tests/support/loopback_resolver.h"
#include "tests/support/process_state_scope.h"
#include "tests/support/temp_settings.h"

namespace kestrine::test {
namespace {

using TStep = std::function<void(TScriptedConnectTo&, TrpcConfigActions&)>;

// Connect To and Add Server answered by the test; lookups answered by a table, never the network.
class TServerChoiceUi : public TSignonUserInterface {
  public:
    // Counts windows made apart from windows shown, since one can be made and never opened. The
    // script runs Step as it is at that moment, so a test may change Step between two choices. It
    // also holds this object's address, so the object must outlive the window.
    std::unique_ptr<TrpcConfigWindow> CreateConnectToWindow() override {
        ++Created;
        return std::make_unique<TScriptedConnectTo>(
            [this](TScriptedConnectTo& w, TrpcConfigActions& a) {
                ++Shown;
                Step(w, a);
            });
    }
    std::optional<TNewServer> AddServer() override { return NewServer; }

    TStep Step = [](TScriptedConnectTo&, TrpcConfigActions& a) { a.btnOkClick(); };
    // Left empty, this answers as a user who cancels Add Server.
    std::optional<TNewServer> NewServer;
    int Created = 0;
    int Shown = 0;
};

// Puts the scripted interface and the lookup table in place before each test. Every looked-up name
// is recorded, so a test can tell a lookup from an address shown as it stands.
class ServerList : public ::testing::Test {
  protected:
    ServerList() {
        SetSignonUserInterface(&Ui);
        SetNameResolver(
            [this](const std::string& name, const std::string& port, int family, bool canonical) {
                Looked.push_back(name);
                // Only orvane-east has an address; any other name is passed on with an empty one,
                // which the window shows as "Unknown!".
                return LoopbackResolve(name == "orvane-east" ? "10.9.8.7" : "", port, family,
                                       canonical);
            });
    }

    // An entry's value name is "server,port" and its data is the SSH user, which may be empty.
    static void Entry(RegistryRoot root, const std::string& name, const std::string& user) {
        WriteRegistryString(root, kServersKey, name, user);
    }
    // A key that does not exist reads as an empty list.
    static std::vector<TRegistryValue> UserValues() {
        return registry_store::ListValues(RegistryRoot::CurrentUser, kServersKey)
            .value_or(std::vector<TRegistryValue>{});
    }

    // Members are built in this order and destroyed in reverse, so State and Settings are there
    // before Ui is installed and outlast it.
    ProcessStateScope State;
    TempSettings Settings;
    TServerChoiceUi Ui;
    std::vector<std::string> Looked;
};

TEST_F(ServerList, EntryPieces) {
    struct Case {
        std::string Line;
        std::string Server, Port, User;
    };
    // A line reads "server,port=user". The user is found by the "=" alone, so "nocomma=jdoe" still
    // gives jdoe although the whole line is taken as the server.
    const Case cases[] = {
        {"BROKERSERVER,9200=", "BROKERSERVER", "9200", ""},
        {"orvane-east,9300=jdoe", "orvane-east", "9300", "jdoe"},
        {"orvane-east,9300", "orvane-east", "9300", ""},  // added in this run
        {"nocomma=jdoe", "nocomma=jdoe", "", "jdoe"},     // no "," gives an empty port
    };
    for (const Case& c : cases) {
        TServerEntry e = EntryPieces(c.Line);
        EXPECT_EQ(e.Server, c.Server) << c.Line;
        EXPECT_EQ(e.Port, c.Port) << c.Line;
        EXPECT_EQ(e.SSHUser, c.User) << c.Line;
    }
}

// Which entries the two roots give, and whether the window is needed for them.
TEST_F(ServerList, EntriesOfBothRootsMerged) {
    Entry(RegistryRoot::LocalMachine, "orvane-east,9300", "JDoe");
    Entry(RegistryRoot::LocalMachine, "orvane-west,9300", "jdoe");
    Entry(RegistryRoot::CurrentUser, "ORVANE-EAST,9300", "jdoe");   // the same, other case
    Entry(RegistryRoot::CurrentUser, "orvane-west,9300", "other");  // another user: its own line
    Entry(RegistryRoot::CurrentUser, "10.1.2.3,9200", "");
    // Five entries give four lines. The machine's entries come first, then those of the user that
    // are not there yet. Case does not count in the comparison, and the first spelling stays, so
    // JDoe is kept.
    EXPECT_EQ(ReadServerPairs(),
              (std::vector<std::string>{"orvane-east,9300=JDoe", "orvane-west,9300=jdoe",
                                        "orvane-west,9300=other", "10.1.2.3,9200="}));
}

TEST_F(ServerList, NoEntryAnywhereWritesAndTakesTheDefault) {
    // The second pass starts after the first has written the default entry, which is deleted again
    // so that there is nothing to choose from.
    for (bool keysExist : {false, true}) {
        SCOPED_TRACE(keysExist);
        if (keysExist) {
            // Both keys there but empty.
            DeleteRegistryValue(RegistryRoot::CurrentUser, kServersKey, "BROKERSERVER,9200");
            DeleteRegistryValue(RegistryRoot::LocalMachine, kServersKey, "none");
        }
        Ui.Created = Ui.Shown = 0;
        // The "?" marks show that all three are written, the user too, although it comes out
        // empty.
        std::string server = "?", port = "?", user = "?";
        EXPECT_EQ(GetServerInfo(server, port, user), kServerChosen);
        EXPECT_EQ(server, "BROKERSERVER");
        EXPECT_EQ(port, "9200");
        EXPECT_EQ(user, "");
        // The window is made but not shown, as the default leaves nothing to choose.
        EXPECT_EQ(Ui.Created, 1);
        EXPECT_EQ(Ui.Shown, 0);
        // The default is stored under the user's root, with no SSH user.
        EXPECT_EQ(UserValues(), (std::vector<TRegistryValue>{{"BROKERSERVER,9200", ""}}));
    }
}

// The same entry in both roots merges into one line, so there is nothing to ask. The choice is
// also remembered in LastServerChoice.
TEST_F(ServerList, OneEntryIsTakenWithoutTheWindow) {
    Entry(RegistryRoot::LocalMachine, "orvane-east,9300", "jdoe");
    Entry(RegistryRoot::CurrentUser, "orvane-east,9300", "jdoe");
    std::string server, port, user;
    EXPECT_EQ(GetServerInfo(server, port, user), kServerChosen);
    EXPECT_EQ(server, "orvane-east");
    EXPECT_EQ(port, "9300");
    EXPECT_EQ(user, "jdoe");
    EXPECT_EQ(Ui.Shown, 0);
    EXPECT_EQ(LastServerChoice().Result, kServerChosen);
    EXPECT_EQ(LastServerChoice().SSHUser, "jdoe");
}

TEST_F(ServerList, SeveralEntriesShowTheWindowWithTheFirstSelected) {
    Entry(RegistryRoot::LocalMachine, "orvane-east,9300", "jdoe");
    Entry(RegistryRoot::CurrentUser, "10.1.2.3,9200", "");
    // Receives a copy of the window as it opened, before the script selects another entry; it
    // needs some script to be constructed, so it gets an empty one.
    TScriptedConnectTo seen([](TScriptedConnectTo&, TrpcConfigActions&) {});
    Ui.Step = [&](TScriptedConnectTo& w, TrpcConfigActions& a) {
        seen = w;
        w.SelectEntry(1);
        // Runs the handler of a click on the list, which fills port and address from the entry
        // just selected.
        a.cboServerClick();
        EXPECT_TRUE(w.OkEnabled);
        EXPECT_EQ(w.Port, "9200");
        EXPECT_EQ(w.Address, "10.1.2.3");
        a.btnOkClick();
        EXPECT_TRUE(w.Closed);
    };
    std::string server, port, user = "?";
    EXPECT_EQ(GetServerInfo(server, port, user), kServerChosen);
    EXPECT_EQ(seen.Entries, (std::vector<std::string>{"orvane-east,9300=jdoe", "10.1.2.3,9200="}));
    EXPECT_EQ(seen.Selected, 0);
    EXPECT_EQ(seen.Port, "9300");
    EXPECT_EQ(seen.User, "jdoe");
    // The first entry was already looked up on opening, through the fixture's table.
    EXPECT_EQ(seen.Address, "10.9.8.7");
    EXPECT_EQ(server, "10.1.2.3");
    EXPECT_EQ(port, "9200");
    EXPECT_EQ(user, "");
}

TEST_F(ServerList, CancelHandsOutNothing) {
    Entry(RegistryRoot::CurrentUser, "orvane-east,9300", "");
    Entry(RegistryRoot::CurrentUser, "orvane-west,9300", "");
    // Two entries are needed above, as a single one would be taken without a window to cancel.
    Ui.Step = [](TScriptedConnectTo&, TrpcConfigActions& a) { a.butCancelClick(); };
    std::string server = "kept", port = "kept";
    EXPECT_EQ(GetServerInfo(server, port), kServerCancelled);
    // After a cancel the caller's variables keep their old values, so the result must be checked
    // before they are used.
    EXPECT_EQ(server, "kept");
    EXPECT_EQ(port, "kept");
    EXPECT_EQ(LastServerChoice().Result, kServerCancelled);
}

TEST_F(ServerList, NewEntryIsStoredAddedAndSelected) {
    Entry(RegistryRoot::CurrentUser, "orvane-east,9300", "");
    Entry(RegistryRoot::CurrentUser, "orvane-west,9300", "");
    Ui.NewServer = TNewServer{"10.0.0.5", "9400", "jdoe"};
    Ui.Step = [](TScriptedConnectTo& w, TrpcConfigActions& a) {
        a.btnNewClick();
        EXPECT_EQ(w.Entries.back(), "10.0.0.5,9400");
        // Rows 0 and 1 are the stored entries, so the new one is added as row 2 and selected at
        // once.
        EXPECT_EQ(w.Selected, 2);
        EXPECT_EQ(w.Port, "9400");
        // Held without the "=" part, so the user shows only when the window opens again.
        EXPECT_EQ(w.User, "");
        EXPECT_EQ(w.Address, "10.0.0.5");
        a.btnOkClick();
    };
    std::string server, port;
    EXPECT_EQ(GetServerInfo(server, port), kServerChosen);
    EXPECT_EQ(server, "10.0.0.5");
    EXPECT_EQ(port, "9400");
    // The registry does keep the user, as the data of the new entry.
    EXPECT_EQ(UserValues().back(), (TRegistryValue{"10.0.0.5,9400", "jdoe"}));

    // Add Server cancelled: nothing is added.
    Ui.NewServer.reset();
    Ui.Step = [](TScriptedConnectTo& w, TrpcConfigActions& a) {
        a.btnNewClick();
        // Three entries: the two from the start and the one stored by the first choice.
        EXPECT_EQ(w.Entries.size(), 3u);
        a.butCancelClick();
    };
    EXPECT_EQ(GetServerInfo(server, port), kServerCancelled);
    EXPECT_EQ(UserValues().size(), 3u);
}

TEST_F(ServerList, AddressShownForAServer) {
    struct Case {
        std::string Server;
        std::string Shown;
        bool LookedUp;
    };
    const Case cases[] = {
        {"10.1.2.3", "10.1.2.3", false},
        {"FE80:0:0:0:2AA:FF:FE9A:4CA2", "FE80:0:0:0:2AA:FF:FE9A:4CA2", false},
        {"fe80::2aa:ff:fe9a:4ca2", "Unknown!", true},  // lower-case letters go to the lookup
        {"orvane-east", "10.9.8.7", true},
        {"no-such-server", "Unknown!", true},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that a lookup from an earlier one does not count.
        Looked.clear();
        EXPECT_EQ(ServerAddressText(c.Server), c.Shown) << c.Server;
        EXPECT_EQ(!Looked.empty(), c.LookedUp) << c.Server;
        // IsAddressLike decides whether a lookup is made, so the two must always be opposite.
        EXPECT_EQ(IsAddressLike(c.Server), !c.LookedUp) << c.Server;
    }
}

// Without windows the first entry is taken, as a headless program needs.
TEST_F(ServerList, HeadlessChoiceTakesTheFirstEntry) {
    // Takes the place of the fixture's Ui. Two entries would otherwise open the window, and their
    // different ports show which one was taken.
    SetSignonUserInterface(nullptr);
    Entry(RegistryRoot::LocalMachine, "orvane-east,9300", "");
    Entry(RegistryRoot::CurrentUser, "orvane-west,9301", "");
    std::string server, port;
    EXPECT_EQ(GetServerInfo(server, port), kServerChosen);
    EXPECT_EQ(server, "orvane-east");
    EXPECT_EQ(port, "9300");
}

}  // namespace
}  // namespace kestrine::test

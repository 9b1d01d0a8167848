/*
 * Drives TCarrowin through creation, connecting, calls, contexts and keep-alive, mostly against
 * the simulated broker that the fixture runs. A test scripts the server's replies or faults, acts
 * on the broker, and then reads back both the broker's state and the requests the server recorded.
 * Connecting goes through a replaceable sign-on step, which CarrowinTest fills with one that
 * counts its runs. Failures are checked in the three ways they can surface: thrown, kept quiet in
 * CarrowinError, or passed to a handler. One test uses a small socket server of its own to force a
 * connection reset.
 */
#include "broker/carrowin.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "broker/broker_connections.h"
#include "broker/cipher.h"
#include "broker/registry.h"
#include "broker/reply_reader.h"
#include "broker/session.h"
#include "tests/broker/broker_failure.h"
#include "tests/broker/sim_broker_fixture.h"
#include "tests/support/process_state_scope.h"

namespace kestrine::test {
namespace {

const char* const kBrokerKey = "Software\\Orvane\\Broker";
// The function line is blank because the sign-on failure carries an empty Action.
const std::string kSignOnFailed =
    "Error encountered.\r\nFunction was: \r\nError was: Sign-on was not completed.";

// ---- creation and properties ---------------------------------------------------------------

TEST(CarrowinCreation, WritesMissingDefaultsAndReadsStoredValues) {
    // Must stand before the first broker, because the constructor reads its settings from the
    // registry and writes the ones that are missing.
    TempSettings settings;
    {
        TCarrowin broker;
        EXPECT_TRUE(broker.ClearParameters());
        EXPECT_TRUE(broker.ClearResults());
        EXPECT_EQ(broker.Server(), "BROKERSERVER");
        EXPECT_EQ(broker.ListenerPort(), 9200);
        EXPECT_EQ(broker.BrokerVersion(), "ZNV*1.1*65");
        EXPECT_EQ(broker.RPCTimeLimit(), 30);
        EXPECT_EQ(broker.PulseTimer().Interval(), 81000);
        EXPECT_FALSE(broker.PulseTimer().Enabled());
    }
    EXPECT_EQ(ReadRegistryString(RegistryRoot::LocalMachine, kBrokerKey, "ListenerPort"), "9200");
    EXPECT_EQ(ReadRegistryString(RegistryRoot::LocalMachine, kBrokerKey, "Server"), "BROKERSERVER");

    // Settings are stored as text, and "0" reads as false. They are read at creation, so a second
    // broker is made to see them.
    WriteRegistryString(RegistryRoot::LocalMachine, kBrokerKey, "ClearParameters", "0");
    WriteRegistryString(RegistryRoot::LocalMachine, kBrokerKey, "ClearResults", "0");
    WriteRegistryString(RegistryRoot::LocalMachine, kBrokerKey, "Server", "orvane.example");
    WriteRegistryString(RegistryRoot::LocalMachine, kBrokerKey, "ListenerPort", "9300");
    TCarrowin broker;
    EXPECT_FALSE(broker.ClearParameters());
    EXPECT_FALSE(broker.ClearResults());
    EXPECT_EQ(broker.Server(), "orvane.example");
    EXPECT_EQ(broker.ListenerPort(), 9300);
}

TEST(CarrowinCreation, NonNumericPortFailsWithConversionError) {
    TempSettings settings;
    // The last two characters are letters O, not zeros, so the conversion fails and the
    // constructor throws.
    WriteRegistryString(RegistryRoot::LocalMachine, kBrokerKey, "ListenerPort", "92OO");
    EXPECT_THROW(TCarrowin broker, EConvertError);
}

TEST(CarrowinProperties, TimeLimitHasFloorOf30) {
    TempSettings settings;
    TCarrowin broker;
    // Values under 30 are raised to it, so 10 and 29 both give 30. From 31 up they are stored as
    // written.
    const std::pair<int, int> cases[] = {{10, 30}, {120, 120}, {31, 31}, {29, 30}, {600, 600}};
    for (auto [written, stored] : cases) {
        broker.SetRPCTimeLimit(written);
        EXPECT_EQ(broker.RPCTimeLimit(), stored) << "written " << written;
    }
}

TEST(CarrowinProperties, ClearSwitchesClearAtOnce) {
    TempSettings settings;
    TCarrowin broker;
    broker.SetClearParameters(false);
    broker.SetClearResults(false);
    // Indexing an empty parameter list creates the entry, which is why Count is 1 afterwards. Both
    // switches are already off here, so switching them off again must clear nothing. Switching
    // them on empties the lists at once, without waiting for a call.
    broker.Param()[0].SetValue("x");
    broker.SetResults({"a", "b"});
    broker.SetClearParameters(false);
    broker.SetClearResults(false);
    EXPECT_EQ(broker.Param().Count(), 1u);
    EXPECT_EQ(broker.Results().size(), 2u);
    broker.SetClearParameters(true);
    broker.SetClearResults(true);
    EXPECT_EQ(broker.Param().Count(), 0u);
    EXPECT_TRUE(broker.Results().empty());
}

TEST(StrToIntRule, AcceptsIntegersOnly) {
    // Leading blanks, a sign and leading zeros are accepted. A trailing blank is not, nor is a
    // sign without digits, nor 99999999999, which does not fit a 32-bit int.
    EXPECT_EQ(StrToInt("42"), 42);
    EXPECT_EQ(StrToInt(" -7"), -7);
    EXPECT_EQ(StrToInt("+00012"), 12);
    for (const char* bad : {"", " ", "12 ", "1.5", "x1", "99999999999", "-"}) {
        EXPECT_THROW(StrToInt(bad), EConvertError) << '"' << bad << '"';
    }
}

// ---- connect and disconnect ------------------------------------------------------------------

class CarrowinTest : public SimBrokerTest {
  protected:
    // The step runs in the middle of connecting: the socket is open, Connecting is true and
    // Connected still false. It records that state, and its return value decides whether the
    // connect succeeds. A test that sets its own step replaces this one, so SignOns no longer
    // counts there.
    CarrowinTest() {
        SetSignOnStep([this](TCarrowin& broker) {
            ++SignOns;
            SeenSocket = broker.Socket();
            SeenConnecting = broker.Connecting() && !broker.Connected();
            return SignOnResult;
        });
    }
    int SignOns = 0;
    int SeenSocket = 0;
    bool SeenConnecting = false;
    bool SignOnResult = true;
};

TEST_F(CarrowinTest, ConnectRunsStepsInOrder) {
    TCarrowin& broker = NewBroker();
    broker.SetDebugMode(true);
    broker.SetConnected(true);

    ASSERT_TRUE(broker.Connected());
    EXPECT_EQ(SignOns, 1);
    EXPECT_NE(SeenSocket, 0);
    EXPECT_TRUE(SeenConnecting);
    // The session goes on over the very socket that the sign-on used.
    EXPECT_EQ(broker.Socket(), SeenSocket);
    EXPECT_TRUE(broker.PulseTimer().Enabled());
    // The open connection is registered once and can be found both by its socket and by its server
    // and port.
    EXPECT_EQ(ConnectionsOnSocket(broker.Socket()), 1u);
    EXPECT_EQ(ConnectionsToServer("127.0.0.1", Sim.Port()), 1u);

    // The debug message first, then the session, then the empty context.
    ASSERT_EQ(Ui.Messages.size(), 1u);
    // rfind with position 0 looks only at the start of the text, so a result of 0 means the
    // message begins with these words.
    EXPECT_EQ(Ui.Messages[0].Text.rfind("Control of debugging has been moved from the client to "
                                        "the server. To start a Debug session, do the "
                                        "following:\r\n\r\n1. On the server",
                                        0),
              0u);
    EXPECT_NE(Ui.Messages[0].Text.find("\r\n4. Connect the client application using the port "
                                       "number entered in Step #3."),
              std::string::npos);
    // Signing on sends nothing itself, as the fixture's step makes no call. The two requests are
    // the connect and the creation of a context with an empty name.
    EXPECT_EQ(Procedures(), (std::vector<std::string>{"TCPConnect", "ZNV CREATE CONTEXT"}));
    const sim::SimRequest context = Requests("ZNV CREATE CONTEXT").at(0);
    ASSERT_EQ(context.Params.size(), 1u);
    EXPECT_EQ(context.Params[0].Type, sim::kTypeLiteral);
    EXPECT_EQ(context.Params[0].Value.size(), 2u);  // the empty name, enciphered
    EXPECT_EQ(CipherDecode(context.Params[0].Value), "");
    EXPECT_EQ(context.Version, "0");

    // Disconnecting says goodbye to the server once and undoes what connecting set up: the socket,
    // the keep-alive timer and the registered entry.
    broker.SetConnected(false);
    EXPECT_FALSE(broker.Connected());
    EXPECT_EQ(broker.Socket(), 0);
    EXPECT_FALSE(broker.PulseTimer().Enabled());
    EXPECT_FALSE(BrokerConnectionsExist());
    EXPECT_EQ(Requests("#BYE#").size(), 1u);
}

TEST_F(CarrowinTest, FailedSignOnReportsAsAsked) {
    struct Case {
        const char* Name;
        TShowErrorMsgs Mode;
        bool Handler;
        bool Throws;
    };
    // With semRaise and no handler the error is thrown. With semQuiet it is only recorded. A
    // handler takes the error over even under semRaise, so nothing is thrown and the handler runs
    // once.
    const Case cases[] = {{"raise", semRaise, false, true},
                          {"quiet", semQuiet, false, false},
                          {"handler", semRaise, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SignOnResult = false;
        TCarrowin& broker = NewBroker();
        broker.SetShowErrorMsgs(c.Mode);
        int handled = 0;
        if (c.Handler) {
            broker.SetOnCarrowinFailure([&](TCarrowin&) { ++handled; });
        }
        // The step leaves its reason in the LogIn error text. That reason is added to
        // CarrowinError on a line of its own, but the exception's text does not contain it.
        SetSignOnStep([](TCarrowin& b) {
            b.LogIn().SetErrorText("Failed to select Division");
            return false;
        });
        if (c.Throws) {
            try {
                broker.SetConnected(true);
                ADD_FAILURE() << "no error";
            } catch (const EBrokerError& e) {
                EXPECT_EQ(e.Code, 20004);
                EXPECT_EQ(e.Action, "");
                EXPECT_EQ(std::string(e.what()), kSignOnFailed);
            }
        } else {
            EXPECT_NO_THROW(broker.SetConnected(true));
        }
        EXPECT_EQ(handled, c.Handler ? 1 : 0);
        EXPECT_EQ(broker.CarrowinError(), kSignOnFailed + "\nFailed to select Division");
        // However the failure was reported, the broker must end up fully disconnected, with no
        // socket and no registered entry.
        EXPECT_FALSE(broker.Connected());
        EXPECT_FALSE(broker.Connecting());
        EXPECT_EQ(broker.Socket(), 0);
        EXPECT_FALSE(BrokerConnectionsExist());
    }
}

TEST_F(CarrowinTest, WithoutSignOnStepConnectFails) {
    // Takes away the fixture's sign-on step. A missing step counts as a failed sign-on with the
    // same code, not as permission to go on.
    ResetConnectHooks();
    TCarrowin& broker = NewBroker();
    try {
        broker.SetConnected(true);
        FAIL() << "connected without a sign-on";
    } catch (const EBrokerError& e) {
        EXPECT_EQ(e.Code, 20004);
    }
    EXPECT_EQ(Requests("#BYE#").size(), 1u);  // the session was closed
}

TEST_F(CarrowinTest, RefusedConnectionFailsAndLeavesNothing) {
    TCarrowin& broker = NewBroker();
    Sim->SetRefuseConnections(true);
    try {
        broker.SetConnected(true);
        FAIL() << "connected to a refusing server";
    } catch (const EBrokerError& e) {
        // 10061 is the Winsock code for a refused connection. The failure comes before the sign-on
        // step, so SignOns stays 0, and Connecting must be back to false or a later attempt could
        // be blocked.
        EXPECT_EQ(e.Code, 10061);
        EXPECT_EQ(e.Action, "WSAConnectByName");
    }
    EXPECT_EQ(SignOns, 0);
    EXPECT_FALSE(broker.Connecting());
    // Can connect once the server listens again.
    Sim->SetRefuseConnections(false);
    broker.SetConnected(true);
    EXPECT_TRUE(broker.Connected());
}

TEST_F(CarrowinTest, ConnectionLostAnswerFailsTheFirstCall) {
    // The server answers the connect request itself with a text saying the connection is lost. The
    // connect still goes on to the sign-on, and the first call made there is the one that fails.
    sim::SimFault lost;
    lost.What = sim::SimFault::Kind::ConnectAnswer;
    lost.Text = "(connection lost)";
    Sim->SetFault("TCPConnect", lost);
    SetSignOnStep([](TCarrowin& b) {
        b.SetRemoteProcedure("ZZ ANY");
        b.strCall();
        return true;
    });
    TCarrowin& broker = NewBroker();
    try {
        broker.SetConnected(true);
        FAIL() << "connected over a lost connection";
    } catch (const EBrokerError& e) {
        // Which socket error appears is left open. The range takes the Winsock codes and leaves
        // out the broker's own, such as 20004 for a failed sign-on.
        EXPECT_GE(e.Code, 10004);
        EXPECT_LT(e.Code, 20000) << e.what();
    }
    EXPECT_FALSE(broker.Connected());
    EXPECT_EQ(broker.Socket(), 0);
    EXPECT_FALSE(BrokerConnectionsExist());
}

TEST_F(CarrowinTest, FailureAfterRegistrationLeavesNoEntryAndNoKeepAlive) {
    // The context is created after the sign-on, when the session is already open and registered. A
    // refusal at this point has to take back the entry, the timer and the socket, and still close
    // the session with a goodbye.
    ReplySecurity("ZNV CREATE CONTEXT", "Context refused for this workstation");
    TCarrowin& broker = NewBroker();
    EXPECT_THROW(broker.SetConnected(true), EBrokerError);
    EXPECT_FALSE(BrokerConnectionsExist());
    EXPECT_FALSE(broker.PulseTimer().Enabled());
    EXPECT_EQ(broker.Socket(), 0);
    EXPECT_EQ(Requests("#BYE#").size(), 1u);
}

TEST_F(CarrowinTest, ChangingServerDisconnectsOnlyForADifferentValue) {
    TCarrowin& broker = NewBroker();
    broker.SetConnected(true);
    // Setting the value it already has keeps the connection. "localhost" reaches the same machine,
    // but the comparison is of the text, so it counts as another server and disconnects.
    broker.SetServer("127.0.0.1");
    EXPECT_TRUE(broker.Connected());
    broker.SetServer("localhost");
    EXPECT_FALSE(broker.Connected());
    EXPECT_EQ(Requests("#BYE#").size(), 1u);
}

TEST_F(CarrowinTest, NewServerForgetsTokenServiceValues) {
    TCarrowin& broker = NewBroker();
    broker.SetConnected(true);
    broker.SetConnected(false);
    // Set while disconnected, to see what the next connect does with them. Reconnecting to the
    // same server and port keeps them, and connecting to another server puts them back to empty
    // and 0.
    broker.SetNerraLogonName("user@example");
    broker.SetIPsecSecurity(2);
    broker.SetConnected(true);  // same server and port: kept
    EXPECT_EQ(broker.NerraLogonName(), "user@example");
    broker.SetConnected(false);
    broker.SetServer("localhost");
    broker.SetConnected(true);
    EXPECT_EQ(broker.NerraLogonName(), "");
    EXPECT_EQ(broker.IPsecSecurity(), 0);
}

TEST_F(CarrowinTest, SecureConnectionWithoutTunnelNeverConnectsOpenly) {
    TCarrowin& broker = NewBroker();
    // No hook is installed to start a tunnel. The connect must fail before any request is sent and
    // must not fall back to a plain connection.
    broker.SetUseSecureConnection(securePlink);
    EXPECT_THROW(broker.SetConnected(true), EGeneralError);
    EXPECT_TRUE(Requests("TCPConnect").empty());
    EXPECT_FALSE(broker.Connecting());
}

TEST_F(CarrowinTest, TunnelHooksRunInTheirPlaces) {
    std::vector<std::string> log;
    bool running = false;
    TConnectHooks& hooks = ConnectHooks();
    hooks.ReadTunnelSwitches = [&](TCarrowin&) { log.push_back("switches"); };
    // The address and port returned here are where the broker connects, in place of its own Server
    // and ListenerPort. That is why port 1, set below, does no harm.
    hooks.StartTunnel = [&](TCarrowin&) {
        log.push_back("tunnel");
        running = true;
        return std::make_pair(std::string("127.0.0.1"), std::to_string(Sim.Port()));
    };
    hooks.TunnelRunning = [&](const TCarrowin&) { return running; };
    hooks.TerminateTunnel = [&](TCarrowin&, int code) {
        log.push_back("terminate " + std::to_string(code));
        running = false;
    };
    struct TForm : TOwnerForm {
        std::string Text = "Kestrine";
        std::string Caption() const override { return Text; }
        void SetCaption(const std::string& caption) override { Text = caption; }
    } form;

    TCarrowin& broker = NewBroker();
    broker.SetOwnerForm(&form);
    broker.SetListenerPort(1);  // the tunnel gives the real port
    broker.SetUseSecureConnection(securePlink);
    broker.SetConnected(true);
    // The caption gains the suffix while the tunnel is in use and gets its old text back on
    // disconnect.
    EXPECT_EQ(form.Text, "Kestrine (SSH Secure connection)");
    broker.SetConnected(false);
    EXPECT_EQ(form.Text, "Kestrine");
    // The switches are read before the tunnel starts, and the disconnect ends the tunnel through
    // the hook, with code 10.
    EXPECT_EQ(log, (std::vector<std::string>{"switches", "tunnel", "terminate 10"}));
}

// ---- calls -----------------------------------------------------------------------------------

TEST_F(CarrowinTest, CallClearsParamAlsoAfterFailure) {
    Reply("ZZ OK", {"a", "b"});
    ReplySecurity("ZZ REFUSED", "Not allowed");
    TCarrowin& broker = NewBroker();
    // In quiet mode the refused call returns instead of throwing, so one loop body can check both
    // outcomes.
    broker.SetShowErrorMsgs(semQuiet);
    for (const char* procedure : {"ZZ OK", "ZZ REFUSED"}) {
        SCOPED_TRACE(procedure);
        broker.SetRemoteProcedure(procedure);
        broker.Param()[0].SetPType(TParamType::literal);
        broker.Param()[0].SetValue("v");
        broker.Call();
        EXPECT_EQ(broker.Param().Count(), 0u);
    }
}

TEST_F(CarrowinTest, SecuritySegmentByMode) {
    // The reply carries an error text and data together, which shows what becomes of the data in
    // the two modes. Thrown, the error hides it. In quiet mode strCall still returns it, and the
    // error text is found in CarrowinError.
    Sim->RegisterProcedure("ZZ REFUSED", [](sim::SimConnection&, const sim::SimRequest&) {
        sim::SimReply reply;
        reply.SecuritySegment = "Access denied";
        reply.Data = "partial";
        return reply;
    });
    TCarrowin& broker = NewBroker();
    broker.SetRemoteProcedure("ZZ REFUSED");
    try {
        // The broker is not connected yet. A call connects by itself first.
        broker.strCall();
        FAIL() << "no error";
    } catch (const EBrokerError& e) {
        EXPECT_EQ(std::string(e.what()), "Access denied");
        EXPECT_EQ(e.Action, "Error Returned");
        EXPECT_EQ(e.Code, 0);
    }
    broker.SetShowErrorMsgs(semQuiet);
    EXPECT_EQ(broker.strCall(), "partial");
    EXPECT_EQ(broker.CarrowinError(), "Access denied");
    // A refusal by the server is an answer, not a lost connection, so the session stays open.
    EXPECT_TRUE(broker.Connected());
}

TEST_F(CarrowinTest, KeptReplyStringIsReadIntoAgain) {
    // At 200 characters the text is too long for a string's internal buffer, so it lives on the
    // heap. An unchanged data() after the second call then shows that the caller's memory was used
    // again and not replaced.
    const std::string line(200, 'p');
    Reply("ZZ OK", {line, line});
    ReplySecurity("ZZ REFUSED", "No");
    TCarrowin& broker = NewBroker();
    broker.SetRemoteProcedure("ZZ OK");
    std::string reply;
    broker.strCall(reply);
    EXPECT_EQ(reply, line + "\r\n" + line);
    const char* memory = reply.data();
    broker.SetRemoteProcedure("ZZ OK");
    broker.strCall(reply);
    EXPECT_EQ(reply, line + "\r\n" + line);
    EXPECT_EQ(reply.data(), memory);

    // A failure that was handled leaves no stale text behind.
    broker.SetShowErrorMsgs(semQuiet);
    broker.SetOnCarrowinFailure([](TCarrowin&) {});
    broker.SetRemoteProcedure("ZZ REFUSED");
    broker.strCall(reply);
    EXPECT_EQ(reply, "");
    EXPECT_EQ(broker.CarrowinError(), "No");
}

// Call and lstCall take the lines out while a long reply comes; they are the lines of its text,
// a handled failure leaves none, and Call adds to Results kept from before.
TEST_F(CarrowinTest, LinesOfALongReplyAreTheLinesOfItsText) {
    std::vector<std::string> sent;
    // The lengths vary so that line ends fall at many different places in the received pieces.
    // Every fifth line ends in a character outside ASCII, and every eleventh carries a lone
    // carriage return at its end. The x characters average 48 a line, about 960,000 in 20,000
    // lines, and the numbers, carets and line ends take the text past the million asked for below.
    for (int i = 0; i < 20000; ++i) {
        sent.push_back(std::to_string(i) + "^" +
                       std::string(static_cast<std::size_t>(i % 97), 'x') +
                       (i % 5 == 0 ? "^\u00e9" : "") + (i % 11 == 0 ? "\r" : ""));
    }
    Reply("ZZ LONG", sent);
    ReplySecurity("ZZ REFUSED", "No");
    TCarrowin& broker = NewBroker();
    broker.SetConnected(true);
    broker.SetRemoteProcedure("ZZ LONG");
    const std::string text = broker.strCall();
    ASSERT_GT(text.size(), 1000000u);
    const std::vector<std::string> expected = SplitResultLines(text);
    ASSERT_GT(expected.size(), sent.size());  // the lone CRs break lines too

    // The old entry shows that lstCall replaces what the caller's list held before.
    std::vector<std::string> lines{"old"};
    broker.lstCall(lines);
    EXPECT_EQ(lines, expected);
    broker.Call();
    EXPECT_EQ(broker.Results(), expected);

    // With the switch off, Call adds to Results, so one kept line is followed by the complete
    // reply.
    broker.SetClearResults(false);
    broker.Results() = {"kept"};
    broker.Call();
    ASSERT_EQ(broker.Results().size(), expected.size() + 1);
    EXPECT_EQ(broker.Results().front(), "kept");
    EXPECT_EQ(broker.Results().back(), expected.back());

    broker.SetShowErrorMsgs(semQuiet);
    broker.SetOnCarrowinFailure([](TCarrowin&) {});
    broker.SetRemoteProcedure("ZZ REFUSED");
    broker.lstCall(lines);
    EXPECT_TRUE(lines.empty());
}

TEST_F(CarrowinTest, OnRPCCallSeesEveryReply) {
    Reply("ZZ OK", {"x", "y"});
    ReplySecurity("ZZ REFUSED", "No");
    TCarrowin& broker = NewBroker();
    // Connecting first keeps the requests made while connecting apart from the two calls being
    // watched.
    broker.SetConnected(true);
    std::vector<std::string> seen;
    broker.SetOnRPCCall([&](TCarrowin& b) { seen.push_back(b.OnCallResultStr()); });
    broker.SetRemoteProcedure("ZZ OK");
    broker.Call();
    broker.SetRemoteProcedure("ZZ REFUSED");
    // The handler also runs for the refused call, before the error reaches the caller, and sees an
    // empty result.
    EXPECT_THROW(broker.Call(), EBrokerError);
    EXPECT_EQ(seen, (std::vector<std::string>{"x\r\ny", ""}));
}

TEST_F(CarrowinTest, HandledFailureRecreatesContext) {
    ReplySecurity("ZZ REFUSED", "Not now");
    TCarrowin& broker = NewBroker();
    int handled = 0;
    std::string seenByHandler;
    broker.SetOnCarrowinFailure([&](TCarrowin& b) {
        ++handled;
        seenByHandler = b.CarrowinError();
    });
    // CreateContext connects by itself. The requests are cleared afterwards so that only those
    // caused by the failure are counted.
    ASSERT_TRUE(broker.CreateContext("KWYHL GUI"));
    EXPECT_EQ(broker.CurrentContext(), "KWYHL GUI");
    Sim->ClearRequests();

    broker.SetRemoteProcedure("ZZ REFUSED");
    // The handler takes the place of the exception and the call returns an empty text. The broker
    // then creates its current context again over the open connection, and doing so leaves the
    // error text and CurrentContext as they were.
    EXPECT_EQ(broker.strCall(), "");
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(seenByHandler, "Not now");
    EXPECT_EQ(broker.CarrowinError(), "Not now");
    const std::vector<sim::SimRequest> contexts = Requests("ZNV CREATE CONTEXT");
    ASSERT_EQ(contexts.size(), 1u);
    EXPECT_EQ(CipherDecode(contexts[0].Params.at(0).Value), "KWYHL GUI");
    EXPECT_EQ(broker.CurrentContext(), "KWYHL GUI");
}

TEST_F(CarrowinTest, HandledLostConnectionReconnectsIntoTheSameContext) {
    Reply("ZZ OK", {"fine"});
    TCarrowin& broker = NewBroker();
    int handled = 0;
    broker.SetOnCarrowinFailure([&](TCarrowin&) { ++handled; });
    ASSERT_TRUE(broker.CreateContext("KWYHL GUI"));
    sim::SimFault cut;
    // The server closes the connection partway through the reply. Since a handler is set, the
    // broker signs on again by itself, which makes two sign-ons with the one from CreateContext.
    // The interrupted call still returns an empty text.
    cut.What = sim::SimFault::Kind::CloseMidReply;
    Sim->SetFault("ZZ OK", cut);
    Sim->ClearRequests();

    broker.SetRemoteProcedure("ZZ OK");
    EXPECT_EQ(broker.strCall(), "");
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(SignOns, 2);

    // Reconnecting creates the empty context first, then the one the broker was in.
    const std::vector<sim::SimRequest> contexts = Requests("ZNV CREATE CONTEXT");
    ASSERT_EQ(contexts.size(), 2u);
    EXPECT_EQ(CipherDecode(contexts[0].Params.at(0).Value), "");
    EXPECT_EQ(CipherDecode(contexts[1].Params.at(0).Value), "KWYHL GUI");
    EXPECT_EQ(broker.CurrentContext(), "KWYHL GUI");
    EXPECT_TRUE(broker.Connected());
}

TEST_F(CarrowinTest, ResultsAccumulateWithoutClearResults) {
    Reply("ZZ OK", {"one", "two"});
    TCarrowin& broker = NewBroker();
    broker.SetRemoteProcedure("ZZ OK");
    broker.Call();
    broker.Call();
    // ClearResults is on at first, so the second call replaced the lines of the first.
    EXPECT_EQ(broker.Results().size(), 2u);
    broker.SetClearResults(false);
    broker.Call();
    EXPECT_EQ(broker.Results(), (std::vector<std::string>{"one", "two", "one", "two"}));
    std::vector<std::string> other{"old"};
    // A list passed by the caller is replaced even while ClearResults is off. The switch governs
    // only the broker's own Results.
    broker.lstCall(other);
    EXPECT_EQ(other, (std::vector<std::string>{"one", "two"}));
}

// A call cut short or out of time lets the connection go, as lost; the next call signs on again.
TEST_F(CarrowinTest, LostConnectionDisconnectsAndNextCallSignsOnAgain) {
    // Lowers the least time limit for this test, so the server that does not answer is given up on
    // quickly instead of after the usual minimum of 30.
    const TCallLimitScope quick(&TCallState::LeastTimeLimit, 1);
    const struct {
        const char* Name;
        sim::SimFault::Kind Fault;
        const char* Action;
        int Code;
    } cases[] = {
        {"cut", sim::SimFault::Kind::CloseMidReply, "connection lost", -1},
        {"timed out", sim::SimFault::Kind::NeverAnswer, "recv", 10060},
    };
    Reply("ZZ OK", {"fine"});
    TCarrowin& broker = NewBroker();
    broker.SetRPCTimeLimit(1);
    broker.SetRemoteProcedure("ZZ OK");
    broker.Call();
    int signOns = 1;
    ASSERT_EQ(SignOns, signOns);
    for (const auto& c : cases) {
        sim::SimFault fault;
        fault.What = c.Fault;
        // The fault strikes one call only. The same procedure answers normally in the call that
        // follows, which is where the new sign-on is checked.
        Sim->SetFault("ZZ OK", fault);
        broker.SetRemoteProcedure("ZZ OK");
        EBrokerError e = test::Failure([&] { broker.Call(); });
        EXPECT_EQ(e.Action, c.Action) << c.Name;
        if (c.Code >= 0) {
            EXPECT_EQ(e.Code, c.Code) << c.Name;
        }
        EXPECT_FALSE(broker.Connected()) << c.Name;
        EXPECT_TRUE(broker.ConnectionLost()) << c.Name;
        EXPECT_FALSE(broker.PulseTimer().Enabled()) << c.Name;
        EXPECT_FALSE(BrokerConnectionsExist()) << c.Name;

        broker.SetRemoteProcedure("ZZ OK");
        broker.Call();
        EXPECT_EQ(broker.Results(), std::vector<std::string>{"fine"}) << c.Name;
        // The expected count goes up by one per case: the first call signed on once, and each lost
        // connection adds one more.
        EXPECT_EQ(SignOns, ++signOns) << c.Name;
        EXPECT_FALSE(broker.ConnectionLost()) << c.Name;
        EXPECT_TRUE(broker.PulseTimer().Enabled()) << c.Name;
    }
}

// A server that accepts, answers every request with "1", and resets the connection on the
// request number given, so the client sees a connection reset (10054).
class TResettingServer {
  public:
    // The port is left at 0, so the system picks a free one and getsockname reads it back. The
    // socket already listens before the thread starts, so a client can connect as soon as the
    // constructor returns.
    explicit TResettingServer(int resetOnRequest) : FResetOn(resetOnRequest) {
        FListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &length);
        FPort = ntohs(address.sin_port);
        listen(FListen, 4);
        FThread = std::thread([this] { Serve(); });
    }
    // The thread may be waiting in accept or in recv. Shutting down the listening socket wakes the
    // first and shutting down the active connection wakes the second; otherwise join would wait
    // forever. The stop flag is set before both.
    ~TResettingServer() {
        FStop = true;
        shutdown(FListen, SHUT_RDWR);
        const int active = FActive.load();
        if (active >= 0) {
            shutdown(active, SHUT_RDWR);
        }
        close(FListen);
        FThread.join();
    }
    int Port() const { return FPort; }
    int Connections() const { return FConnections; }

  private:
    void Serve() {
        // Counted outside the accept loop, so the number runs on over later connections. The reset
        // therefore happens once, and a client that reconnects is answered normally.
        int request = 0;
        while (!FStop) {
            int fd = accept(FListen, nullptr, nullptr);
            if (fd < 0) {
                return;
            }
            ++FConnections;
            FActive = fd;
            std::string pending;
            char buffer[4096];
            for (;;) {
                ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    break;
                }
                // TCP keeps no message borders. One recv may bring part of a request or several,
                // so bytes are collected until the closing 0x04 is found and requests are taken
                // off the front one by one.
                pending.append(buffer, static_cast<std::size_t>(n));
                std::size_t end;
                bool reset = false;
                while ((end = pending.find('\x04')) != std::string::npos) {
                    // When the name is absent, find gives npos, which is not below end, so the
                    // request counts as an ordinary one. The comparison also keeps a later request
                    // in the buffer from being mistaken for this one.
                    const bool connect =
                        pending.rfind("[ZNV]10", 0) == 0 && pending.find("TCPConnect") < end;
                    pending.erase(0, end + 1);
                    if (++request == FResetOn) {
                        reset = true;
                        break;
                    }
                    // The length is given because a plain C string would stop at the first zero
                    // byte and lose both.
                    const std::string reply =
                        std::string("\0\0", 2) + (connect ? "accept" : "1") + "\x04";
                    // MSG_NOSIGNAL turns writing to a closed connection into an error return.
                    // Without it, SIGPIPE would end the test process.
                    send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                }
                if (reset) {
                    // Lingering switched on with a time of zero makes close send a reset instead
                    // of an orderly end. This is what the client sees as 10054.
                    linger off{1, 0};
                    setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
                    break;
                }
            }
            // Cleared before the close, because the system may give the descriptor's number to
            // something else afterwards.
            FActive = -1;
            close(fd);
        }
    }

    int FResetOn;
    int FListen = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FConnections{0};
    std::atomic<int> FActive{-1};
    std::thread FThread;
};

TEST_F(CarrowinTest, ConnectionResetDisconnectsAndNextCallReconnects) {
    // Requests: connect, empty context, the call that is reset.
    TResettingServer server(3);
    TCarrowin& broker = NewBroker();
    broker.SetListenerPort(server.Port());
    broker.SetRemoteProcedure("ZZ ANY");
    try {
        broker.strCall();
        FAIL() << "no error";
    } catch (const EBrokerError& e) {
        EXPECT_EQ(e.Code, 10054);
    }
    EXPECT_FALSE(broker.Connected());
    // The second call connects anew and sends requests 4 to 6: connect, empty context and the call
    // itself. None of them is the third, so the plain "1" comes back.
    EXPECT_EQ(broker.strCall(), "1");
    EXPECT_EQ(server.Connections(), 2);
    EXPECT_EQ(SignOns, 2);
    // The server is a local of this test, so the session is ended while it still runs.
    broker.SetConnected(false);
}

TEST_F(CarrowinTest, CallAfterQuietFailedConnectSendsNothing) {
    TCarrowin& broker = NewBroker();
    broker.SetShowErrorMsgs(semQuiet);
    Sim->SetRefuseConnections(true);
    broker.SetRemoteProcedure("ZZ ANY");
    // In quiet mode the failed connect does not stop the call. It goes on without a socket, so the
    // error left at the end is the one about the missing socket, and the result is empty.
    EXPECT_EQ(broker.strCall(), "");
    EXPECT_NE(broker.CarrowinError().find("WSAENOTSOCK"), std::string::npos)
        << broker.CarrowinError();
    EXPECT_FALSE(broker.Connected());
}

TEST_F(CarrowinTest, NonBrokerErrorPassesThroughAndStillClearsParam) {
    TCarrowin& broker = NewBroker();
    broker.SetConnected(true);
    int notified = 0;
    broker.SetOnRPCCall([&](TCarrowin&) { ++notified; });
    broker.SetRemoteProcedure("ZZ ANY");
    broker.Param()[0].SetPType(TParamType::literal);
    broker.Param()[0].SetValue(std::string(1000, 'x'));  // too long for one field
    // This error is not an EBrokerError, so it reaches the caller as it is. The clean-up still has
    // to run: the call is announced to the handler, the parameters are cleared and the timer is
    // switched on again.
    EXPECT_THROW(broker.Call(), EGeneralError);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(broker.Param().Count(), 0u);
    EXPECT_TRUE(broker.PulseTimer().Enabled());
}

// ---- context ---------------------------------------------------------------------------------

TEST_F(CarrowinTest, CreateContextAnswers) {
    TCarrowin& broker = NewBroker();
    broker.SetConnected(true);

    // The first answer decides the result: "0" means the context was refused and "1" that it was
    // created. CurrentContext holds the name only after a success.
    Reply("ZNV CREATE CONTEXT", {"0"});
    EXPECT_FALSE(broker.CreateContext("KWYHL GUI"));
    EXPECT_EQ(broker.CurrentContext(), "");

    Reply("ZNV CREATE CONTEXT", {"1"});
    EXPECT_TRUE(broker.CreateContext("KWYHL GUI"));
    EXPECT_EQ(broker.CurrentContext(), "KWYHL GUI");

    // A security text saying that the user lacks access to the option counts as a plain no: false
    // is returned without an exception, and the context held before is given up. Another security
    // text is a real error, thrown or kept quiet by the mode.
    ReplySecurity("ZNV CREATE CONTEXT", "The user SMITH does not have access to option KWYHL GUI");
    EXPECT_FALSE(broker.CreateContext("KWYHL GUI"));
    EXPECT_EQ(broker.CurrentContext(), "");

    ReplySecurity("ZNV CREATE CONTEXT", "Application context unknown");
    EXPECT_THROW(broker.CreateContext("KWYHL GUI"), EBrokerError);

    broker.SetShowErrorMsgs(semQuiet);
    EXPECT_FALSE(broker.CreateContext("KWYHL GUI"));
    EXPECT_EQ(broker.CarrowinError(), "Application context unknown");
}

TEST_F(CarrowinTest, CreateContextSharesTheConnection) {
    Reply("ZZ OK", {"fine"});
    TCarrowin& broker = NewBroker();
    broker.SetRemoteProcedure("ZZ OK");
    broker.Param()[0].SetPType(TParamType::literal);
    broker.Param()[0].SetValue("kept");
    broker.SetResults({"kept"});
    // This also opens the connection, as the broker was not connected. The single TCPConnect below
    // shows that the temporary broker used the same session.
    ASSERT_TRUE(broker.CreateContext("KWYHL GUI"));

    // The caller's call state is untouched, and the temporary broker left the connection open.
    EXPECT_EQ(broker.RemoteProcedure(), "ZZ OK");
    EXPECT_EQ(broker.Param()[0].Value(), "kept");
    EXPECT_EQ(broker.Results(), std::vector<std::string>{"kept"});
    // The temporary broker has taken its own entry out again, so only the caller's is left on the
    // socket.
    EXPECT_EQ(ConnectionsOnSocket(broker.Socket()), 1u);
    EXPECT_TRUE(Requests("#BYE#").empty());
    EXPECT_EQ(Requests("TCPConnect").size(), 1u);
    broker.Call();
    EXPECT_EQ(broker.Results(), std::vector<std::string>{"fine"});

    broker.SetConnected(false);
    EXPECT_EQ(Requests("#BYE#").size(), 1u);
}

// ---- keep-alive ------------------------------------------------------------------------------

TEST_F(CarrowinTest, KeepAliveKeepsTheCallersState) {
    TCarrowin& broker = NewBroker();
    broker.SetConnected(true);
    // Set away from its default, so that a keep-alive which failed to put the switch back would
    // show.
    broker.SetClearParameters(false);
    broker.SetRemoteProcedure("KWYHL LIST");
    broker.SetRpcVersion("2");
    broker.Param()[0].SetPType(TParamType::literal);
    broker.Param()[0].SetValue("3240101");
    broker.SetResults({"earlier"});
    Sim->ClearRequests();

    // Fires the timer by hand, with no waiting for its interval. The request goes out with a
    // version of its own and no parameters, though the broker holds a version and a parameter for
    // its next call.
    broker.PulseTimer().Tick();

    const std::vector<sim::SimRequest> pulses = Requests("ZNV IM HERE");
    ASSERT_EQ(pulses.size(), 1u);
    EXPECT_EQ(pulses[0].Version, "1.106");
    EXPECT_TRUE(pulses[0].Params.empty());
    EXPECT_FALSE(broker.ClearParameters());
    EXPECT_EQ(broker.RemoteProcedure(), "KWYHL LIST");
    EXPECT_EQ(broker.RpcVersion(), "2");
    EXPECT_EQ(broker.Param()[0].Value(), "3240101");
    EXPECT_EQ(broker.Results(), std::vector<std::string>{"earlier"});
    EXPECT_TRUE(broker.PulseTimer().Enabled());
}

TEST_F(CarrowinTest, KeepAliveFailureGoesToItsHandler) {
    TCarrowin& broker = NewBroker();
    broker.SetConnected(true);
    broker.SetRemoteProcedure("KWYHL LIST");
    ReplySecurity("ZNV IM HERE", "Session expired");

    // Without a handler the failure is thrown to whoever runs the tick. With one, its text goes to
    // the handler and nothing is thrown. In both cases the caller's remote procedure is put back.
    EXPECT_THROW(broker.PulseTimerTick(), EBrokerError);
    EXPECT_EQ(broker.RemoteProcedure(), "KWYHL LIST");

    std::string reported;
    broker.SetOnPulseError([&](TCarrowin&, const std::string& text) { reported = text; });
    EXPECT_NO_THROW(broker.PulseTimer().Tick());
    EXPECT_EQ(reported, "Session expired");
    EXPECT_EQ(broker.RemoteProcedure(), "KWYHL LIST");
}

TEST_F(CarrowinTest, TimerIsOffDuringACall) {
    TCarrowin& broker = NewBroker();
    broker.SetConnected(true);
    // Starts as true, so a false at the end can only come from the handler having run during the
    // call.
    bool enabledInCall = true;
    broker.SetOnRPCCall([&](TCarrowin& b) { enabledInCall = b.PulseTimer().Enabled(); });
    broker.SetRemoteProcedure("ZNV IM HERE");
    broker.Call();
    EXPECT_FALSE(enabledInCall);
    EXPECT_TRUE(broker.PulseTimer().Enabled());
}

TEST(BrokerConnections, DuplicatesAndSharing) {
    // Registered connections are shared by the whole process, so entries left by other tests would
    // upset the counts.
    ProcessStateScope freshProcess;
    TempSettings settings;
    TCarrowin a;
    TCarrowin b;
    RegisterConnection(a);
    RegisterConnection(b);
    // Neither broker is connected, so both have socket 0 and count as sharing it.
    EXPECT_EQ(ConnectionsOnSocket(0), 2u);
    EXPECT_EQ(ConnectionsToServer("BROKERSERVER", 9200), 2u);
    // The result tells whether another broker still uses the same socket. It is true while b
    // remains and false once the last entry has gone.
    EXPECT_TRUE(UnregisterConnection(a));
    EXPECT_FALSE(UnregisterConnection(b));
    EXPECT_FALSE(BrokerConnectionsExist());
}

}  // namespace
}  // namespace kestrine::test

// The tunnel through a real OpenSSH server on loopback, with both real clients: the simulated
// server is reached only through the tunnel, whose local port differs from the server's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "signon/tunnel.h"
#include "tests/signon/sign_on_fixture.h"
#include "tests/support/process_state_scope.h"
#include "tests/support/real_sshd.h"
#include "tests/support/temp_settings.h"

namespace kestrine::test {
namespace {

// Pairs each client's secure kind with a label that is used only in the failure traces, so that
// one loop body covers both clients.
struct Kind {
    const char* Name;
    TSecure Secure;
};
const Kind kKinds[] = {{"ssh", secureAttachmate}, {"plink", securePlink}};

// Each test gets its own SSH server as well as the simulated one. Sshd is a member, so it is
// constructed before the constructor body below and stopped from outliving the fixture.
class TunnelSshdTest : public SignOnTest {
  protected:
    TunnelSshdTest() {
        InstallTunnel();
        Reply("KWYHL ECHO", {"through the tunnel"});
    }
    // The skip is made here because a constructor cannot keep the test body from running.
    void SetUp() override {
        if (!Sshd.Problem().empty()) {
            GTEST_SKIP() << "no sshd to test against: " << Sshd.Problem();
        }
    }

    // The clients aimed at the test's server, with its keys.
    void UseServer(bool wrongKey, bool unknownHost) {
        // Both clients are set whichever kind comes next, so one call before a loop over kKinds is
        // enough.
        TunnelClients().SSHOptions = Sshd.SSHOptions(wrongKey, unknownHost);
        TunnelClients().PlinkOptions = Sshd.PlinkOptions(wrongKey, unknownHost);
    }

    // Gives a new broker on each call, with everything set that a connect would otherwise have to
    // ask for: codes, user and password.
    TCarrowin& TunnelBroker(TSecure kind) {
        TCarrowin& broker = NewBroker();
        broker.SetAccessVerifyCodes("ACC1;VER1!");
        broker.SetUseSecureConnection(kind);
        int local = FreeLoopbackPort();
        // The two ports must differ, or a broker that went straight to the simulated server would
        // look the same as one using the tunnel. If Sim were on 9200 and 9200 were drawn, another
        // port is drawn.
        while (local == Sim.Port()) {
            local = FreeLoopbackPort();
        }
        broker.SetSSHport(std::to_string(local));
        broker.SetSSHUser(Sshd.User());
        // Key authentication carries it; plink is given a password all the same.
        broker.SetSSHpw("Not-The-Password-7");
        return broker;
    }

    // No child of the test is left but the server.
    std::vector<pid_t> ChildrenButServer() {
        // The SSH server is itself a child of the test process, so its pid is taken out; an empty
        // result then means that no client was left running or unreaped.
        std::vector<pid_t> children = ChildProcesses();
        std::erase(children, Sshd.Pid());
        return children;
    }

    RealSshd Sshd;
};

TEST_F(TunnelSshdTest, SignOnAndACallGoThroughEachClient) {
    UseServer(false, false);
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.Name);
        TCarrowin& broker = TunnelBroker(kind.Secure);
        try {
            broker.SetConnected(true);
        } catch (const EBrokerError& e) {
            FAIL() << e.what() << "\n" << Sshd.Log();
        }
        EXPECT_TRUE(broker.Connected());
        EXPECT_EQ(broker.IPsecSecurity(), 2);
        EXPECT_EQ(broker.User().Name(), "SMITH,JANE");
        broker.SetRemoteProcedure("KWYHL ECHO");
        EXPECT_EQ(broker.strCall(), "through the tunnel");
        ASSERT_NE(TunnelProcessId(broker), 0);
        broker.SetConnected(false);
        EXPECT_FALSE(TunnelRunning(broker));
        EXPECT_EQ(ChildrenButServer(), std::vector<pid_t>{});
    }
    EXPECT_EQ(Requests("YQS AV CODE").size(), 2u);
}

// Two brokers of one program, each through its own tunnel: one disconnecting leaves the
// other's tunnel and connection alone.
TEST_F(TunnelSshdTest, EachBrokerEndsOnlyItsOwnTunnel) {
    UseServer(false, false);
    TCarrowin& first = TunnelBroker(secureAttachmate);
    first.SetConnected(true);
    // Its local port is taken now, so the second gets another.
    TCarrowin& second = TunnelBroker(securePlink);
    try {
        second.SetConnected(true);
    } catch (const EBrokerError& e) {
        FAIL() << e.what() << "\n" << Sshd.Log();
    }
    ASSERT_TRUE(first.Connected());
    ASSERT_NE(TunnelProcessId(first), 0);
    ASSERT_NE(TunnelProcessId(second), 0);
    EXPECT_NE(TunnelProcessId(first), TunnelProcessId(second));

    first.SetConnected(false);
    EXPECT_FALSE(TunnelRunning(first));
    EXPECT_TRUE(TunnelRunning(second));
    second.SetRemoteProcedure("KWYHL ECHO");
    EXPECT_EQ(second.strCall(), "through the tunnel");
    EXPECT_TRUE(second.Connected());

    second.SetConnected(false);
    EXPECT_FALSE(AnyTunnelRunning());
    EXPECT_EQ(ChildrenButServer(), std::vector<pid_t>{});
}

TEST_F(TunnelSshdTest, RefusalsEndWithTheirClearErrorWithinTheLimit) {
    struct Case {
        const char* Name;
        bool WrongKey;
        bool UnknownHost;
        bool Missing;
        const char* SSHSaid;
        const char* PlinkSaid;
    };
    const Case cases[] = {
        {"unknown host key", false, true, false, "Host key verification failed",
         "Cannot confirm a host key in batch mode"},
        {"wrong key", true, false, false, "Permission denied (publickey)",
         "No supported authentication methods available"},
        {"client missing", false, false, true, "could not be started: No such file or directory",
         "could not be started: No such file or directory"},
    };
    for (const Case& c : cases) {
        for (const Kind& kind : kKinds) {
            SCOPED_TRACE(std::string(c.Name) + " with " + kind.Name);
            UseServer(c.WrongKey, c.UnknownHost);
            if (c.Missing) {
                TunnelClients().SSHProgram = "kestrine-test-no-such-ssh";
                TunnelClients().PlinkProgram = "kestrine-test-no-such-plink";
            }
            TCarrowin& broker = TunnelBroker(kind.Secure);
            const auto start = std::chrono::steady_clock::now();
            std::string error;
            try {
                broker.SetConnected(true);
            } catch (const EBrokerError& e) {
                error = e.what();
            }
            EXPECT_LT(std::chrono::steady_clock::now() - start, TunnelClients().WaitLimit);
            const std::string said = kind.Secure == securePlink ? c.PlinkSaid : c.SSHSaid;
            EXPECT_NE(error.find(said), std::string::npos) << error;
            EXPECT_EQ(error.find("Not-The-Password-7"), std::string::npos) << error;
            EXPECT_FALSE(broker.Connected());
            EXPECT_FALSE(TunnelRunning(broker));
            EXPECT_EQ(ChildrenButServer(), std::vector<pid_t>{});
            TunnelClients() = TTunnelClients{};
        }
    }
    EXPECT_TRUE(Requests("YQS AV CODE").empty());
}

// A server on IPv6 loopback: each client's IPv6 form of the forwarding carries the sign-on.
TEST(TunnelSshdIPv6, BothClientsForwardToAnIPv6Server) {
    ProcessStateScope fresh;
    TempSettings settings;
    TScriptedSignonUserInterface ui;
    sim::SimServer server("::1");
    try {
        server.Start();
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
    }
    RealSshd sshd(true);
    if (!sshd.Problem().empty()) {
        GTEST_SKIP() << "no sshd to test against: " << sshd.Problem();
    }
    auto reply = [&](const std::string& procedure, const std::string& data) {
        server.RegisterProcedure(procedure, [data](sim::SimConnection&, const sim::SimRequest&) {
            sim::SimReply answer;
            answer.Data = data;
            return answer;
        });
    };
    reply("YQS SIGNON SETUP", "ORVANE-TEST\r\nVOL1\r\nUCI1\r\n\r\n\r\n0");
    reply("YQS AV CODE", "42\r\n0\r\n0\r\nGood morning");
    reply("YQS DIVISION GET", "0");
    reply("YQS GET USER INFO", "42\r\nSMITH,JANE\r\nJane Smith\r\n500");
    reply("ZNV GET BROKER INFO", "180");
    reply("ZNV CREATE CONTEXT", "1");
    InstallSignOn();
    InstallTunnel();
    TunnelClients().SSHOptions = sshd.SSHOptions();
    TunnelClients().PlinkOptions = sshd.PlinkOptions();
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.Name);
        TCarrowin broker;
        broker.SetServer("::1");
        broker.SetListenerPort(server.Port());
        broker.SetAccessVerifyCodes("ACC1;VER1!");
        broker.SetUseSecureConnection(kind.Secure);
        broker.SetSSHport(std::to_string(FreeLoopbackPort()));
        broker.SetSSHUser(sshd.User());
        broker.SetSSHpw("Not-The-Password-7");
        try {
            broker.SetConnected(true);
        } catch (const EBrokerError& e) {
            FAIL() << e.what() << "\n" << sshd.Log();
        }
        EXPECT_EQ(broker.User().Name(), "SMITH,JANE");
        broker.SetConnected(false);
        EXPECT_FALSE(TunnelRunning(broker));
    }
}

}  // namespace
}  // namespace kestrine::test

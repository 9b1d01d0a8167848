// kestrine-cli through a secure tunnel: its options, where plink's password comes from, and a
// real call through a real sshd with each client.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "signon/tunnel.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/process_state_scope.h"
#include "tests/support/real_sshd.h"

namespace kestrine::cli::test {
namespace {

// Checks the secure tunnel of kestrine-cli from its options to a finished call. The arguments are
// first parsed alone, with no connection; then a script in place of plink shows which password it
// was handed; last, each client carries a call through a real sshd. The latter two go through Run
// and set up the clients in TunnelClients(), which Run reads without being passed it, so those
// settings must be in place before the call.
TEST(CliTunnelArguments, TheDesktopSwitchesAsOptions) {
    TCallOptions o;
    std::string error;
    ASSERT_TRUE(ParseCallArguments({"--server", "h:9", "--plink", "--ssh", "--ssh-port", "9300",
                                    "--ssh-user=Jane.Doe", "--ssh-hide", "P"},
                                   o, error))
        << error;
    // The first of the two kinds wins.
    EXPECT_EQ(o.Tunnel, securePlink);
    EXPECT_EQ(o.SSHPort, "9300");
    EXPECT_EQ(o.SSHUser, "Jane.Doe");
    EXPECT_TRUE(o.SSHHide);

    struct Refused {
        std::vector<std::string> Args;
        const char* Says;
    };
    // Covers a port out of range, a port with a letter in it, a switch given a value, and an empty
    // value. A password on the command line is refused by pointing to the environment variable.
    const Refused refused[] = {
        {{"--server", "h:9", "--ssh-port", "0", "P"}, "port from 1 to 65535"},
        {{"--server", "h:9", "--ssh-port", "92a0", "P"}, "port from 1 to 65535"},
        {{"--server", "h:9", "--ssh=yes", "P"}, "takes no value"},
        {{"--server", "h:9", "--ssh-user", "", "P"}, "needs a value"},
        {{"--server", "h:9", "--ssh-password=Top-Secret", "P"}, "KESTRINE_SSH_PASSWORD"},
        {{"--server", "h:9", "--sshpw", "Top-Secret", "P"}, "KESTRINE_SSH_PASSWORD"},
    };
    for (const Refused& r : refused) {
        TCallOptions options;
        // The same error string serves all cases, so each refusal has to replace the text of the
        // one before.
        EXPECT_FALSE(ParseCallArguments(r.Args, options, error));
        EXPECT_NE(error.find(r.Says), std::string::npos) << error;
        // The refused password must not come back in the message, whether it followed '=' or stood
        // as its own argument.
        EXPECT_EQ(error.find("Top-Secret"), std::string::npos) << error;
    }
}

class CliTunnel : public CliTest {
  protected:
    // These tests change settings in TunnelClients() that are not part of the fixture. As a member
    // of the derived class, this scope begins after the base is set up and ends before it is torn
    // down.
    kestrine::test::ProcessStateScope FreshProcess;
};

// A stand-in plink that gives back what its password file holds and fails.
TEST_F(CliTunnel, PlinksPasswordFromTheEnvironmentElseTypedWithoutEcho) {
    const std::filesystem::path script = Settings.Folder() / "plink";
    // The script drops arguments until -pwfile comes first, so "$2" is the file's path. It writes
    // the content to stderr, where kestrine-cli picks it up for its error, and exits with 1 so
    // that no tunnel comes up. The temporary stream closes the file at the end of the statement,
    // before it is run.
    std::ofstream(script) << "#!/bin/sh\nwhile [ \"$1\" != -pwfile ]; do shift; done\n"
                             "echo \"the file holds $(cat \"$2\")\" >&2\nexit 1\n";
    // A newly written file is not executable, and the script could not be started without this.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    struct Case {
        const char* Environment;  // nullptr: not set
        const char* Typed;
        const char* Password;
    };
    const Case cases[] = {{"Env-Pw-3", nullptr, "Env-Pw-3"}, {nullptr, "Typed-Pw-4", "Typed-Pw-4"}};
    for (const Case& c : cases) {
        TScopedEnv password(kSSHPasswordVariable, c.Environment);
        Terminal.IsAvailable = true;
        // Asked is compared whole below, so prompts of the round before must go.
        Terminal.Asked.clear();
        if (c.Typed != nullptr) {
            Terminal.Answers = {std::string(c.Typed)};
        }
        TunnelClients().PlinkProgram = script.string();
        const int port = kestrine::test::FreeLoopbackPort();
        EXPECT_EQ(Run(Call({"--plink", "--ssh-user", "jane", "--ssh-port", std::to_string(port),
                            "ZZSIM ECHO"})),
                  kExitFailed);
        // The file held exactly the password, which the error shows masked.
        EXPECT_NE(Err.str().find("the file holds ********"), std::string::npos) << Err.str();
        // Checked together with the mask: the mask shows that the file's content did reach the
        // message, this that it was not readable there.
        EXPECT_EQ(Err.str().find(c.Password), std::string::npos) << Err.str();
        EXPECT_EQ(Terminal.Asked, c.Typed ? std::vector<std::string>{"secret:Plink password: "}
                                          : std::vector<std::string>{});
        // Without a tunnel the sign-on must not begin, so no codes have been sent.
        EXPECT_TRUE(Requests("YQS AV CODE").empty());
    }
}

TEST_F(CliTunnel, ACallThroughARealSshdWithEachClient) {
    kestrine::test::RealSshd sshd;
    // A machine without a usable sshd skips the test and gives the reason, instead of failing it.
    if (!sshd.Problem().empty()) {
        GTEST_SKIP() << "no sshd to test against: " << sshd.Problem();
    }
    TunnelClients().SSHOptions = sshd.SSHOptions();
    TunnelClients().PlinkOptions = sshd.PlinkOptions();
    // plink's password is asked for on the terminal when this variable is unset; setting it keeps
    // the run from waiting for an answer.
    TScopedEnv password(kSSHPasswordVariable, "Not-Used-By-Key-Sign-In");
    for (const char* kind : {"--ssh", "--plink"}) {
        SCOPED_TRACE(kind);
        int port = kestrine::test::FreeLoopbackPort();
        // Draws again until the tunnel's port differs from the one the simulator listens on.
        while (port == Sim.Port()) {
            port = kestrine::test::FreeLoopbackPort();
        }
        EXPECT_EQ(Run(Call({kind, "--ssh-user", sshd.User(), "--ssh-port", std::to_string(port),
                            "ZZSIM ECHO", "through"})),
                  kExitOk)
            << Err.str() << sshd.Log();
        EXPECT_EQ(Out.str(), "0^literal^through\n");
        // The tunnel belongs to the one call and must be down by the time Run returns.
        EXPECT_FALSE(AnyTunnelRunning());
        std::vector<pid_t> children = kestrine::test::ChildProcesses();
        // The sshd is a child of the test process too and is still needed for the next round. Any
        // other child left here would be a client that outlived its call.
        std::erase(children, sshd.Pid());
        EXPECT_EQ(children, std::vector<pid_t>{});
    }
}

}  // namespace
}  // namespace kestrine::cli::test

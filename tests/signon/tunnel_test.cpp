// The tunnel's switches, its command lines, and starting it with stand-in clients: scripts that
// fail in the ways a real client fails, and a small relay that forwards like one.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "broker/call_watch.h"
#include "platform/child_process.h"
#include "signon/signon_process_state.h"
#include "signon/tunnel.h"
#include "tests/signon/sign_on_fixture.h"
#include "tests/support/real_sshd.h"

namespace kestrine::test {
namespace {

namespace fs = std::filesystem;

TEST(TunnelSwitches, AreReadInTheirOrderWithTheirValuesAsTyped) {
    struct Case {
        std::vector<std::string> Args;
        TSecure Kind;
        std::string Port, User, Password;
        bool Hide;
    };
    const Case cases[] = {
        // Switches in any letter case; the values keep theirs.
        {{"plink", "sshuser=JaneDoe", "sshpw=MiXed-Pw"},
         securePlink,
         "",
         "JaneDoe",
         "MiXed-Pw",
         false},
        // The first of SSH and PLINK wins.
        {{"SSH", "PLINK"}, secureAttachmate, "", "", "", false},
        {{"PLINK", "ssh"}, securePlink, "", "", "", false},
        // A later value replaces an earlier one; SSHHIDE only as the whole argument.
        {{"SshPort=9300", "SSHPORT=9400", "SSHUSER=a", "SSHUSER=b", "sshhide"},
         secureNone,
         "9400",
         "b",
         "",
         true},
        {{"SSHHIDDEN", "SSHX", "SSH=1"}, secureNone, "", "", "", false},
        // Scanning stops at the first empty argument.
        {{"SSHUSER=kept", "", "PLINK", "SSHUSER=lost"}, secureNone, "", "kept", "", false},
    };
    for (const Case& c : cases) {
        TCarrowin broker;
        ApplyTunnelSwitches(broker, c.Args);
        EXPECT_EQ(broker.UseSecureConnection(), c.Kind) << c.Args[0];
        EXPECT_EQ(broker.SSHport(), c.Port) << c.Args[0];
        EXPECT_EQ(broker.SSHUser(), c.User) << c.Args[0];
        EXPECT_EQ(broker.SSHpw(), c.Password) << c.Args[0];
        EXPECT_EQ(broker.SSHHide(), c.Hide) << c.Args[0];
    }
}

TEST(TunnelSwitches, ReadingThemClearsTheSecurityShownAndKeepsAnEarlierKind) {
    ProcessStateScope fresh;
    SetProgramArguments({"PLINK", "SSHUSER=jane"});
    TCarrowin broker;
    broker.SetIPsecSecurity(2);
    broker.SetUseSecureConnection(secureAttachmate);
    ReadTunnelSwitches(broker);
    EXPECT_EQ(broker.IPsecSecurity(), 0);
    EXPECT_EQ(broker.UseSecureConnection(), secureAttachmate);
    EXPECT_EQ(broker.SSHUser(), "jane");
}

TEST(TunnelSwitches, ThePasswordIsBlankedInTheProgramsOwnArguments) {
    ProcessStateScope fresh;
    std::string program = "kestrine", kind = "PLINK", password = "sshPW=Secret-1",
                user = "SSHUSER=jo";
    char* argv[] = {program.data(), kind.data(), password.data(), user.data(), nullptr};
    TakeProgramArguments(4, argv);
    EXPECT_EQ(ProgramArguments(),
              (std::vector<std::string>{"PLINK", "sshPW=Secret-1", "SSHUSER=jo"}));
    // The switch stays, its value is gone from the memory the system shows as the command line.
    EXPECT_STREQ(argv[2], "sshPW=");
    EXPECT_EQ(std::memcmp(password.data(), "sshPW=\0\0\0\0\0\0\0\0", password.size()), 0);
    EXPECT_STREQ(argv[3], "SSHUSER=jo");
    TCarrowin broker;
    ReadTunnelSwitches(broker);
    EXPECT_EQ(broker.SSHpw(), "Secret-1");
}

TEST(TunnelCommand, ArgumentVectorsOfBothClients) {
    const std::vector<std::string> sshOptions = {
        "-o", "StrictHostKeyChecking=yes", "-o", "ControlMaster=no",
        "-o", "ControlPath=none",          "-o", "ExitOnForwardFailure=yes"};
    auto ssh = [&](std::vector<std::string> head, const std::string& destination) {
        head.insert(head.end(), sshOptions.begin(), sshOptions.end());
        head.push_back(destination);
        return head;
    };
    struct Case {
        TTunnelRequest Request;
        std::vector<std::string> Expected;
    };
    const Case cases[] = {
        {{secureAttachmate, "9200", "orvane.example", 9200, "jane", ""},
         ssh({"ssh", "-N", "-L", "9200:orvane.example:9200"}, "jane@orvane.example")},
        // An IPv6 server: in brackets inside the forwarding, as both clients read it.
        {{secureAttachmate, "9300", "fd00::17", 9200, "jane", ""},
         ssh({"ssh", "-N", "-L", "9300:[fd00::17]:9200"}, "jane@fd00::17")},
        // No user name: the destination is "@" and the server.
        {{secureAttachmate, "9200", "10.1.2.3", 9200, "", ""},
         ssh({"ssh", "-N", "-L", "9200:10.1.2.3:9200"}, "@10.1.2.3")},
        // plink in batch mode; the password only as a file's name.
        {{securePlink, "9200", "orvane.example", 9200, "jane", "/private/pw"},
         {"plink", "-batch", "-N", "-L", "9200:orvane.example:9200", "-pwfile", "/private/pw",
          "jane@orvane.example"}},
        {{securePlink, "9300", "::1", 9201, "jane", ""},
         {"plink", "-batch", "-N", "-L", "9300:[::1]:9201", "jane@::1"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TunnelCommand(c.Request, TTunnelClients{}), c.Expected) << c.Expected[3];
    }
    TTunnelClients clients;
    clients.PlinkProgram = "/opt/putty/plink";
    clients.PlinkOptions = {"-P", "2222"};
    EXPECT_EQ(TunnelCommand({securePlink, "1", "h", 2, "u", "/f"}, clients),
              (std::vector<std::string>{"/opt/putty/plink", "-batch", "-N", "-L", "1:h:2", "-P",
                                        "2222", "-pwfile", "/f", "u@h"}));
}

// Stand-in clients written as scripts into the test's folder.
class TunnelStartTest : public SignOnTest {
  protected:
    TunnelStartTest() {
        InstallTunnel();
        Reply("KWYHL ECHO", {"through"});
    }

    std::string Script(const std::string& name, const std::string& text) {
        const fs::path path = Settings.Folder() / name;
        std::ofstream(path) << text;
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }

    // Forwards the local port of its -L to the simulated server on 127.0.0.1, whatever host the
    // forwarding names, as an SSH server beside it would; to the forwarding's port, or to
    // serverPort when one is given.
    std::string Relay(int serverPort = 0) {
        return Script("relay",
                      "#!/usr/bin/env python3\nserver_port = " + std::to_string(serverPort) + R"(
import socket, sys, threading
args = sys.argv[1:]
local = int(args[args.index('-L') + 1].split(':')[0])
target = server_port or int(args[args.index('-L') + 1].rsplit(':', 1)[1])
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(('127.0.0.1', local))
listener.listen()
def pump(a, b):
    try:
        while True:
            data = a.recv(65536)
            if not data:
                break
            b.sendall(data)
    except OSError:
        pass
    try:
        b.shutdown(socket.SHUT_WR)
    except OSError:
        pass
while True:
    client, _ = listener.accept()
    server = socket.create_connection(('127.0.0.1', target))
    threading.Thread(target=pump, args=(client, server), daemon=True).start()
    threading.Thread(target=pump, args=(server, client), daemon=True).start()
)");
    }

    TCarrowin& TunnelBroker(TSecure kind) {
        TCarrowin& broker = NewBroker();
        broker.SetAccessVerifyCodes("ACC1;VER1!");
        broker.SetUseSecureConnection(kind);
        broker.SetSSHport(std::to_string(FreeLoopbackPort()));
        return broker;
    }

    // Connecting fails with a broker error; its message.
    std::string ConnectFailure(TCarrowin& broker) {
        try {
            broker.SetConnected(true);
        } catch (const EBrokerError& e) {
            return e.what();
        }
        ADD_FAILURE() << "connected";
        return "";
    }
};

std::string CommandLineOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::replace(line.begin(), line.end(), '\0', ' ');
    return line;
}

TEST_F(TunnelStartTest, TheBrokerReachesTheServerThroughTheTunnelsLoopbackEnd) {
    TunnelClients().PlinkProgram = Relay();
    TCarrowin& broker = TunnelBroker(securePlink);
    // Nothing listens on this address: a connect to the server name at the local port fails.
    broker.SetServer("127.0.0.2");
    Ui.UsernameAnswer = "jane";
    Ui.PasswordAnswer = "Pw-Typed-99";
    broker.SetConnected(true);
    ASSERT_TRUE(broker.Connected());
    EXPECT_EQ(Ui.UsernamePrompts, 1);
    EXPECT_EQ(Ui.PasswordPrompts, 1);
    EXPECT_EQ(broker.IPsecSecurity(), 2);
    broker.SetRemoteProcedure("KWYHL ECHO");
    EXPECT_EQ(broker.strCall(), "through");

    const pid_t tunnel = TunnelProcessId(broker);
    ASSERT_NE(tunnel, 0);
    // Not hidden: the client shares our terminal, where it may ask for what it needs.
    EXPECT_EQ(getsid(tunnel), getsid(0));
    // The server took the connections that the wait opened and closed at once calmly.
    for (const sim::SimRequest& request : Sim->Requests()) {
        EXPECT_NE(request.Kind, "malformed") << request.Error;
    }
    const std::string command = CommandLineOf(tunnel);
    EXPECT_NE(command.find("jane@127.0.0.2"), std::string::npos) << command;
    EXPECT_EQ(command.find("Pw-Typed-99"), std::string::npos) << command;
    // The password came through a pipe plink holds, not a file anyone could find.
    EXPECT_NE(command.find("-pwfile /dev/fd/3 "), std::string::npos) << command;

    // Disconnecting ends the tunnel and reaps it; a later connect asks nothing again.
    broker.SetConnected(false);
    EXPECT_FALSE(TunnelRunning(broker));
    EXPECT_EQ(ChildProcesses(), std::vector<pid_t>{});
    broker.SetConnected(true);
    EXPECT_EQ(Ui.UsernamePrompts + Ui.PasswordPrompts, 2);
    broker.SetConnected(false);
}

// Without SSHPORT= the tunnel listens on the server's own listener port.
TEST_F(TunnelStartTest, WithoutALocalPortTheListenerPortIsForwarded) {
    TunnelClients().SSHProgram = Relay(Sim.Port());
    TCarrowin& broker = TunnelBroker(secureAttachmate);
    broker.SetSSHport("");
    broker.SetSSHUser("jane");
    broker.SetServer("127.0.0.2");
    const int listener = FreeLoopbackPort();
    broker.SetListenerPort(listener);
    broker.SetConnected(true);
    ASSERT_TRUE(broker.Connected());
    broker.SetRemoteProcedure("KWYHL ECHO");
    EXPECT_EQ(broker.strCall(), "through");
    const std::string port = std::to_string(listener);
    const std::string forward = " -L " + port + ":127.0.0.2:" + port + " ";
    EXPECT_NE(CommandLineOf(TunnelProcessId(broker)).find(forward), std::string::npos)
        << CommandLineOf(TunnelProcessId(broker));
    broker.SetConnected(false);
}

TEST_F(TunnelStartTest, AnEmptyUserNameLeavesTheSecurityShownAtNone) {
    TunnelClients().SSHProgram = Relay();
    TCarrowin& broker = TunnelBroker(secureAttachmate);
    broker.SetSSHHide(true);
    broker.SetConnected(true);
    ASSERT_TRUE(broker.Connected());
    // Hidden: a session of its own, with no terminal to ask on.
    EXPECT_EQ(getsid(TunnelProcessId(broker)), TunnelProcessId(broker));
    EXPECT_EQ(Ui.UsernamePrompts, 1);
    // The SSH kind takes no password.
    EXPECT_EQ(Ui.PasswordPrompts, 0);
    EXPECT_EQ(broker.IPsecSecurity(), 0);
    EXPECT_NE(CommandLineOf(TunnelProcessId(broker)).find(" @127.0.0.1"), std::string::npos);
}

TEST_F(TunnelStartTest, ATunnelThatDoesNotComeUpFailsClearlyAndLeavesNothing) {
    struct Case {
        const char* Name;
        TSecure Kind;
        std::string Script;  // "" for a client that is not there at all
        std::vector<std::string> Said;
        std::vector<std::string> NotSaid;
        std::string Password = "Hidden-Pw-5";
    };
    const Case cases[] = {
        {"exits",
         secureAttachmate,
         "#!/bin/sh\necho 'ssh: connect to host 127.0.0.1 port 22: Connection refused' >&2\n"
         "exit 255\n",
         {"Function was: StartTunnel", "ended (exit code 255)", "Connection refused"},
         {}},
        // A client that gives the password back: the error shows it masked, and the file it
        // came in is a pipe readable by the user only.
        {"echoes",
         securePlink,
         "#!/bin/sh\nwhile [ \"$1\" != -pwfile ]; do shift; done\n"
         "echo \"file $2 $(stat -L -c '%F mode %a' \"$2\") holds $(cat \"$2\")\" >&2\nexit 1\n",
         {"ended (exit code 1)", "file /dev/fd/3 fifo mode 600 holds ********"},
         {"Hidden-Pw-5"}},
        {"hangs",
         securePlink,
         "#!/bin/sh\necho 'still negotiating' >&2\nexec sleep 60\n",
         {"did not accept a connection within 1.5 seconds", "the tunnel was ended",
          "still negotiating"},
         {}},
        {"missing", secureAttachmate, "", {"could not be started: No such file or directory"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string program = c.Script.empty()
                                        ? (Settings.Folder() / "no-such-client").string()
                                        : Script(c.Name, c.Script);
        TunnelClients().SSHProgram = program;
        TunnelClients().PlinkProgram = program;
        TunnelClients().WaitLimit = std::chrono::milliseconds(1500);
        TCarrowin& broker = TunnelBroker(c.Kind);
        broker.SetSSHUser("jane");
        broker.SetSSHpw(c.Password);
        const auto start = std::chrono::steady_clock::now();
        const std::string error = ConnectFailure(broker);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        for (const std::string& said : c.Said) {
            EXPECT_NE(error.find(said), std::string::npos) << error;
        }
        for (const std::string& hidden : c.NotSaid) {
            EXPECT_EQ(error.find(hidden), std::string::npos) << error;
            EXPECT_EQ(broker.CarrowinError().find(hidden), std::string::npos);
        }
        EXPECT_FALSE(broker.Connected());
        EXPECT_FALSE(TunnelRunning(broker));
        EXPECT_EQ(ChildProcesses(), std::vector<pid_t>{});
        EXPECT_TRUE(Requests("YQS AV CODE").empty());
    }
}

// What a client sees while it starts: its password in no file on a disk, none of the
// secret variables of our environment.
TEST_F(TunnelStartTest, TheClientGetsThePasswordThroughAPipeAndNoSecretVariable) {
    const fs::path record = Settings.Folder() / "record";
    const std::string script =
        "#!/bin/sh\nfor a; do [ \"$prev\" = -pwfile ] && pw=$a; prev=$a; done\n"
        "{ [ -f \"$pw\" ] && echo on-disk; [ -p \"$pw\" ] && echo pipe\n"
        "  echo \"holds $(cat \"$pw\")\"\n"
        "  for d in \"$XDG_RUNTIME_DIR\" \"$TMPDIR\" /tmp; do\n"
        "    [ -n \"$d\" ] && ls \"$d\"/kestrine-secret-* 2>/dev/null; done\n"
        "  env | grep Env-Secret-; } > '" +
        record.string() + "'\nexit 1\n";
    TunnelClients().PlinkProgram = Script("recorder", script);
    for (const char* variable : kSecretVariables) {
        setenv(variable, "Env-Secret-3", 1);
    }
    TCarrowin& broker = TunnelBroker(securePlink);
    broker.SetSSHUser("jane");
    broker.SetSSHpw("Pw-Record-8");
    const std::string error = ConnectFailure(broker);
    for (const char* variable : kSecretVariables) {
        unsetenv(variable);
    }
    EXPECT_NE(error.find("ended (exit code 1)"), std::string::npos) << error;
    std::ifstream in(record);
    const std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(seen, "pipe\nholds Pw-Record-8\n");
    EXPECT_EQ(ChildProcesses(), std::vector<pid_t>{});
}

// A sign-on that fails after the tunnel came up ends the tunnel too.
TEST_F(TunnelStartTest, AFailedSignOnEndsTheTunnel) {
    TunnelClients().SSHProgram = Relay();
    Reply("YQS AV CODE", {"0", "0", "0", "Not a valid ACCESS CODE/VERIFY CODE pair."});
    TCarrowin& broker = TunnelBroker(secureAttachmate);
    broker.SetSSHUser("jane");
    try {
        broker.SetConnected(true);
        ADD_FAILURE() << "connected";
    } catch (const EBrokerError& e) {
        EXPECT_EQ(e.Code, kErrSignonNotCompleted);
    }
    EXPECT_EQ(Requests("YQS AV CODE").size(), 1u);
    EXPECT_FALSE(TunnelRunning(broker));
    EXPECT_EQ(ChildProcesses(), std::vector<pid_t>{});
}

// The user gives up waiting: the wait ends within a tick, and so does the client.
TEST_F(TunnelStartTest, ACancelWhileWaitingEndsTheClient) {
    struct TCancelAtThirdTick : TCallWatch {
        void Progress(const TCallProgress&) override {
            if (++Ticks == 3) {
                Cancel();
            }
        }
        int Ticks = 0;
    } watch;
    TunnelClients().SSHProgram = Script("hangs", "#!/bin/sh\nexec sleep 60\n");
    TCarrowin& broker = TunnelBroker(secureAttachmate);
    broker.SetSSHUser("jane");
    broker.SetCallWatch(&watch);
    const auto start = std::chrono::steady_clock::now();
    try {
        broker.SetConnected(true);
        ADD_FAILURE() << "connected";
    } catch (const EBrokerError& e) {
        EXPECT_EQ(e.Code, kErrCallCancelled);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(watch.Ticks, 3);
    EXPECT_FALSE(watch.CancelRequested());
    EXPECT_EQ(ChildProcesses(), std::vector<pid_t>{});
    broker.SetCallWatch(nullptr);
}

TEST_F(TunnelStartTest, ABadLocalPortStartsNothing) {
    TunnelClients().SSHProgram = Relay();
    // Somebody else listens on the port: the broker would hand them the codes.
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken, 4), 0);
    socklen_t size = sizeof address;
    getsockname(taken, reinterpret_cast<sockaddr*>(&address), &size);
    TCarrowin& busy = TunnelBroker(secureAttachmate);
    busy.SetSSHUser("jane");
    busy.SetSSHport(std::to_string(ntohs(address.sin_port)));
    EXPECT_NE(ConnectFailure(busy).find("is already in use"), std::string::npos);
    close(taken);

    TCarrowin& notANumber = TunnelBroker(secureAttachmate);
    notANumber.SetSSHUser("jane");
    notANumber.SetSSHport("92a0");
    EXPECT_THROW(notANumber.SetConnected(true), EConvertError);

    // A user name the client would take for one of its options.
    TCarrowin& option = TunnelBroker(secureAttachmate);
    option.SetSSHUser("-oProxyCommand=touch pwned");
    EXPECT_NE(ConnectFailure(option).find("cannot begin with \"-\""), std::string::npos);
    EXPECT_EQ(ChildProcesses(), std::vector<pid_t>{});
}

// A program that exits without disconnecting still ends its tunnel: none outlives it.
TEST(TunnelAtExit, TheProgramsExitEndsTheTunnel) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        close(pipeFds[0]);
        auto tunnel = std::make_unique<TChildProcess>();
        std::string problem;
        pid_t pid = 0;
        if (tunnel->Start({"sleep", "60"}, {}, problem)) {
            pid = tunnel->Pid();
            SignonProcessState().Tunnel.ByBroker[nullptr] = std::move(tunnel);
        }
        (void)!write(pipeFds[1], &pid, sizeof pid);
        std::exit(0);
    }
    close(pipeFds[1]);
    pid_t tunnel = 0;
    ASSERT_EQ(read(pipeFds[0], &tunnel, sizeof tunnel), static_cast<ssize_t>(sizeof tunnel));
    close(pipeFds[0]);
    ASSERT_NE(tunnel, 0);
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    // The tunnel was ended and reaped by the program before it went.
    EXPECT_EQ(kill(tunnel, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace kestrine::test

/*
 * Checks how kestrine-cli parses its arguments, escapes control characters for a terminal, and
 * runs and reports `call`, comparing exact texts and exit codes. The plain tests hand input
 * straight to the parsing and escaping functions. The CliCall tests go through the fixture's Run,
 * which runs the program inside the test process against a simulated server and keeps what it
 * printed in Out and Err. Faults are set on Sim before a Run, and Sim's request log shows
 * afterwards what the program sent. Run empties both streams first, so output has to be checked or
 * copied before the next Run. The last test starts the built executable through a shell instead.
 */
#include "cli/call_command.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "broker/registry.h"
#include "broker/session.h"
#include "cli/options.h"
#include "cli/program.h"
#include "signon/server_list.h"
#include "sim/sim_server.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/built_program.h"

namespace kestrine::cli {
namespace {

using sim::SimFault;
using Kind = sim::SimFault::Kind;

// The accepted ports 1 and 65535 are the ends of the range, and the refused 0 and 65536 lie one
// step outside it. Brackets around an IPv6 address are taken off, so "[::1]:65535" gives the host
// "::1". In the refused rows Host and Port only fill the struct and are never compared.
TEST(CliServer, HostAndPort) {
    struct Case {
        const char* Text;
        bool Ok;
        const char* Host;
        int Port;
    } cases[] = {
        {"orvane.example:9200", true, "orvane.example", 9200},
        {"127.0.0.1:1", true, "127.0.0.1", 1},
        {"[::1]:65535", true, "::1", 65535},
        {"orvane.example", false, "", 0},
        {"orvane.example:", false, "", 0},
        {":9200", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:92x0", false, "", 0},
        {"host:-1", false, "", 0},
        {"::1:9200", false, "", 0},  // an IPv6 address needs its brackets
        {"[::1]9200", false, "", 0},
        {"[]:9200", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string host;
        int port = 0;
        // ASSERT ends the test at the first wrong verdict, because host and port mean nothing once
        // the verdict is wrong. The streamed text tells which row it was.
        ASSERT_EQ(ParseServer(c.Text, host, port), c.Ok) << c.Text;
        if (c.Ok) {
            EXPECT_EQ(host, c.Host) << c.Text;
            EXPECT_EQ(port, c.Port) << c.Text;
        }
    }
}

TEST(CliArguments, Accepted) {
    TCallOptions o;
    std::string error;
    // Both spellings of an option are covered in one call: "--server" with its value as the next
    // argument and "--timeout=5" with the value attached. The procedure name holds a blank and
    // must stay one argument.
    ASSERT_TRUE(ParseCallArguments({"--server", "h:9", "--timeout=5", "ZZSIM ECHO", "a", "--b", ""},
                                   o, error))
        << error;
    EXPECT_EQ(o.Host, "h");
    EXPECT_EQ(o.Port, 9);
    EXPECT_EQ(o.TimeLimit, 5);
    EXPECT_EQ(o.Procedure, "ZZSIM ECHO");
    // After the procedure everything is a literal, options look-alikes and empty ones too.
    EXPECT_EQ(o.Literals, (std::vector<std::string>{"a", "--b", ""}));

    // A second options object keeps values left by the first parse, such as the time limit of 5,
    // from hiding a missing default.
    TCallOptions d;
    // The "--" ends the options, so a procedure name that itself starts with dashes can be given.
    // Without it "--odd name" would be read as an option.
    ASSERT_TRUE(ParseCallArguments({"--server=h:9", "--", "--odd name"}, d, error)) << error;
    // No --timeout was given here, so this is the default in seconds.
    EXPECT_EQ(d.TimeLimit, 30);
    EXPECT_EQ(d.Procedure, "--odd name");
    EXPECT_TRUE(d.Literals.empty());
}

TEST(CliArguments, Refused) {
    // Each row breaks one thing: no arguments, no procedure after a good server, an option without
    // its value, a server without a port, a negative and a non-numeric time limit, an unknown
    // option, and an empty procedure name.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--server", "h:9"},
        {"--server"},
        {"--server", "h", "P"},
        {"--server", "h:9", "--timeout", "-1", "P"},
        {"--server", "h:9", "--timeout", "soon", "P"},
        {"--server", "h:9", "--verbose", "P"},
        {"--server", "h:9", ""},
    };
    for (const auto& args : cases) {
        TCallOptions o;
        std::string error;
        EXPECT_FALSE(ParseCallArguments(args, o, error)) << ::testing::PrintToString(args);
        // A refusal has to come with a message, since the caller has nothing else to show the
        // user.
        EXPECT_FALSE(error.empty());
    }
}

// Server text on a terminal: control characters shown, never obeyed; the rest as it came.
TEST(CliTerminalText, ControlCharactersAreShownEscaped) {
    // Tab and newline pass, but a carriage return is shown as \x0d. A C1 control counts both as
    // its two UTF-8 bytes (c2 9b) and as a stray single byte, and either way shows as \x9b. U+00A0
    // is the first character after the C1 range and stays, as does a lone lead byte at the end.
    // The NUL is appended as a std::string because a C literal would end there, and "\x9b" is
    // split from "31m" because the hex escape would swallow the digits.
    const struct {
        std::string In;
        std::string Shown;
    } cases[] = {
        {"plain\ttab\nline", "plain\ttab\nline"},
        {"\x1b]0;owned\x07\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
        {"cr\r\nnul" + std::string(1, '\0') + "del\x7f", "cr\\x0d\nnul\\x00del\\x7f"},
        {"c1 \xc2\x9b"
         "31m \xc2\x85",
         "c1 \\x9b"
         "31m \\x85"},  // U+009B, U+0085
        {"stray \x9b"
         "1m",
         "stray \\x9b"
         "1m"},
        {"M\xc3\xbcller \xe2\x82\xac \xc2\xa0 \xf0\x9f\x99\x82",
         "M\xc3\xbcller \xe2\x82\xac \xc2\xa0 \xf0\x9f\x99\x82"},
        {"cut \xc2", "cut \xc2"},
    };
    // The input is printed through PrintToString so that a failing case does not send its raw
    // control characters to the terminal of whoever runs the tests.
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeControls(c.In), c.Shown) << ::testing::PrintToString(c.In);
    }

    // Through a stream, a C1 control cut between two writes is still caught.
    std::ostringstream target;
    {
        // The escaping buffer writes into target's own buffer, so target is declared outside this
        // block and is read only after the escaping buffer is gone.
        TControlEscapingBuf escaping(target.rdbuf());
        std::ostream out(&escaping);
        // The first write ends in the lead byte c2, which cannot be judged alone. The 9b that
        // opens the next write completes U+009B, which is shown escaped. The second write ends in
        // c2 again, but a9 follows and makes a printable character, so those two bytes come out
        // unchanged.
        out << "a\xc2";
        out << "\x9b"
               "2Jb\xc2";
        out << "\xa9\n";
        out.flush();
    }
    EXPECT_EQ(target.str(),
              "a\\x9b"
              "2Jb\xc2\xa9\n");

    // Not a terminal: nothing changes.
    std::ostringstream file;
    {
        // -1 is no open descriptor and therefore no terminal, so the guard must leave the stream
        // as it is. Output sent to a file or a pipe keeps its bytes in this way.
        TTerminalStreamGuard guard(file, -1);
        file << "\x1b[2J";
    }
    EXPECT_EQ(file.str(), "\x1b[2J");
}

// The program run in-process against a simulated server, signed on as a demo user.
using CliCall = test::CliTest;

TEST_F(CliCall, PrintsTheResultLines) {
    // Each literal comes back on a line of its own, numbered from 0. The blank in "two words"
    // shows that a literal is not split on its way to the server.
    EXPECT_EQ(Run({"call", "--server", Server(), "ZZSIM ECHO", "one", "two words"}), kExitOk);
    EXPECT_EQ(Out.str(), "0^literal^one\n1^literal^two words\n");
    EXPECT_EQ(Err.str(), "");
    // The last request in the simulator's log is the goodbye, so the program closed the session
    // itself instead of just dropping the connection.
    EXPECT_EQ(LastKind(), "disconnect");
}

TEST_F(CliCall, FailuresGoToStandardErrorAndStillDisconnect) {
    // Message is the whole of standard error for a fault. The rows cover an error raised in the
    // server's code, a refusal sent in the security segment, and a read that stays incomplete four
    // times.
    struct Case {
        const char* Name;
        SimFault Fault;
        const char* Message;
    } cases[] = {
        {"M error", SimFault{Kind::MError, 1, "<UNDEF>X^Y", 0},
         "kestrine-cli: Error encountered.\nFunction was: <UNDEF>X^Y\n"
         "Error was: M Error - Use ^QPLE\n"},
        {"security segment", SimFault{Kind::SecuritySegment, 1, "Not authorised", 0},
         "kestrine-cli: Not authorised\n"},
        {"four incomplete reads", SimFault{Kind::U411, 4, "", 0},
         "kestrine-cli: Error encountered.\nFunction was: Repeated Incomplete Reads on the "
         "server\nError was: Server unable to read input data correctly.\n"},
    };
    for (const Case& c : cases) {
        // The fault is tied to the procedure's name, so connecting and signing on still work and
        // only the call itself fails.
        Sim->SetFault("ZZSIM ECHO", c.Fault);
        EXPECT_EQ(Run({"call", "--server", Server(), "ZZSIM ECHO", "x"}), kExitFailed) << c.Name;
        // Standard output stays empty on failure, so a script reading it cannot take an error text
        // for a result.
        EXPECT_EQ(Out.str(), "") << c.Name;
        EXPECT_EQ(Err.str(), c.Message) << c.Name;
        EXPECT_EQ(LastKind(), "disconnect") << c.Name;
    }
}

TEST_F(CliCall, ConnectFailures) {
    // The fault sits on the connect command, so the run fails before the named procedure is
    // reached.
    Sim->SetFault("TCPConnect", SimFault{Kind::ConnectAnswer, 1, "(connection lost)", 0});
    EXPECT_EQ(Run({"call", "--server", Server(), "ZNV IM HERE"}), kExitFailed);
    // Only the server's own text is looked for here. The two cases below compare the whole message
    // with its hint.
    EXPECT_NE(Err.str().find("(connection lost)"), std::string::npos) << Err.str();

    // A reply cut short gets its plain line too.
    Sim->SetFault("ZZSIM ECHO", SimFault{Kind::CloseMidReply, 1, "", 0});
    EXPECT_EQ(Run({"call", "--server", Server(), "ZZSIM ECHO", "x"}), kExitFailed);
    EXPECT_EQ(Err.str(),
              "kestrine-cli: Error encountered.\nFunction was: connection lost\n"
              "Error was: No error code returned\n"
              "kestrine-cli: hint: the server closed the connection in the middle of a reply; it "
              "may have stopped or refused the request, or the peer at " +
                  Server() + " is not an Orvane server\n");

    // Nothing later in this test lets connections in again, so this case has to stay the last one.
    Sim->SetRefuseConnections(true);
    EXPECT_EQ(Run({"call", "--server", Server(), "ZNV IM HERE"}), kExitFailed);
    // A refused connection is reported under its Winsock names, followed by a hint that repeats
    // the address that was tried.
    EXPECT_EQ(Err.str(),
              "kestrine-cli: Error encountered.\nFunction was: WSAConnectByName\n"
              "Error was: WSAECONNREFUSED - Connection refused.\n"
              "kestrine-cli: hint: nothing is listening at " +
                  Server() + "; is the server running there, on that port?\n");
}

// A server that goes silent at any step costs one time limit (the step's own: the connect
// command has a fixed one), and the hint tells the time that applied. Nothing more is sent on
// the silent connection, not even the goodbye.
TEST_F(CliCall, SilentServerCostsOneTimeLimit) {
    using namespace std::chrono_literals;
    // The least time limit is normally 30 seconds, and a smaller --timeout is raised to it with an
    // extra line on standard error. Lowering it to 2 keeps the test short and lets the expected
    // text below match exactly.
    const TCallLimitScope quick(&TCallState::LeastTimeLimit, 2);
    // The connect step is run with --timeout 5, yet the hint must say 2 seconds, which shows that
    // the option does not govern that step. The other two steps use the 2 seconds they are given.
    const struct {
        const char* Step;
        const char* Timeout;
    } cases[] = {{"TCPConnect", "5"}, {"YQS SIGNON SETUP", "2"}, {"ZZSIM ECHO", "2"}};
    for (const auto& c : cases) {
        // The log is emptied on each turn so that the count of requests below covers this step
        // alone.
        Sim->ClearRequests();
        Sim->SetFault(c.Step, SimFault{Kind::NeverAnswer, 1, "", 0});
        // A steady clock is used because a change of the system time during the wait must not
        // alter the measured span.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Run(Call({"--timeout", c.Timeout, "ZZSIM ECHO", "x"})), kExitFailed) << c.Step;
        // One limit is 2 seconds and two would be 4, so 3.5 seconds leaves room for a slow machine
        // and still catches a second wait. It also catches a connect step that waits the 5 seconds
        // of the option.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3500ms) << c.Step;
        EXPECT_EQ(Err.str(),
                  "kestrine-cli: Error encountered.\nFunction was: recv\n"
                  "Error was: WSAETIMEDOUT - Connection timed out.\n"
                  "kestrine-cli: hint: the server did not answer within 2 seconds; a larger "
                  "--timeout may help, or the server is not the one expected\n")
            << c.Step;
        // Exactly one request means that the silent step was not tried again.
        EXPECT_EQ(Requests(c.Step).size(), 1u) << c.Step;
        EXPECT_NE(LastKind(), "disconnect") << c.Step;
        // The step must answer again before the next turn, because the later steps are reached
        // only through the earlier ones.
        Sim->SetFault(c.Step, SimFault{Kind::NeverAnswer, 0, "", 0});
    }
}

// Without --server the server list chooses: its single or first entry.
TEST_F(CliCall, ServerFromTheServerList) {
    // The registry value's name carries "host,port" and its data is empty. The LocalMachine entry
    // points to the simulator and the CurrentUser one to port 1, so success shows that the
    // LocalMachine entry is taken first.
    WriteRegistryString(RegistryRoot::LocalMachine, kServersKey,
                        "127.0.0.1," + std::to_string(Sim.Port()), "");
    WriteRegistryString(RegistryRoot::CurrentUser, kServersKey, "127.0.0.1,1", "");
    EXPECT_EQ(Run({"call", "ZZSIM ECHO", "hi"}), kExitOk) << Err.str();
    EXPECT_EQ(Out.str(), "0^literal^hi\n");

    // Both good entries have to go, or one of them would be chosen before the malformed one
    // written next.
    DeleteRegistryValue(RegistryRoot::LocalMachine, kServersKey,
                        "127.0.0.1," + std::to_string(Sim.Port()));
    DeleteRegistryValue(RegistryRoot::CurrentUser, kServersKey, "127.0.0.1,1");
    WriteRegistryString(RegistryRoot::CurrentUser, kServersKey, "127.0.0.1,port", "");
    // A bad entry in the list gives kExitFailed, while a bad KESTRINE_SERVER in the next test
    // gives kExitUsage.
    EXPECT_EQ(Run({"call", "ZZSIM ECHO", "hi"}), kExitFailed);
    EXPECT_EQ(Err.str(),
              "kestrine-cli: the server list's entry for '127.0.0.1' has no port from 1 to 65535 "
              "('port'); give --server\n");
}

// The server: --server, else KESTRINE_SERVER, else the server list.
TEST_F(CliCall, ServerFromTheEnvironmentBeforeTheServerList) {
    // Nothing listens on port 1, so a successful call proves that the list was passed over.
    WriteRegistryString(RegistryRoot::LocalMachine, kServersKey, "127.0.0.1,1", "");
    test::TScopedEnv server(kServerVariable, Server().c_str());
    EXPECT_EQ(Run({"call", "ZZSIM ECHO", "hi"}), kExitOk) << Err.str();
    EXPECT_EQ(Out.str(), "0^literal^hi\n");

    // The variable now names the dead port, so success can only come from --server.
    server.Set("127.0.0.1:1");
    EXPECT_EQ(Run({"call", "--server", Server(), "ZZSIM ECHO", "hi"}), kExitOk) << Err.str();

    // A malformed variable is reported as such and does not fall through to the server list.
    server.Set("nowhere");
    EXPECT_EQ(Run({"call", "ZZSIM ECHO", "hi"}), kExitUsage);
    EXPECT_EQ(Err.str(),
              "kestrine-cli: KESTRINE_SERVER wants HOST:PORT with a port from 1 to 65535, not "
              "'nowhere' (see kestrine-cli call --help)\n");
    // An empty one is as none: the list's entry (where nothing listens) is taken.
    server.Set("");
    EXPECT_EQ(Run({"call", "ZZSIM ECHO", "hi"}), kExitFailed);
    EXPECT_NE(Err.str().find("nothing is listening at 127.0.0.1:1"), std::string::npos)
        << Err.str();
}

// A usage error is one line that points to the help; the help and the version go to standard
// output.
TEST_F(CliCall, Usage) {
    // The pointer at the end names the command's own help once the command is known, and the
    // general help otherwise. The last two rows are one byte over their limits: 1000 against 999
    // for a literal and 256 against 255 for a procedure name.
    const struct {
        std::vector<std::string> Args;
        std::string Err;
    } errors[] = {
        {{}, "kestrine-cli: no command given (see kestrine-cli --help)\n"},
        {{"fetch"}, "kestrine-cli: unknown command 'fetch' (see kestrine-cli --help)\n"},
        {{"-x"}, "kestrine-cli: unknown option '-x' (see kestrine-cli --help)\n"},
        {{"call", "-x", "ZNV IM HERE"},
         "kestrine-cli: unknown option '-x' (see kestrine-cli call --help)\n"},
        {{"call", "--server"},
         "kestrine-cli: --server needs a value (HOST:PORT) (see "
         "kestrine-cli call --help)\n"},
        {{"call", "--server=h:1", "--server=h:2", "P"},
         "kestrine-cli: --server is given more than once (see kestrine-cli call --help)\n"},
        {{"items", "--server=h:1"}, "kestrine-cli: missing IEN (see kestrine-cli items --help)\n"},
        {{"items", "--server=h:1", "1", "2"},
         "kestrine-cli: too many operands; 'items' takes IEN (see kestrine-cli items --help)\n"},
        {{"orders", "--server=h:1", "--custom=a", "--custom=b", "--custom=c", "--custom=d"},
         "kestrine-cli: --custom may be given at most 3 times (see kestrine-cli orders "
         "--help)\n"},
        {{"orders", "--custom-list=yes"},
         "kestrine-cli: --custom-list takes no value (see kestrine-cli orders --help)\n"},
        {{"call", "--server=h:1", "P", std::string(1000, 'x')},
         "kestrine-cli: literal 1 is 1000 bytes long; a literal may have at most 999 (see "
         "kestrine-cli call --help)\n"},
        {{"call", "--server=h:1", std::string(256, 'P')},
         "kestrine-cli: the procedure name is 256 bytes long; a name may have at most 255 (see "
         "kestrine-cli call --help)\n"},
    };
    for (const auto& c : errors) {
        EXPECT_EQ(Run(c.Args), kExitUsage) << ::testing::PrintToString(c.Args);
        EXPECT_EQ(Err.str(), c.Err);
        EXPECT_EQ(Out.str(), "");
    }
    // The limit counts the bytes sent: "é" is two bytes of UTF-8 and one on the wire.
    std::string accented;
    // This makes 999 characters in 1998 bytes of UTF-8, which become 999 bytes when sent. That is
    // exactly the limit and is accepted, while the "x" added below makes 1000 and is refused.
    for (int i = 0; i < 999; ++i) {
        accented += "\xC3\xA9";
    }
    TCallOptions o;
    std::string error;
    EXPECT_TRUE(ParseCallArguments({"--server=h:1", "P", accented}, o, error)) << error;
    EXPECT_FALSE(ParseCallArguments({"--server=h:1", "P", accented + "x"}, o, error));

    // The first element spells out its type because the element type of the braced list is deduced
    // from it. The other two could not supply it.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"help"}, {"-h"}}) {
        EXPECT_EQ(Run(args), kExitOk);
        EXPECT_EQ(Out.str(), UsageText());
    }
    // The command list tells each summary whole, however many lines it takes.
    auto words = [](const std::string& text) {
        // Reading word by word folds line breaks and indentation into single blanks, so "a  b\n
        // c" becomes "a b c". A summary wrapped in the help can then be compared with its
        // unwrapped source.
        std::istringstream in(text);
        std::string joined;
        for (std::string word; in >> word;) {
            joined += (joined.empty() ? "" : " ") + word;
        }
        return joined;
    };
    for (const TCommandSpec& command : Commands()) {
        EXPECT_NE(words(UsageText()).find(command.Name + " " + words(command.Summary)),
                  std::string::npos)
            << UsageText();
    }
    // A summary cut off with dots at the end of a line would show up here.
    EXPECT_EQ(UsageText().find(" ...\n"), std::string::npos) << UsageText();
    for (const char* command : {"call", "orders", "items"}) {
        EXPECT_EQ(Run({command, "--help"}), kExitOk) << command;
        // The text is copied because the Run a few lines below clears Out, and the two ways of
        // asking must give the same help.
        const std::string help = Out.str();
        // rfind with position 0 looks only at the start of the text, so a result of 0 means that
        // the help begins with this usage line.
        EXPECT_EQ(help.rfind(std::string("usage: kestrine-cli ") + command + " ", 0), 0u) << help;
        EXPECT_NE(help.find("--server HOST:PORT"), std::string::npos) << help;
        EXPECT_EQ(Run({"help", command}), kExitOk);
        EXPECT_EQ(Out.str(), help);
        EXPECT_EQ(Err.str(), "");
    }
    EXPECT_EQ(Run({"--version"}), kExitOk);
    EXPECT_EQ(Out.str().rfind("kestrine-cli ", 0), 0u);
    // The log was not cleared anywhere in this test, so an empty one shows that no usage error and
    // no help request contacted the server.
    EXPECT_TRUE(Sim->Requests().empty());
}

// The built executable: from KESTRINE_BINARY_DIR, else beside this test's folder of the build.
std::string CliBinary() {
    return kestrine::test::BuiltProgram("cli/kestrine-cli");
}

// The executable as the demo runs it.
TEST_F(CliCall, Executable) {
    const std::string bin = CliBinary();
    // Stopping here names the missing file. Otherwise the shell's own exit status would show up
    // below as a puzzling mismatch.
    ASSERT_TRUE(std::filesystem::exists(bin)) << bin;
    auto run = [&](const std::string& args, std::string& out) {
        // The path is quoted for the shell, but args goes in as it is, so callers quote a
        // procedure name with blanks themselves. Standard error is dropped because only the output
        // and the exit status are checked.
        std::string command = "'" + bin + "' " + args + " 2>/dev/null";
        FILE* p = ::popen(command.c_str(), "r");
        char buffer[256];
        out.clear();
        // fread gives 0 at the end of the output, which ends the loop. A short read before that is
        // still appended.
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) {
            out.append(buffer, n);
        }
        // pclose waits for the shell and returns a wait status, not an exit code, so it has to be
        // unpacked. The lambda returns -1 if the shell did not exit normally.
        int status = ::pclose(p);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string out;
    // The statuses are written as plain numbers because scripts see them that way: 0 for success,
    // 1 for a failed call and 2 for wrong usage. The child signs on with the codes that the
    // fixture has put in the environment.
    EXPECT_EQ(run("call --server " + Server() + " 'ZZSIM ECHO' hi", out), 0);
    EXPECT_EQ(out, "0^literal^hi\n");
    EXPECT_EQ(run("call --server " + Server() + " 'NO SUCH THING'", out), 1);
    EXPECT_EQ(run("call", out), 2);
}

}  // namespace
}  // namespace kestrine::cli

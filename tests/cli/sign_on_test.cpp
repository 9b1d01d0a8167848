// kestrine-cli signing on to the simulated server as the demo users.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>

#include "broker/cipher.h"
#include "cli/session.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/built_program.h"

namespace kestrine::cli::test {
namespace {

using Lines = std::vector<std::string>;

// Drives the sign-on of kestrine-cli against a simulated server in three ways: a TCliSession the
// test holds open, the fixture's Run(Call(...)), and the built executable on a pseudo-terminal.
// Tests arrange where the codes come from (the Access and Verify variables, or the Terminal's
// queued Answers), then compare exit status, Out, Err, the prompts in Asked and the requests the
// simulator recorded. That state lives in the fixture and carries over from one loop round to the
// next, so a round has to reset whatever it compares exactly. Two helpers check the codes
// themselves: one that they do not show in text, the other that they do not stay behind in the
// broker.
Lines OutLines(const std::ostringstream& out) {
    Lines lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) {
        // getline drops the line end and adds nothing for a final one, so "a\n" gives one line. An
        // empty last element therefore means that a blank line was really printed.
        lines.push_back(line);
    }
    return lines;
}

// No demo code, in any case, may show in what kestrine-cli prints.
void ExpectNoCode(const std::string& text) {
    // Only the text is raised to upper case, so the search relies on the demo table holding its
    // codes that way: demo1pat in a message is then found as DEMO1PAT.
    std::string upper = text;
    for (char& c : upper) {
        // toupper is undefined for negative values other than EOF, which a plain char above 127
        // can be; hence the step through unsigned char.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Looks for the codes of the whole demo table, not just those of the user signing on. An empty
    // code in the table would fail this for any text, since an empty string is found at position
    // 0.
    for (const sim::DemoUser& user : sim::DemoUsers()) {
        EXPECT_EQ(upper.find(user.AccessCode), std::string::npos) << text;
        EXPECT_EQ(upper.find(user.VerifyCode), std::string::npos) << text;
    }
}

// Nothing of a code is left in the broker or its login: empty, or zeros where it was.
void ExpectNoCodeKept(TCarrowin& broker) {
    // npos comes back both for an empty string and for one made up of zero bytes, so either way of
    // wiping passes.
    EXPECT_EQ(broker.AccessVerifyCodes().find_first_not_of('\0'), std::string::npos)
        << broker.AccessVerifyCodes();
    // Stricter than the check above: a login code overwritten with zeros but still of its old
    // length would fail here.
    EXPECT_EQ(broker.LogIn().AccessCode(), "");
    EXPECT_EQ(broker.LogIn().VerifyCode(), "");
}

using CliSignOn = CliTest;

// For tests that hold the session themselves, so that they can look into its broker and make
// several calls on one sign-on, which Run does not let them do.
class CliSession : public CliTest {
  protected:
    // Leaves the division unset; a test whose user has several must fill it in or be ready for the
    // question.
    TConnectionOptions Options() const {
        TConnectionOptions options;
        options.Host = "127.0.0.1";
        options.Port = Sim.Port();
        return options;
    }
    // The validations the server was given, decoded.
    Lines Validations() {
        // One entry for each validation request, in the order of arrival, so the length also tells
        // how many times codes were sent. It counts from the last ClearRequests.
        Lines codes;
        for (const sim::SimRequest& request : Requests("YQS AV CODE")) {
            codes.push_back(CipherDecode(request.Params.at(0).Value, TCipherTable::Default()));
        }
        return codes;
    }
};

// The same check for three ways to come by codes: from the environment, typed, and from the
// environment with an expired verify code that has to be replaced while signing on.
TEST_F(CliSession, NoCodeIsKeptOnceTheSignOnHasUsedThem) {
    const struct {
        const char* Name;
        std::int64_t DUZ;
        bool Environment;  // else typed
        // Handed out in order. In the expired case the old codes come from the environment, and
        // the two equal answers are the new verify code and its repetition.
        Lines Typed;
    } cases[] = {
        {"environment", 101, true, {}},
        {"typed", 102, false, {"DEMO2MOR", "MORVERIFY2"}},
        {"expired, changed on the terminal", 103, true, {"NEWCODE123", "NEWCODE123"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        UseDemoUser(c.DUZ);
        // Has to follow UseDemoUser, which puts the user's codes into the environment; the other
        // way round they would be back and nothing would be asked for.
        if (!c.Environment) {
            Access.Set(nullptr);
            Verify.Set(nullptr);
        }
        Terminal.IsAvailable = true;
        Terminal.Answers.assign(c.Typed.begin(), c.Typed.end());
        TConnectionOptions options = Options();
        // User 102 works in two divisions, and with a terminal available would be asked to choose
        // one. Naming the division keeps the questions down to the codes.
        options.Division = "500";
        TCliSession session(options, Err, Terminal);
        ASSERT_TRUE(session.Open()) << Err.str();
        // An empty queue shows that each answer was asked for: two when typed, two for the changed
        // verify code, and none to begin with for the environment.
        EXPECT_TRUE(Terminal.Answers.empty());
        // Checked while the session is still open, so the wiping must come with the sign-on and
        // not with the end of the session.
        ExpectNoCodeKept(session.Broker());
        // Signed on all the same.
        session.Broker().SetRemoteProcedure("YQS GET USER INFO");
        ASSERT_TRUE(session.Call()) << Err.str();
        // The first result is the user's number, which shows that the codes now gone did sign on
        // the intended user.
        EXPECT_EQ(session.Broker().Results().at(0), std::to_string(c.DUZ));
    }
}

// The codes are gone after the sign-on, so a connect after a lost connection takes them again,
// from the environment or typed, and wipes them again.
TEST_F(CliSession, ALostConnectionSignsOnAgainWithTheCodesTakenAgain) {
    for (const bool environment : {true, false}) {
        SCOPED_TRACE(environment ? "environment" : "typed");
        UseDemoUser(101);
        if (!environment) {
            Access.Set(nullptr);
            Verify.Set(nullptr);
        }
        // Without this the second round would still see the two validations of the first and count
        // four.
        Sim->ClearRequests();
        Terminal.IsAvailable = true;
        Terminal.Asked.clear();
        Terminal.Answers.clear();
        // Only enough for the first sign-on. The second pair is queued after the connection is
        // lost, so the reconnect has to ask for it anew.
        if (!environment) {
            Terminal.Answers = {"DEMO1PAT", "PATVERIFY1"};
        }
        TCliSession session(Options(), Err, Terminal);
        ASSERT_TRUE(session.Open()) << Err.str();
        // The server closes the connection in the middle of its reply, so the client finds out
        // during a call and not between two.
        Sim->SetFault("ZZSIM ECHO", sim::SimFault{sim::SimFault::Kind::CloseMidReply, 1, "", 0});
        session.Broker().SetRemoteProcedure("ZZSIM ECHO");
        // The call that loses the connection fails and is not quietly repeated; it is the next
        // call that connects and signs on again.
        EXPECT_FALSE(session.Call());

        if (!environment) {
            Terminal.Answers = {"DEMO1PAT", "PATVERIFY1"};
        }
        session.Broker().SetRemoteProcedure("ZNV IM HERE");
        EXPECT_TRUE(session.Call()) << Err.str();
        // Asked is not cleared between the two sign-ons, so it holds both pairs of prompts in
        // order.
        const Lines twice = {"secret:Access code: ", "secret:Verify code: ", "secret:Access code: ",
                             "secret:Verify code: "};
        EXPECT_EQ(Terminal.Asked, environment ? Lines{} : twice);
        // One validation from Open and one from the reconnect. Equal values show that the second
        // was built from complete codes and not from wiped ones.
        EXPECT_EQ(Validations(), (Lines{"DEMO1PAT;PATVERIFY1", "DEMO1PAT;PATVERIFY1"}));
        ExpectNoCodeKept(session.Broker());
    }

    // Nothing to take them from: that sign-on ends with the reason, and no code is sent.
    Sim->ClearRequests();
    Terminal.IsAvailable = false;
    TCliSession session(Options(), Err, Terminal);
    // Set only after the session was constructed, while the loop's last round had left both
    // variables unset. That Open succeeds shows the codes are read then, not in the constructor.
    Access.Set("DEMO1PAT");
    Verify.Set("PATVERIFY1");
    ASSERT_TRUE(session.Open()) << Err.str();
    // Only the access code goes and the verify code stays set: one missing code is enough to stop
    // the sign-on.
    Access.Set(nullptr);
    // Drops what the lost call's predecessors wrote, so the search below cannot match text from
    // the first sign-on.
    Err.str("");
    Sim->SetFault("ZZSIM ECHO", sim::SimFault{sim::SimFault::Kind::CloseMidReply, 1, "", 0});
    session.Broker().SetRemoteProcedure("ZZSIM ECHO");
    EXPECT_FALSE(session.Call());
    session.Broker().SetRemoteProcedure("ZNV IM HERE");
    EXPECT_FALSE(session.Call());
    EXPECT_NE(Err.str().find("no access code to sign on with"), std::string::npos) << Err.str();
    // The single entry is the one from Open; the reconnect gave up before sending anything.
    EXPECT_EQ(Validations(), Lines{"DEMO1PAT;PATVERIFY1"});
}

// The plain path from start to end: codes taken from the environment, one validation, the call
// itself, then an orderly disconnect.
TEST_F(CliSignOn, CodesFromTheEnvironmentSignOnBeforeTheCall) {
    Access.Set("demo1pat");  // case does not matter
    ASSERT_EQ(Run(Call({"YQS GET USER INFO"})), kExitOk) << Err.str();
    // Compared whole, with the blank last line included, so a missing or additional result line
    // fails too.
    EXPECT_EQ(OutLines(Out), (Lines{"101", "PLAIN,PAT", "Pat Plain", "500", "Buyer", "Purchasing",
                                    "EN", "300", ""}));
    EXPECT_EQ(Err.str(), "");
    EXPECT_TRUE(Terminal.Asked.empty());
    const auto validations = Requests("YQS AV CODE");
    // Fatal, because the next statement indexes the first element.
    ASSERT_EQ(validations.size(), 1u);
    // The access code arrives in lower case, just as it was set: the client sends it unchanged and
    // leaves the comparing to the server.
    EXPECT_EQ(CipherDecode(validations[0].Params.at(0).Value, TCipherTable::Default()),
              "demo1pat;PATVERIFY1");
    EXPECT_EQ(LastKind(), "disconnect");
}

// In Asked the prefix "secret:" marks a prompt read without echo, while "line:" marks an ordinary
// one. Comparing the prefix too is what checks that the codes are not echoed.
TEST_F(CliSignOn, CodesTypedOnTheTerminalWithoutEcho) {
    Access.Set(nullptr);
    Verify.Set(nullptr);
    Terminal.IsAvailable = true;
    Terminal.Answers = {"DEMO1PAT", "PATVERIFY1"};
    ASSERT_EQ(Run(Call({"YQS GET USER INFO"})), kExitOk) << Err.str();
    EXPECT_EQ(OutLines(Out).at(0), "101");
    EXPECT_EQ(Terminal.Asked, (Lines{"secret:Access code: ", "secret:Verify code: "}));

    // Only the missing one is asked for.
    Verify.Set("PATVERIFY1");
    Terminal.Asked.clear();
    Terminal.Answers = {"DEMO1PAT"};
    EXPECT_EQ(Run(Call({"ZNV IM HERE"})), kExitOk) << Err.str();
    EXPECT_EQ(Terminal.Asked, Lines{"secret:Access code: "});
}

// Covers a code that is missing with no terminal, input that ends, an empty answer, and a ';'
// inside a code. The two codes travel joined as DEMO1PAT;PATVERIFY1, so a ';' within the access
// code would move the point where they are split.
TEST_F(CliSignOn, MissingOrUnusableCodesFailBeforeConnecting) {
    const struct {
        const char* Name;
        const char* Access;
        const char* Verify;
        bool TerminalAvailable;
        // nullopt stands for the end of input, an empty string for Enter with nothing typed. Both
        // are queued for whichever code is missing.
        std::deque<std::optional<std::string>> Typed;
        const char* Message;
    } cases[] = {
        {"no terminal",
         nullptr,
         "PATVERIFY1",
         false,
         {},
         "kestrine-cli: no access code to sign on with: set KESTRINE_ACCESS_CODE and "
         "KESTRINE_VERIFY_CODE, or run kestrine-cli on a terminal to type them\n"},
        {"end of input",
         "DEMO1PAT",
         nullptr,
         true,
         {std::nullopt},
         "kestrine-cli: no verify code was given\n"},
        {"nothing typed", nullptr, nullptr, true, {""}, "kestrine-cli: no access code was given\n"},
        {"separator inside",
         "DEMO1PAT;X",
         "PATVERIFY1",
         false,
         {},
         "kestrine-cli: the access code cannot hold ';'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Access.Set(c.Access);
        Verify.Set(c.Verify);
        Terminal.IsAvailable = c.TerminalAvailable;
        Terminal.Answers = c.Typed;
        EXPECT_EQ(Run(Call({"ZNV IM HERE"})), kExitFailed);
        // The exact comparison in a loop relies on each Run starting with an empty Err.
        EXPECT_EQ(Err.str(), c.Message);
        EXPECT_EQ(Out.str(), "");
    }
    // Checked once after the loop: none of the four runs got as far as sending a request.
    EXPECT_TRUE(Sim->Requests().empty());
}

// A wrong verify code and an unknown access code must give the same words, so the message does not
// tell which half was wrong. An expired verify code is named as such, because the user can act on
// it.
TEST_F(CliSignOn, RefusedCodesGiveTheReasonAndNoCode) {
    const struct {
        const char* Access;
        const char* Verify;
        const char* Message;
    } cases[] = {
        {"DEMO1PAT", "WRONG1234",
         "kestrine-cli: sign-on was not completed: Invalid Access/Verify Codes\n"},
        {"NOBODY12", "PATVERIFY1",
         "kestrine-cli: sign-on was not completed: Invalid Access/Verify Codes\n"},
        {"DEMO3ELL", "ELLVERIFY3",
         "kestrine-cli: sign-on was not completed: Expired Verify Code (the verify code must be "
         "changed before this user can sign on)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Access);
        Access.Set(c.Access);
        Verify.Set(c.Verify);
        Sim->ClearRequests();
        EXPECT_EQ(Run(Call({"ZZSIM ECHO", "x"})), kExitFailed);
        EXPECT_EQ(Err.str(), c.Message);
        EXPECT_EQ(Out.str(), "");
        // The procedure asked for must not reach the server when the sign-on before it was
        // refused.
        EXPECT_TRUE(Requests("ZZSIM ECHO").empty());
        ExpectNoCode(Err.str());
    }
}

// A sign-on call the server answers with an error: the reason is the server's own text.
TEST_F(CliSignOn, ServerErrorDuringSignOnGivesTheServersText) {
    using Kind = sim::SimFault::Kind;
    // Both kinds of error are tried on both procedures of the sign-on, so the server's text has to
    // come through whichever step fails.
    const struct {
        const char* Procedure;
        Kind What;
    } cases[] = {
        {"YQS AV CODE", Kind::MError},
        {"YQS AV CODE", Kind::SecuritySegment},
        {"YQS SIGNON SETUP", Kind::MError},
        {"YQS SIGNON SETUP", Kind::SecuritySegment},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Procedure) + " " + std::to_string(static_cast<int>(c.What)));
        Sim->SetFault(c.Procedure, sim::SimFault{c.What, 1, "database is locked", 0});
        EXPECT_EQ(Run(Call({"ZZSIM ECHO", "x"})), kExitFailed);
        // Searched for in two parts, as the words between the prefix and the server's text are
        // left open here.
        EXPECT_NE(Err.str().find("kestrine-cli: sign-on was not completed: "), std::string::npos)
            << Err.str();
        EXPECT_NE(Err.str().find("database is locked"), std::string::npos) << Err.str();
        EXPECT_EQ(Out.str(), "");
        ExpectNoCode(Err.str());
        // Keeps one case's fault from reaching into the next, where it could produce the expected
        // text at the wrong step.
        Sim->ClearFaults();
    }
}

TEST_F(CliSignOn, DivisionOfAUserWithSeveral) {
    UseDemoUser(102);
    const struct {
        const char* Name;
        std::vector<std::string> Options;
        bool TerminalAvailable;
        // With two divisions, "7" is out of range and "south" is no number, so both are turned
        // down and asked again before "2" takes 612. An empty answer takes the default, 500.
        std::deque<std::optional<std::string>> Typed;
        const char* Division;  // nullptr: the sign-on fails
        const char* Message;
    } cases[] = {
        {"given", {"--division", "612"}, false, {}, "612", ""},
        {"given, not the user's",
         {"--division=999"},
         true,
         {},
         nullptr,
         "kestrine-cli: sign-on was not completed: Invalid Division (division 999 is not one of "
         "this user's divisions: (500) NORTH CAMPUS, (612) SOUTH CLINIC)\n"},
        {"nobody to ask",
         {},
         false,
         {},
         nullptr,
         "kestrine-cli: sign-on was not completed: Invalid Division (this user works in several "
         "divisions; choose one with --division ID: (500) NORTH CAMPUS, (612) SOUTH CLINIC)\n"},
        {"chosen by number", {}, true, {"7", "south", "2"}, "612", ""},
        {"default taken", {}, true, {""}, "500", ""},
        {"end of input",
         {},
         true,
         {"x", std::nullopt},
         nullptr,
         "kestrine-cli: sign-on was not completed: Invalid Division (no division was chosen)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Terminal.IsAvailable = c.TerminalAvailable;
        Terminal.Answers = c.Typed;
        // Shown grows with each run. Cleared here, it holds only the last case after the loop: the
        // list once, and one hint for the answer "x" but none for the end of input.
        Terminal.Shown.clear();
        std::vector<std::string> rest = c.Options;
        // The options go before the procedure name.
        rest.push_back("YQS GET USER INFO");
        const int status = Run(Call(rest));
        EXPECT_EQ(Err.str(), c.Message);
        if (c.Division) {
            EXPECT_EQ(status, kExitOk);
            // The division is the fourth line of the user info, the place where the plain sign-on
            // above has "500".
            EXPECT_EQ(OutLines(Out).at(3), c.Division);
        } else {
            EXPECT_EQ(status, kExitFailed);
            EXPECT_EQ(Out.str(), "");
        }
    }
    // The list as the terminal showed it for the last choice.
    EXPECT_EQ(Terminal.Shown,
              "This user works in several divisions:\n"
              "  1) (500) NORTH CAMPUS  [default]\n"
              "  2) (612) SOUTH CLINIC\n"
              "Type a number from 1 to 2.\n");
    // After "x" the question is put again, so the last prompt is still the division's; [1] is the
    // number an empty answer stands for.
    EXPECT_EQ(Terminal.Asked.back(), "line:Division number [1]: ");

    // A user with one division is never asked.
    UseDemoUser(101);
    Terminal.Asked.clear();
    EXPECT_EQ(Run(Call({"YQS GET USER INFO"})), kExitOk);
    EXPECT_EQ(OutLines(Out).at(3), "500");
    EXPECT_TRUE(Terminal.Asked.empty());
}

// The first run creates the context and then calls; in the second the server refuses it to user
// 104, and the call must not follow.
TEST_F(CliSignOn, ContextCreatedBeforeTheCallOrClearlyRefused) {
    ASSERT_EQ(Run(Call({"--context", "KWYHL GUI", "ZZSIM ECHO", "x"})), kExitOk) << Err.str();
    EXPECT_EQ(Out.str(), "0^literal^x\n");
    const auto contexts = Requests("ZNV CREATE CONTEXT");
    ASSERT_EQ(contexts.size(), 2u);  // the empty one of the connect, then ours
    // The context name is sent encoded like the codes, so it has to be decoded before comparing.
    EXPECT_EQ(CipherDecode(contexts[1].Params.at(0).Value, TCipherTable::Default()), "KWYHL GUI");

    UseDemoUser(104);
    // The first run did send ZZSIM ECHO, which would make the emptiness check below fail.
    Sim->ClearRequests();
    EXPECT_EQ(Run(Call({"--context=KWYHL GUI", "ZZSIM ECHO", "x"})), kExitFailed);
    EXPECT_EQ(Err.str(),
              "kestrine-cli: the server refused the context 'KWYHL GUI': The user does not have "
              "access to option 'KWYHL GUI'.\n");
    EXPECT_EQ(Out.str(), "");
    EXPECT_TRUE(Requests("ZZSIM ECHO").empty());
    // A refused context still ends with a proper disconnect, not a dropped connection.
    EXPECT_EQ(LastKind(), "disconnect");
}

// Tries the value after '=' and as a separate argument, and both codes in one option. The exit
// status is that of a usage error, so the refusal comes from reading the arguments and not from
// the server.
TEST_F(CliSignOn, CodesOnTheCommandLineAreRefusedWithoutShowingThem) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--access-code=DEMO1PAT"},
          {"--verify", "PATVERIFY1"},
          {"--codes=DEMO1PAT;PATVERIFY1"},
          {"--password=PATVERIFY1"}}) {
        SCOPED_TRACE(options[0]);
        std::vector<std::string> rest = options;
        rest.push_back("ZNV IM HERE");
        EXPECT_EQ(Run(Call(rest)), kExitUsage);
        EXPECT_NE(Err.str().find("codes are never taken from the command line"), std::string::npos)
            << Err.str();
        ExpectNoCode(Err.str());
    }
    // A misspelled option may carry a code too. The message stops at the '=', so '--sever' is
    // shown without its value.
    EXPECT_EQ(Run(Call({"--sever=DEMO1PAT", "ZNV IM HERE"})), kExitUsage);
    EXPECT_EQ(Err.str(), "kestrine-cli: unknown option '--sever' (see kestrine-cli call --help)\n");
    EXPECT_TRUE(Sim->Requests().empty());
}

std::string CliBinary() {
    return kestrine::test::BuiltProgram("cli/kestrine-cli");
}

// The executable on a pseudo-terminal of its own, with the codes typed as a user would: the
// terminal must never show them.
TEST_F(CliSignOn, ExecutableAsksOnItsTerminalWithEchoOff) {
    Access.Set(nullptr);
    Verify.Set(nullptr);
    // This user has two divisions, so the run goes through the division question as well as the
    // two codes.
    const sim::DemoUser& morgan = sim::DemoUsers().at(1);
    ASSERT_EQ(morgan.DUZ, 102);

    // O_NOCTTY keeps the terminal from becoming the test's own controlling one. O_CLOEXEC closes
    // this end in the executed program, which would otherwise hold its own terminal's master open.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // ptsname returns a pointer to static storage, so the name is copied at once.
    const std::string slave = ::ptsname(master);
    // Both strings are built before the fork: in the child of a process with threads, allocating
    // memory could wait forever on a lock that another thread held.
    const std::string bin = CliBinary();
    const std::string server = Server();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // If execl fails, _exit ends the child with 127 without running the test program's exit
    // handlers or writing its copied buffers a second time.
    if (pid == 0) {
        // A new session whose controlling terminal is the pseudo-terminal; results go there too.
        ::setsid();
        // Must come after setsid: a session leader without a terminal gets the first one it opens
        // as its controlling terminal, since O_NOCTTY is not given.
        const int fd = ::open(slave.c_str(), O_RDWR);
        ::dup2(fd, 0);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::execl(bin.c_str(), "kestrine-cli", "call", "--server", server.c_str(),
                "YQS GET USER INFO", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string seen;
    // Reads what the terminal shows for a moment; false once the other side has closed.
    const auto drain = [&] {
        pollfd p{master, POLLIN, 0};
        // Nothing within 100 ms, or an interrupted poll, counts as still open; the callers' own
        // deadlines end the waiting.
        if (::poll(&p, 1, 100) <= 0) {
            return true;
        }
        char buf[512];
        const ssize_t n = ::read(master, buf, sizeof buf);
        // Linux reports an error here, not an end of file, once the last holder of the other side
        // has closed it; both land in this branch.
        if (n <= 0) {
            return false;
        }
        seen.append(buf, static_cast<std::size_t>(n));
        return true;
    };
    const auto readUntil = [&](const std::string& wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Looks before it reads, so text that came along with an earlier prompt is found at once.
        // All of seen is searched, so each wanted text must be one that has not appeared before.
        while (seen.find(wanted) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline && drain()) {
        }
        return seen.find(wanted) != std::string::npos;
    };
    // ASSERT_EQ needs a function returning void, and a failure leaves only this lambda, not the
    // test.
    const auto type = [&](const std::string& text) {
        ASSERT_EQ(::write(master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    };
    // Typing has to wait for the prompt: a code sent before echo is switched off would be shown by
    // the terminal itself and fail the last check.
    EXPECT_TRUE(readUntil("Access code: ")) << seen;
    type(std::string(morgan.AccessCode) + "\n");
    EXPECT_TRUE(readUntil("Verify code: ")) << seen;
    type(std::string(morgan.VerifyCode) + "\n");
    EXPECT_TRUE(readUntil("Division number [1]: ")) << seen;
    type("2\n");
    EXPECT_TRUE(readUntil("Supply Manager")) << seen;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Goes on reading while waiting, because the program could block on a full terminal buffer and
    // never exit.
    while (::waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
        drain();
    }
    // If the loop has already collected the child, this returns -1 and leaves status alone. It
    // returns 0 only for a child still running after 20 seconds; that one is killed, and WIFEXITED
    // is then false.
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
    EXPECT_NE(seen.find("2) (612) SOUTH CLINIC"), std::string::npos) << seen;
    // The terminal turns "\n" into "\r\n". The line end also tells this result line from the
    // "(612) SOUTH CLINIC" of the list.
    EXPECT_NE(seen.find("612\r\n"), std::string::npos) << seen;  // the division chosen
    ExpectNoCode(seen);
}

}  // namespace
}  // namespace kestrine::cli::test

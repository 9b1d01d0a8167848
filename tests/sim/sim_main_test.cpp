// The orvane-sim executable: flags, its one start line, and a clean stop on a signal.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "sim/program.h"
#include "tests/support/sim_raw_client.h"
#include "tests/support/tls_client.h"

// Starts the simulator executable as a child process and checks what shows from outside: its
// output lines, exit code, files and answers on its ports. SimProcess spawns the binary that
// SimBinary finds and keeps the read ends of two pipes; the fixture gives each test a folder of
// its own. A serving test reads the start line, gets the port from it with PortOf, talks to that
// port, sends a signal, waits for the exit and then reads what is left. The wait comes first
// because the leftover output is read to end of file, which arrives only once the child's ends are
// closed.
extern char** environ;

namespace kestrine::test {
namespace {

// From KESTRINE_BINARY_DIR, else beside this test's own folder of the build tree.
std::string SimBinary() {
    // An empty variable counts as unset. The path is not checked here; SetUp does that before a
    // test runs.
    if (const char* dir = std::getenv("KESTRINE_BINARY_DIR"); dir && *dir) {
        return std::string(dir) + "/sim/orvane-sim";
    }
    std::error_code error;
    // The link names the running test binary. Going up twice turns /b/tests/sim_main_test into /b,
    // which gives /b/sim/orvane-sim. If the link cannot be read the result is empty, and SetUp
    // fails on it.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string()
                 : (self.parent_path().parent_path() / "sim" / "orvane-sim").string();
}

// One run of the executable with its standard output and error on pipes.
class SimProcess {
  public:
    explicit SimProcess(std::vector<std::string> args) {
        int out[2], err[2];
        // The flag closes all four original descriptors in the child on exec. The copies made
        // below as 1 and 2 do not carry it, so they are the only pipe ends the program keeps.
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        args.insert(args.begin(), SimBinary());
        std::vector<char*> argv;
        // argv points into the strings of args, so args must not change between this loop and the
        // spawn. That is why the binary's path is inserted first.
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        // The path is used as given, without a search of PATH, and the child gets this test's own
        // environment.
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to give up its write ends. While it held them, reading to end of file
        // would never finish, even after the child had ended.
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
        if (rc != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + args[0]);
        }
    }
    ~SimProcess() {
        // Only a child that was not yet reaped is killed, so a test that stops early on a failed
        // ASSERT leaves no simulator running. SIGKILL cannot be caught, so the blocking waitpid
        // does return.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(err_);
    }

    // The next line of standard output, or "" when none comes within timeoutMs.
    std::string ReadLine(int timeoutMs = 10000) {
        // One deadline covers the whole call, so output that trickles in without a newline cannot
        // extend the wait.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto nl = outText_.find('\n');
            // One read may bring several lines. With "a\nb\n" buffered, this returns "a" and
            // leaves "b\n" for the next ReadLine or for RestOfOutput.
            if (nl != std::string::npos) {
                std::string line = outText_.substr(0, nl);
                outText_.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fds{out_, POLLIN, 0};
            // The remaining time is tested before poll is called, because a negative timeout would
            // make poll wait without limit.
            if (left.count() <= 0 || poll(&fds, 1, static_cast<int>(left.count())) <= 0) {
                return "";
            }
            char buf[4096];
            const ssize_t n = read(out_, buf, sizeof buf);
            // End of file or a read error also gives "", so an empty result is not proof of a
            // timeout. A partial line stays in outText_.
            if (n <= 0) {
                return "";
            }
            outText_.append(buf, static_cast<std::size_t>(n));
        }
    }

    // Waits for the exit; the exit code, or -1 when it has not ended within timeoutMs.
    int Wait(int timeoutMs = 10000) {
        // Time is counted in sleeps of 10 ms, so 10000 means 1001 looks at the child and slightly
        // more than ten seconds in practice.
        for (int waited = 0; waited <= timeoutMs; waited += 10) {
            int status = 0;
            // With WNOHANG the call returns 0 while the child still runs. Once it is reaped its id
            // may be reused by the system, so pid_ is reset to keep the destructor from signalling
            // it.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                // Death by a signal is kept apart from a normal exit: an unhandled SIGTERM (15)
                // gives 143, so a test that expects 0 fails.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    // Everything left on a stream once the process has ended.
    std::string RestOfOutput() { return outText_ + ReadAll(out_); }
    // Blocks until the child's end is closed, so call it after Wait. The pipe is drained by it,
    // and a second call returns "".
    std::string Errors() { return ReadAll(err_); }
    // Has to come before a successful Wait: that sets pid_ to -1, which kill takes to mean every
    // process the caller may signal.
    void Signal(int sig) { kill(pid_, sig); }

  private:
    static std::string ReadAll(int fd) {
        std::string text;
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        }
        return text;
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    // Output already read from the pipe but not yet handed out as a line. RestOfOutput puts it in
    // front of what the pipe still holds.
    std::string outText_;
};

int PortOf(const std::string& startLine) {
    std::smatch m;
    const std::regex pattern(R"(^orvane-sim listening on 127\.0\.0\.1:(\d+)$)");
    return std::regex_match(startLine, m, pattern) ? std::stoi(m[1]) : -1;
}

class SimExecutable : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(SimBinary().empty()) << "orvane-sim not found: set KESTRINE_BINARY_DIR";
        ASSERT_TRUE(std::filesystem::exists(SimBinary())) << SimBinary();
        // The process id and test name keep tests that run at the same time from sharing data
        // files.
        dir_ = std::filesystem::temp_directory_path() /
               ("sim_main_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(SimExecutable, PrintsOneStartLineServesAndStopsCleanlyOnSignals) {
    // Each signal gets a full cycle with a data file of its own, so the second round also starts
    // from a fresh file.
    for (int sig : {SIGTERM, SIGINT}) {
        const auto data = dir_ / ("demo" + std::to_string(sig) + ".db");
        SimProcess demo({"--init-demo", "--data", data.string()});
        ASSERT_EQ(demo.Wait(30000), 0) << demo.Errors();
        // Port 0 lets the system choose a free port, so the start line is the only place where the
        // test can learn the number.
        SimProcess sim({"--port", "0", "--data", data.string()});
        const int port = PortOf(sim.ReadLine());
        ASSERT_GT(port, 0);
        {
            SimRawClient client(port);
            EXPECT_EQ(client.Call(RawConnectRequest("127.0.0.1", "t")).Data, "accept");
            EXPECT_EQ(client.Call(RawRpcRequest("ZNV IM HERE")).Data, "1");
            // Without --admin the admin procedures are unknown.
            EXPECT_EQ(client.Call(RawRpcRequest("ZZSIM ECHO")).Data,
                      "\x18Remote procedure 'ZZSIM ECHO' not found");
            sim.Signal(sig);  // with a connection still open
            // The server has to hang up by itself here, since the client is still in scope and has
            // not closed its side.
            EXPECT_TRUE(client.WaitClosed());
        }
        EXPECT_EQ(sim.Wait(), 0) << "signal " << sig;
        // ReadLine has already taken the start line, so an empty rest shows that it was the only
        // one.
        EXPECT_EQ(sim.RestOfOutput(), "");
        EXPECT_EQ(sim.Errors(), "");  // nothing per request by default
    }
}

TEST_F(SimExecutable, SaysWhenNobodyCanSignOnAndHowToMakeTheDemoUsers) {
    const std::string data = (dir_ / "empty.db").string();
    // Once with a data file that this test has not filled, once with no data file at all. Both
    // must still start, warn on standard error and stop with 0.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--port", "0", "--data", data}, {"--port", "0"}}) {
        SimProcess sim(args);
        ASSERT_GT(PortOf(sim.ReadLine()), 0);
        sim.Signal(SIGTERM);
        EXPECT_EQ(sim.Wait(), 0);
        const std::string errors = sim.Errors();
        EXPECT_NE(errors.find("holds no users, so nobody can sign on"), std::string::npos)
            << errors;
        EXPECT_NE(errors.find("orvane-sim --init-demo --data "), std::string::npos) << errors;
    }
}

TEST_F(SimExecutable, HelpExplainsEveryOptionTheDefaultPortAndTheScenarioFormat) {
    SimProcess sim({"--help"});
    EXPECT_EQ(sim.Wait(), 0);
    const std::string help = sim.RestOfOutput();
    // The names come from the program's own option table, so a new option without help text fails
    // here with no change to the test. The trailing space keeps a name from being found as the
    // mere beginning of a longer one.
    for (const sim::SimProgramOption& option : sim::ProgramOptions()) {
        EXPECT_NE(help.find(std::string("  ") + option.Name + " "), std::string::npos)
            << option.Name << " in\n"
            << help;
    }
    for (const char* part :
         {"default 9200", "PROCEDURE^KIND^COUNT^DELAY-MS^TEXT", "-1: every", "0: none", "REFUSE",
          "0 refuses until the server stops", "--init-demo --data FILE"}) {
        EXPECT_NE(help.find(part), std::string::npos) << part << " in\n" << help;
    }
}

TEST_F(SimExecutable, ScenarioFileAndVerboseNames) {
    const auto scenario = dir_ / "faults.txt";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the child starts. The fields follow the format in the help text: count 1, and an empty
    // delay.
    std::ofstream(scenario) << "TCPConnect^ANSWER^1^^(connection lost)\n";
    SimProcess sim({"--scenario", scenario.string(), "--port", "0", "--admin", "--verbose"});
    const int port = PortOf(sim.ReadLine());
    ASSERT_GT(port, 0);
    {
        SimRawClient client(port);
        // The scripted text replaces the "accept" that the same request gets in the first test.
        EXPECT_EQ(client.Call(RawConnectRequest("127.0.0.1", "t")).Data, "(connection lost)");
        EXPECT_EQ(client.Call(RawRpcRequest("ZZSIM ECHO", {RawParam{0, "SECRETVALUE", {}}})).Data,
                  "0^literal^SECRETVALUE\r\n");
    }
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(), 0);
    const std::string errors = sim.Errors();
    EXPECT_NE(errors.find("TCPConnect"), std::string::npos) << errors;
    EXPECT_NE(errors.find("ZZSIM ECHO"), std::string::npos) << errors;
    // The echo above proves that the value reached the server, so its absence here means that the
    // log names procedures without their parameters.
    EXPECT_EQ(errors.find("SECRETVALUE"), std::string::npos) << errors;
}

TEST_F(SimExecutable, BadFlagsExitWithTwoAndFailuresToStartWithOne) {
    // Code 2 stands for a command line that cannot be understood, 1 for valid flags with which the
    // start then fails. ErrorHas need only be part of the message.
    const struct {
        std::vector<std::string> Args;
        int Code;
        const char* ErrorHas;
    } cases[] = {
        {{"--nope"}, 2, "unknown option '--nope'"},
        {{"--port"}, 2, "option '--port' needs a value"},
        {{"--port", "http"}, 2, "port 'http' is not a number"},
        {{"--port", "70000"}, 2, "port '70000' is not a number from 0 to 65535"},
        {{"--port", "0", "--data", (dir_ / "no" / "such" / "x.db").string()},
         1,
         "cannot open data file"},
        {{"--port", "0", "--scenario", (dir_ / "none.txt").string()},
         1,
         "cannot read scenario file"},
        {{"--port", "0", "--sts-port", "0"}, 1, "the token service needs --data FILE"},
        {{"--port", "0", "--sts-port", "0", "--data", (dir_ / "fresh.db").string()},
         1,
         "cannot read"},
    };
    for (const auto& c : cases) {
        SimProcess sim(c.Args);
        // No signal is sent: the program must end by itself. If it began to serve instead, Wait
        // would return -1.
        EXPECT_EQ(sim.Wait(), c.Code) << c.ErrorHas;
        EXPECT_EQ(sim.RestOfOutput(), "") << c.ErrorHas;
        EXPECT_NE(sim.Errors().find(c.ErrorHas), std::string::npos) << c.ErrorHas;
    }
}

TEST_F(SimExecutable, DemoCertificatesAreTheOwnersAndTheTokenServiceUsesThem) {
    const auto data = dir_ / "demo.db";
    {
        SimProcess init({"--init-demo", "--data", data.string()});
        ASSERT_EQ(init.Wait(60000), 0) << init.Errors();
    }
    const std::filesystem::path folder = data.string() + ".certs";
    namespace fs = std::filesystem;
    // The mask drops bits such as set-id and sticky, leaving exactly 0700 to compare. The files
    // below must be 0600, certificates as well as keys.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
        EXPECT_EQ(entry.status().permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << names.back();
    }
    // A directory is listed in no fixed order, hence the sort. The comparison is exact, so an
    // additional file fails as surely as a missing one.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bind-credential", "ca.pem", "server.key",
                                               "server.pem", "user-101.key", "user-101.pem",
                                               "user-102.key", "user-102.pem", "user-103.key",
                                               "user-103.pem", "user-104.key", "user-104.pem"}));

    SimProcess sim({"--port", "0", "--sts-port", "0", "--data", data.string()});
    ASSERT_GT(PortOf(sim.ReadLine()), 0);
    std::smatch m;
    // The token service line follows the start line. If both came in one read, this one is already
    // waiting in outText_.
    const std::string line = sim.ReadLine();
    ASSERT_TRUE(std::regex_match(
        line, m,
        std::regex(
            R"(^orvane-sim token service on https://127\.0\.0\.1:(\d+)/STS/RequestSecurityToken$)")))
        << line;
    auto read = [&](const char* name) {
        std::ifstream in(folder / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The request body names no user, so the address expected in the reply has to come from this
    // certificate.
    const sim::PemCredential morgan{read("user-102.pem"), read("user-102.key")};
    const std::string reply = TlsExchange(std::stoi(m[1]), read("ca.pem"), &morgan,
                                          HttpPost("/STS/RequestSecurityToken", "<x/>"));
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for a prefix.
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK", 0), 0u) << reply;
    EXPECT_NE(reply.find("morgan.multi@demo.orvane.example"), std::string::npos);
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(), 0);
    EXPECT_EQ(sim.Errors(), "");
}

}  // namespace
}  // namespace kestrine::test

// Child processes and secrets handed to them, with real programs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/child_process.h"
#include "platform/secret_file.h"
#include "tests/support/real_sshd.h"

namespace kestrine {
namespace {

// Waits for the child to end by itself.
void AwaitEnd(TChildProcess& child) {
    // Polls every 5 ms, at most 1000 times, so about five seconds. It returns even if the child
    // still runs; the caller's expectations then fail instead of the test hanging.
    for (int i = 0; i < 1000 && child.Running(); ++i) {
        usleep(5000);
    }
}

TEST(ChildProcess, ReportsHowItEndedAndWhatItSaid) {
    TChildProcess child;
    std::string problem;
    // The shell writes to both streams, but just the line sent to the error output may appear in
    // ErrorOutput.
    ASSERT_TRUE(
        child.Start({"sh", "-c", "echo 'to the error output' >&2; echo out; exit 3"}, {}, problem));
    AwaitEnd(child);
    EXPECT_EQ(child.EndedWith(), "exit code 3");
    EXPECT_EQ(child.ErrorOutput(), "to the error output\n");
    // The child was reaped although End was not called.
    EXPECT_EQ(test::ChildProcesses(), std::vector<pid_t>{});

    TChildProcess missing;
    // A program that can't be found makes Start itself fail with the system's error text; it
    // doesn't show up as a child that ran and exited.
    EXPECT_FALSE(missing.Start({"kestrine-test-no-such-program"}, {}, problem));
    EXPECT_EQ(problem, "No such file or directory");
    EXPECT_FALSE(missing.Running());
}

TEST(ChildProcess, EndingReapsItEvenWhenItIgnoresTheRequest) {
    TChildProcess child;
    std::string problem;
    // An ignored signal stays ignored across exec, so sleep ignores TERM just as the shell did.
    ASSERT_TRUE(
        child.Start({"sh", "-c", "trap '' TERM; echo ready >&2; exec sleep 30"}, {}, problem));
    // "ready" is printed after the trap is set. Without this wait the request could arrive first
    // and end the child with signal 15 instead of 9.
    for (int i = 0; i < 400 && child.ErrorOutput().empty(); ++i) {
        usleep(5000);
    }
    // After 200 ms of grace the child has to be killed with signal 9, which no process can ignore.
    child.End(std::chrono::milliseconds(200));
    EXPECT_FALSE(child.Running());
    EXPECT_EQ(child.EndedWith(), "signal 9");
    // Reaped: no zombie left among our children.
    EXPECT_EQ(test::ChildProcesses(), std::vector<pid_t>{});
}

TEST(ChildProcess, GetsNoDescriptorOfOursAndCanRunInASessionOfItsOwn) {
    const int open = ::open("/dev/null", O_RDONLY);  // inheritable
    ASSERT_GE(open, 0);
    // dup2 leaves close-on-exec off on the copy, so 47 would reach the program unless it is closed
    // on the way.
    ASSERT_EQ(dup2(open, 47), 47);
    for (bool detached : {false, true}) {
        TChildProcess child;
        std::string problem;
        TChildOptions options;
        options.Detached = detached;
        ASSERT_TRUE(child.Start({"sh", "-c",
                                 "test -e /proc/$$/fd/47 && echo inherited >&2; "
                                 "echo session $(cut -d' ' -f6 /proc/$$/stat) >&2"},
                                options, problem));
        AwaitEnd(child);
        const std::string said = child.ErrorOutput();
        EXPECT_EQ(said.find("inherited"), std::string::npos) << said;
        // Field 6 of the stat line is the session id. A session's leader has its own pid there, so
        // the two numbers match just for the detached child.
        const bool own = said == "session " + std::to_string(child.Pid()) + "\n";
        EXPECT_EQ(own, detached) << said;
    }
    close(47);
    close(open);
}

TEST(ChildProcess, GetsOurEnvironmentWithoutTheSecrets) {
    // One marker value for every variable lets a single search find a leak under whatever name.
    for (const char* variable : kSecretVariables) {
        setenv(variable, "Secret-Value-7", 1);
    }
    setenv("KESTRINE_TEST_KEPT", "kept-value", 1);
    TChildProcess child;
    std::string problem;
    ASSERT_TRUE(child.Start({"sh", "-c", "env >&2"}, {}, problem)) << problem;
    AwaitEnd(child);
    const std::string said = child.ErrorOutput();
    // The kept variable proves that the listing arrived; otherwise the searches for absent text
    // below would pass on empty output.
    EXPECT_NE(said.find("KESTRINE_TEST_KEPT=kept-value\n"), std::string::npos) << said;
    EXPECT_EQ(said.find("Secret-Value-7"), std::string::npos) << said;
    for (const char* variable : kSecretVariables) {
        EXPECT_EQ(said.find(variable), std::string::npos) << said;
        // Ours stay as they were.
        EXPECT_STREQ(std::getenv(variable), "Secret-Value-7");
        unsetenv(variable);
    }
    unsetenv("KESTRINE_TEST_KEPT");
}

// Two pipes: each reaches the child as its own number, in order, read as a file that is a
// pipe, not one on a disk.
TEST(SecretPipe, AChildReadsEachAsAFileThatIsNoFileOnDisk) {
    TSecretPipe first("Pw with blanks\tand \xC3\xA9");
    TSecretPipe second("second");
    ASSERT_FALSE(first.Failed()) << first.Problem();
    ASSERT_FALSE(second.Failed()) << second.Problem();
    TChildOptions options;
    // The order here decides the numbers: the first pipe becomes 3, the second 4, and 5 must not
    // exist in the child.
    options.Passed = {first.ReadEnd(), second.ReadEnd()};
    const std::string script =
        "for n in 3 4; do test -f /dev/fd/$n && echo on-disk >&2; "
        "test -p /dev/fd/$n && printf 'pipe ' >&2; "
        "printf '[%s]' \"$(cat /dev/fd/$n)\" >&2; done; "
        "test -e /proc/$$/fd/5 && echo more >&2; true";
    TChildProcess child;
    std::string problem;
    ASSERT_TRUE(child.Start({"sh", "-c", script}, options, problem)) << problem;
    // The child holds its own copies once started, so closing ours doesn't cut off its reading.
    first.Close();
    second.Close();
    EXPECT_EQ(first.ReadEnd(), -1);
    AwaitEnd(child);
    EXPECT_EQ(child.ErrorOutput(), "pipe [Pw with blanks\tand \xC3\xA9]pipe [second]");
    EXPECT_EQ(DescriptorPath(kFirstPassedDescriptor), "/dev/fd/3");

    // Too long for a pipe: refused, nothing left open.
    TSecretPipe tooLong(std::string(4 * 1024 * 1024, 'x'));
    // No reader exists yet, so the text has to fit into the pipe's buffer; four MiB does not, and
    // a blocking write would wait for ever.
    EXPECT_TRUE(tooLong.Failed());
    EXPECT_EQ(tooLong.Problem(), "it is too long");
}

TEST(WipeSecret, LeavesZerosWhereTheTextWas) {
    std::string code = "A-Code-Long-Enough-For-The-Heap-1234567890";
    // Size and address are taken before the wipe because the emptied string no longer tells how
    // long the text was.
    const std::size_t size = code.size();
    const char* storage = code.data();
    WipeSecret(code);
    EXPECT_TRUE(code.empty());
    // Emptying keeps the storage: it is still the string's to read.
    ASSERT_EQ(code.data(), storage);
    EXPECT_EQ(std::string(storage, size), std::string(size, '\0'));
}

}  // namespace
}  // namespace kestrine

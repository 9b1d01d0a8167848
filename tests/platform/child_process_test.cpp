// Child processes and secret files, with real programs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/child_process.h"
#include "platform/secret_file.h"
#include "tests/support/real_sshd.h"

namespace kestrine {
namespace {

// Removal is checked both ways: by an explicit Remove in the first block, and by the destructor
// alone in the second.
TEST(SecretFile, IsTheUsersAloneHoldsTheTextExactlyAndGoes) {
    std::string path;
    {
        // The tab, blanks and non-ASCII bytes would show any trimming or conversion, and no line
        // break may be added.
        TSecretFile file("Pw with blanks\tand \xC3\xA9");
        ASSERT_FALSE(file.Failed()) << file.Problem();
        path = file.Path();
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        // The mask drops the file type bits and leaves the permissions: read and write for the
        // owner, nothing for others.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), "Pw with blanks\tand \xC3\xA9");
        file.Remove();
        EXPECT_FALSE(std::filesystem::exists(path));
        // A second Remove, and the destructor after it, must cope with a file that is already
        // gone.
        file.Remove();
    }
    std::string kept;
    {
        TSecretFile other("x");
        kept = other.Path();
        EXPECT_TRUE(std::filesystem::exists(kept));
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

// Waits for the child to end by itself.
void AwaitEnd(TChildProcess& child) {
    // Waits at most 1000 times 5 ms, about 5 seconds. A child that still runs then fails the
    // caller's checks and doesn't hang the test.
    for (int i = 0; i < 1000 && child.Running(); ++i) {
        usleep(5000);
    }
}

TEST(ChildProcess, ReportsHowItEndedAndWhatItSaid) {
    TChildProcess child;
    std::string problem;
    // The script writes to both outputs, and only the line on the error output may be kept.
    ASSERT_TRUE(
        child.Start({"sh", "-c", "echo 'to the error output' >&2; echo out; exit 3"}, {}, problem));
    AwaitEnd(child);
    EXPECT_EQ(child.EndedWith(), "exit code 3");
    EXPECT_EQ(child.ErrorOutput(), "to the error output\n");
    EXPECT_EQ(test::ChildProcesses(), std::vector<pid_t>{});

    TChildProcess missing;
    // A program that can't be found makes Start itself fail with the system's reason, not a child
    // that ends with an exit code.
    EXPECT_FALSE(missing.Start({"kestrine-test-no-such-program"}, {}, problem));
    EXPECT_EQ(problem, "No such file or directory");
    EXPECT_FALSE(missing.Running());
}

TEST(ChildProcess, EndingReapsItEvenWhenItIgnoresTheRequest) {
    TChildProcess child;
    std::string problem;
    // An ignored signal stays ignored across exec, so sleep doesn't react to TERM either.
    ASSERT_TRUE(
        child.Start({"sh", "-c", "trap '' TERM; echo ready >&2; exec sleep 30"}, {}, problem));
    // The "ready" line shows that the trap is set. Ending the child sooner could stop it by TERM,
    // and the signal would not be 9.
    for (int i = 0; i < 400 && child.ErrorOutput().empty(); ++i) {
        usleep(5000);
    }
    child.End(std::chrono::milliseconds(200));
    EXPECT_FALSE(child.Running());
    EXPECT_EQ(child.EndedWith(), "signal 9");
    // Reaped: no zombie left among our children.
    EXPECT_EQ(test::ChildProcesses(), std::vector<pid_t>{});
}

TEST(ChildProcess, GetsNoDescriptorOfOursAndCanRunInASessionOfItsOwn) {
    const int open = ::open("/dev/null", O_RDONLY);  // inheritable
    ASSERT_GE(open, 0);
    // dup2 leaves the copy inheritable, at a number that the shell script can name.
    ASSERT_EQ(dup2(open, 47), 47);
    for (bool detached : {false, true}) {
        TChildProcess child;
        std::string problem;
        TChildOptions options;
        options.Detached = detached;
        // The shell reports on itself: whether descriptor 47 is open, and its session number,
        // which is field 6 of its stat file.
        ASSERT_TRUE(child.Start({"sh", "-c",
                                 "test -e /proc/$$/fd/47 && echo inherited >&2; "
                                 "echo session $(cut -d' ' -f6 /proc/$$/stat) >&2"},
                                options, problem));
        AwaitEnd(child);
        const std::string said = child.ErrorOutput();
        EXPECT_EQ(said.find("inherited"), std::string::npos) << said;
        // A process that leads its own session has a session number equal to its process number,
        // so equality is expected only when detached.
        const bool own = said == "session " + std::to_string(child.Pid()) + "\n";
        EXPECT_EQ(own, detached) << said;
    }
    close(47);
    close(open);
}

}  // namespace
}  // namespace kestrine

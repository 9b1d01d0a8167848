// The programs keep the codes they hold out of core files.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/child_process.h"

namespace kestrine {
namespace {

// The "Max core file size" line of a process's limits, its soft and hard values.
std::string CoreLimitOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Max core file size", 0) == 0) {
            return line;
        }
    }
    return "";
}

bool LimitIsNone(const std::string& line) {
    std::istringstream words(line.substr(std::string("Max core file size").size()));
    std::string soft;
    std::string hard;
    words >> soft >> hard;
    return soft == "0" && hard == "0";
}

TEST(CoreLimit, EachProgramTurnsOffItsCoreDumps) {
    rlimit ours{};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &ours), 0);
    const char* binaries = std::getenv("KESTRINE_BINARY_DIR");
    if (ours.rlim_max == 0 || binaries == nullptr) {
        GTEST_SKIP() << "core dumps are off already here, or no KESTRINE_BINARY_DIR";
    }
    // A server that takes the connection and never answers keeps the command-line program
    // waiting; the window programs wait for their user.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    const std::string server = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    const std::filesystem::path home = std::filesystem::path(testing::TempDir()) / "core-limit";
    std::filesystem::create_directories(home);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    const std::string dir = binaries;
    const std::vector<std::vector<std::string>> programs = {
        {dir + "/cli/kestrine-cli", "call", "--server", server, "--token-sign-on", "P"},
        {dir + "/app/kestrine"},
        {dir + "/records/kestrine-records"},
    };
    for (const auto& argv : programs) {
        SCOPED_TRACE(argv[0]);
        TChildProcess program;
        std::string problem;
        ASSERT_TRUE(program.Start(argv, {}, problem)) << problem;
        // Its own limit once it has started: ours until then.
        std::string line;
        for (int i = 0;
             i < 500 && program.Running() && !LimitIsNone(line = CoreLimitOf(program.Pid())); ++i) {
            usleep(10000);
        }
        EXPECT_TRUE(LimitIsNone(line)) << line << program.ErrorOutput();
        program.End();
    }
    unsetenv("XDG_CONFIG_HOME");
    close(listener);
}

}  // namespace
}  // namespace kestrine

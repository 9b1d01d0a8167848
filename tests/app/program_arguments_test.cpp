// The program as it is started: what its own command line shows of an SSHPW= switch.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/child_process.h"
#include "tests/support/temp_settings.h"

namespace kestrine {
namespace {

// Starts the real program with a password switch and polls its /proc command line until the value
// is gone. The binary comes from KESTRINE_BINARY_DIR, or else from app/kestrine one level above
// the test's own directory; if that link cannot be read the path is empty and the test stops.
std::string ProgramBinary() {
    if (const char* dir = std::getenv("KESTRINE_BINARY_DIR"); dir != nullptr && *dir != '\0') {
        return std::string(dir) + "/app/kestrine";
    }
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : (self.parent_path().parent_path() / "app/kestrine").string();
}

std::string CommandLineOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using ProgramArguments = test::TempSettingsTest;

TEST_F(ProgramArguments, AnSSHPWValueIsBlankedFromTheProgramsCommandLine) {
    const std::string bin = ProgramBinary();
    ASSERT_TRUE(std::filesystem::exists(bin)) << bin;
    TChildProcess program;
    std::string problem;
    ASSERT_TRUE(program.Start({bin, "PLINK", "SSHPW=Visible-Pw-8", "SSHUSER=jane"}, {}, problem))
        << problem;
    // Any local user can read this; the program blanks the value first thing.
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline && program.Running()) {
        seen = CommandLineOf(program.Pid());
        // The second switch must be present too, since an empty or early read would also lack the
        // password.
        if (seen.find("SSHUSER=jane") != std::string::npos &&
            seen.find("Visible-Pw-8") == std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(program.Running()) << program.EndedWith() << program.ErrorOutput();
    EXPECT_EQ(seen.find("Visible-Pw-8"), std::string::npos);
    // The arguments are separated by NULs, so the length is given: 5 + 1 + 6 + 1 = 13. Without it
    // the string would end after PLINK.
    EXPECT_NE(seen.find(std::string("PLINK\0SSHPW=\0", 13)), std::string::npos);
    program.End();
}

}  // namespace
}  // namespace kestrine

#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.h"

namespace kestrine::test {

// Runs a program to its end; its exit code, -1 when it could not be started or was killed.
int RunTool(const std::vector<std::string>& argv, std::string* errorOutput = nullptr);

// A free TCP port on 127.0.0.1 at the moment of asking.
int FreeLoopbackPort();

// The processes whose parent is this process, zombies included.
std::vector<pid_t> ChildProcesses();

// A real OpenSSH server on a free loopback port, for the length of a test: its host key, an
// authorised client key, a second key it does not know, known_hosts and the keys in PuTTY's
// format, all made in a temporary folder. Nothing of the machine's own ssh set-up is read or
// changed; the server signs in the user running the test by key only. HOME points into the
// folder for the object's lifetime, since PuTTY's programs keep their host keys and random
// seed under it.
class RealSshd {
  public:
    // alsoIPv6: listens on ::1 too, when this machine has it.
    explicit RealSshd(bool alsoIPv6 = false);
    ~RealSshd();
    RealSshd(const RealSshd&) = delete;
    RealSshd& operator=(const RealSshd&) = delete;

    // Why the server could not be started ("" when it runs): a missing program, for instance.
    const std::string& Problem() const { return FProblem; }
    int Port() const { return FPort; }
    pid_t Pid() const { return FServer.Pid(); }
    const std::filesystem::path& Folder() const { return FFolder; }
    // The user name the server accepts.
    const std::string& User() const { return FUser; }

    // OpenSSH client options for this server: its port, the key (the authorised one unless
    // wrongKey), known_hosts that hold its host key (an empty file when unknownHost), batch
    // mode, no configuration file or agent of the machine.
    std::vector<std::string> SSHOptions(bool wrongKey = false, bool unknownHost = false) const;
    // The same for plink; an unknown host is simply one not named with -hostkey.
    std::vector<std::string> PlinkOptions(bool wrongKey = false, bool unknownHost = false) const;

    // The server's log, for a failure message.
    std::string Log() const;

  private:
    bool Prepare();
    bool FIPv6 = false;
    bool Launch();

    std::filesystem::path FFolder;
    std::optional<std::string> FOldHome;
    bool FHomeChanged = false;
    std::string FProblem;
    std::string FUser;
    std::string FHostFingerprint;
    int FPort = 0;
    TChildProcess FServer;
};

}  // namespace kestrine::test

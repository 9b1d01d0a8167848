/*
 * Gives tests a genuine sshd to connect to, plus helpers that run a tool to its end, pick a port
 * and list child processes. The constructor prepares the folder, HOME, keys and host fingerprint
 * once, then launches the server up to five times, each time with a newly picked port. The option
 * builders hand clients the port and files of the last launch, so they are useful only while the
 * problem text is empty. The destructor ends the server before it puts HOME back and deletes the
 * folder the server works from.
 */
#include "tests/support/real_sshd.h"

#include <dirent.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace kestrine::test {

namespace {

// An absolute path, because sshd refuses to start when called by a bare name: it executes itself
// again for connections.
constexpr const char* kSshd = "/usr/sbin/sshd";

// A file that cannot be opened gives an empty text rather than an error; the process scan and the
// log reader both rely on this.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

}  // namespace

// The exit code is parsed from the child's ending text: "exit code 3" has a ten-character prefix,
// so "3" is left and 3 is returned. An ending worded otherwise gives -1, as does a failed start,
// where errorOutput receives the start problem instead of the program's own output.
int RunTool(const std::vector<std::string>& argv, std::string* errorOutput) {
    TChildProcess child;
    std::string problem;
    if (!child.Start(argv, TChildOptions{}, problem)) {
        if (errorOutput != nullptr) {
            *errorOutput = problem;
        }
        return -1;
    }
    while (child.Running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (errorOutput != nullptr) {
        *errorOutput = child.ErrorOutput();
    }
    const std::string& ended = child.EndedWith();
    return ended.rfind("exit code ", 0) == 0 ? std::stoi(ended.substr(10)) : -1;
}

namespace {

// Binds 127.0.0.1:port (0: any); the port bound, or 0.
int LoopbackPortBindable(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With port 0 the kernel chooses, so the number is read back with getsockname. The socket is
    // closed before returning, which means the port is only known to have been free at that
    // moment.
    int bound = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        socklen_t size = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        bound = ntohs(address.sin_port);
    }
    close(fd);
    return bound;
}

}  // namespace

// Taken from below the kernel's range for ports it hands out itself: a port from that range is
// the next one any process binding port 0 may get (every server a test starts does), and would
// be gone by the time a tunnel or sshd binds it.
int FreeLoopbackPort() {
    // Stays 32768 if the file cannot be opened.
    int low = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low;
    const int first = 10000;
    // Seeded once per process from the system's randomness, so test programs running side by side
    // are unlikely to try the same ports in the same order.
    static std::mt19937 pick{std::random_device{}()};
    // With low at 32768 the draw is from 10000 to 32767. When low is 11000 or less the span is too
    // small and the loop is skipped.
    for (int attempt = 0; low > first + 1000 && attempt < 200; ++attempt) {
        const int port = std::uniform_int_distribution<int>(first, low - 1)(pick);
        if (LoopbackPortBindable(port)) {
            return port;
        }
    }
    // Last resort: a port from the kernel's own range, with the risk described above.
    return LoopbackPortBindable(0);
}

std::vector<pid_t> ChildProcesses() {
    std::vector<pid_t> children;
    const pid_t self = getpid();
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return children;
    }
    while (dirent* entry = readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // pid (comm) state ppid ...: the command may hold blanks and brackets, so read after
        // the last ")".
        const std::string stat = ReadFile("/proc/" + name + "/stat");
        const std::size_t close = stat.rfind(')');
        // A process may vanish between the folder listing and this read; its text is then empty
        // and it is passed over.
        if (close == std::string::npos) {
            continue;
        }
        // For "812 (a) b) S 700 1" the rest is " S 700 1", giving state "S" and parent 700.
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == self) {
            children.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    closedir(proc);
    return children;
}

RealSshd::RealSshd(bool alsoIPv6) : FIPv6(alsoIPv6) {
    if (Prepare()) {
        // A port found free can be taken by another test before the server binds it: try again.
        for (int attempt = 0; attempt < 5 && !Launch(); ++attempt) {
        }
    }
}

// An absent FOldHome means HOME was not set before, so it is removed again rather than left as an
// empty value.
RealSshd::~RealSshd() {
    FServer.End();
    if (FHomeChanged) {
        if (FOldHome) {
            setenv("HOME", FOldHome->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
}

bool RealSshd::Prepare() {
    // mkdtemp replaces the X characters in place. FFolder is assigned only after it succeeds, so a
    // failure leaves the destructor no folder to delete.
    std::string pattern = std::filesystem::temp_directory_path() / "kestrine-sshd-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        FProblem = "no temporary folder";
        return false;
    }
    FFolder = pattern;
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* home = std::getenv("HOME")) {
        FOldHome = home;
    }
    std::filesystem::create_directory(FFolder / "home");
    setenv("HOME", (FFolder / "home").c_str(), 1);
    FHomeChanged = true;
    if (passwd* entry = getpwuid(getuid())) {
        FUser = entry->pw_name;
    }
    if (access(kSshd, X_OK) != 0) {
        FProblem = std::string(kSshd) + " is not installed (openssh-server)";
        return false;
    }
    // The server's privilege-separation folder; the package's service would make it.
    if (access("/run/sshd", F_OK) != 0 && mkdir("/run/sshd", 0755) != 0 && errno != EEXIST) {
        // EEXIST counts as success, since another process may have made the folder after the
        // check.
        FProblem = "/run/sshd is missing and cannot be made";
        return false;
    }
    const std::string folder = FFolder.string();
    for (const char* key : {"hostkey", "userkey", "wrongkey"}) {
        std::string said;
        if (RunTool({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", key, "-f",
                     folder + "/" + key},
                    &said) != 0) {
            FProblem = "ssh-keygen failed: " + said;
            return false;
        }
    }
    // Only client keys need PuTTY's format; plink is told the host key by fingerprint.
    for (const char* key : {"userkey", "wrongkey"}) {
        std::string said;
        if (RunTool({"puttygen", folder + "/" + key, "-O", "private", "-o",
                     folder + "/" + key + ".ppk"},
                    &said) != 0) {
            FProblem = "puttygen failed (putty-tools): " + said;
            return false;
        }
    }
    // Only userkey is authorised, which is what makes the server refuse wrongkey.
    std::filesystem::copy_file(FFolder / "userkey.pub", FFolder / "authorized_keys");
    std::ofstream(FFolder / "empty_known_hosts").close();

    // "256 SHA256:... comment (ED25519)": plink names the expected host key this way.
    const std::string print = folder + "/fingerprint";
    // The redirection needs a shell, as RunTool passes on error output only. The paths travel as
    // $0 and $1, so blanks in them do no harm.
    if (RunTool({"sh", "-c", "ssh-keygen -l -E sha256 -f \"$0\" > \"$1\"", folder + "/hostkey.pub",
                 print}) != 0) {
        FProblem = "ssh-keygen -l failed";
        return false;
    }
    std::istringstream words(ReadFile(print));
    std::string bits;
    words >> bits >> FHostFingerprint;
    return true;
}

// Needs the files Prepare made. The configuration and known_hosts are rewritten on each attempt
// because both contain the port.
bool RealSshd::Launch() {
    FPort = FreeLoopbackPort();
    const std::string folder = FFolder.string();
    std::ofstream config(FFolder / "sshd_config");
    config << "Port " << FPort << "\n"
           << "ListenAddress 127.0.0.1\n"
           << (FIPv6 ? "ListenAddress [::1]\n" : "") << "HostKey " << folder << "/hostkey\n"
           << "PidFile " << folder << "/sshd.pid\n"
           << "AuthorizedKeysFile " << folder << "/authorized_keys\n"
           << "PasswordAuthentication no\n"
           << "KbdInteractiveAuthentication no\n"
           << "PermitRootLogin prohibit-password\n"
           << "StrictModes no\n"
           << "UsePAM no\n"
           << "AllowTcpForwarding yes\n"
           << "LogLevel VERBOSE\n";
    // Closed here so that the whole text is on disk before sshd reads it.
    config.close();
    std::ofstream known(FFolder / "known_hosts");
    std::istringstream hostKey(ReadFile(FFolder / "hostkey.pub"));
    std::string type, key;
    hostKey >> type >> key;
    known << "[127.0.0.1]:" << FPort << " " << type << " " << key << "\n";
    known << "[::1]:" << FPort << " " << type << " " << key << "\n";
    known.close();

    FServer.End();
    // -D keeps sshd in the foreground, so FServer follows the listening process itself and not a
    // parent that exits at once.
    if (!FServer.Start({kSshd, "-D", "-f", folder + "/sshd_config", "-E", folder + "/sshd.log"},
                       TChildOptions{}, FProblem)) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // Checked before connecting: if sshd ended because its port was taken, whoever holds that
        // port must not be mistaken for it.
        if (!FServer.Running()) {
            FProblem = "sshd ended (" + FServer.EndedWith() + "): " + Log();
            return false;
        }
        if (Accepts(FPort)) {
            // Drops the text of an earlier failed attempt, since an empty problem means the server
            // runs.
            FProblem.clear();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FProblem = "sshd did not listen: " + Log();
    FServer.End();
    return false;
}

// IdentitiesOnly and IdentityAgent keep other keys from being offered, so a wrongKey login cannot
// succeed through an agent. BatchMode turns the question about an unknown host into a failure
// instead of a wait.
std::vector<std::string> RealSshd::SSHOptions(bool wrongKey, bool unknownHost) const {
    const std::string folder = FFolder.string();
    return {"-F",
            "/dev/null",
            "-p",
            std::to_string(FPort),
            "-i",
            folder + (wrongKey ? "/wrongkey" : "/userkey"),
            "-o",
            "IdentitiesOnly=yes",
            "-o",
            "IdentityAgent=none",
            "-o",
            "UserKnownHostsFile=" + folder + (unknownHost ? "/empty_known_hosts" : "/known_hosts"),
            "-o",
            "GlobalKnownHostsFile=/dev/null",
            "-o",
            "BatchMode=yes"};
}

std::vector<std::string> RealSshd::PlinkOptions(bool wrongKey, bool unknownHost) const {
    std::vector<std::string> options = {
        "-P", std::to_string(FPort), "-noagent", "-i",
        FFolder.string() + (wrongKey ? "/wrongkey.ppk" : "/userkey.ppk")};
    if (!unknownHost) {
        options.insert(options.end(), {"-hostkey", FHostFingerprint});
    }
    return options;
}

// sshd appends to this file, so after several attempts it holds the messages of them all.
std::string RealSshd::Log() const {
    return ReadFile(FFolder / "sshd.log");
}

}  // namespace kestrine::test

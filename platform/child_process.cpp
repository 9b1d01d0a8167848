/*
 * Starts a program with posix_spawnp, with chosen descriptors and a filtered environment, and
 * follows it until it is reaped. Start ends any earlier child, prepares the descriptors and signal
 * settings, and records the pid only on success. Running polls without blocking, End asks the
 * child to stop and then forces it, and both record the outcome through Reaped. FReaped guards the
 * pid: once a child has been waited for, the system may give its number to another process, so it
 * must not be signalled again.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <thread>
#include <utility>

extern char** environ;

namespace kestrine {

namespace {

// The most ErrorOutput returns, counted from the start of the file; the file itself may grow
// larger.
constexpr std::size_t kErrorOutputLimit = 64 * 1024;

// Signals whose handling the child takes over from us as the system's default.
constexpr int kDefaultSignals[] = {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD};

// Ties the destroy calls to scope, so every return from Start releases both objects. Not copyable,
// because two destructors would then destroy the same data.
class TSpawnSetup {
  public:
    TSpawnSetup() {
        posix_spawn_file_actions_init(&Actions);
        posix_spawnattr_init(&Attributes);
    }
    ~TSpawnSetup() {
        posix_spawn_file_actions_destroy(&Actions);
        posix_spawnattr_destroy(&Attributes);
    }
    TSpawnSetup(const TSpawnSetup&) = delete;
    TSpawnSetup& operator=(const TSpawnSetup&) = delete;

    posix_spawn_file_actions_t Actions;
    posix_spawnattr_t Attributes;
};

// An unnamed file for the child's standard error: unlike a pipe it never fills up, so a child
// that keeps writing is never stopped by a reader that has stopped reading.
int OpenErrorFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    // O_TMPFILE makes a file that never has a name, but not every file system supports it, hence
    // the named fallback below.
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        return fd;
    }
    std::string name = folder + "/kestrine-child-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) {
        // The name goes at once while the file stays usable through its descriptors; its space is
        // freed when the last of them closes.
        unlink(name.c_str());
    }
    return fd;
}

// Our environment without the secrets, which a child has no business with: ssh, plink and
// whatever they run would pass them on further still.
std::vector<char*> ChildEnvironment() {
    // The entries are pointers into `environ`, not copies, so the list is good only while the
    // environment is unchanged.
    std::vector<char*> kept;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        const bool secret = std::any_of(std::begin(kSecretVariables), std::end(kSecretVariables),
                                        [&](const char* variable) { return name == variable; });
        if (!secret) {
            kept.push_back(*entry);
        }
    }
    kept.push_back(nullptr);
    return kept;
}

// Copies of the passed descriptors above the numbers the child gets them as, so that placing
// one never overwrites another that is still to be placed. Closed when it goes.
class TPassedCopies {
  public:
    explicit TPassedCopies(const std::vector<int>& passed) {
        // With two descriptors passed, the child gets them as kFirstPassedDescriptor and the
        // number after it, and the copies start at kFirstPassedDescriptor + 2.
        const int above = kFirstPassedDescriptor + static_cast<int>(passed.size());
        for (int fd : passed) {
            const int copy = fcntl(fd, F_DUPFD_CLOEXEC, above);
            if (copy < 0) {
                // The caller must check Failed before using Copies, which is then incomplete. The
                // destructor still closes those already made.
                FFailed = errno;
                return;
            }
            Copies.push_back(copy);
        }
    }
    ~TPassedCopies() {
        for (int fd : Copies) {
            close(fd);
        }
    }
    TPassedCopies(const TPassedCopies&) = delete;
    TPassedCopies& operator=(const TPassedCopies&) = delete;

    int Failed() const { return FFailed; }
    std::vector<int> Copies;

  private:
    int FFailed = 0;
};

}  // namespace

TChildProcess::~TChildProcess() {
    End();
    CloseErrorFile();
}

// The source is left with no child and no descriptor, so its destructor neither signals nor closes
// what now belongs here.
TChildProcess::TChildProcess(TChildProcess&& other) noexcept
    : FPid(std::exchange(other.FPid, 0)),
      FReaped(std::exchange(other.FReaped, true)),
      FErrFd(std::exchange(other.FErrFd, -1)),
      FErrorOutput(std::move(other.FErrorOutput)),
      FEndedWith(std::move(other.FEndedWith)) {}

TChildProcess& TChildProcess::operator=(TChildProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far is ended before its pid is overwritten, as nothing could reap it
        // afterwards.
        End();
        CloseErrorFile();
        FPid = std::exchange(other.FPid, 0);
        FReaped = std::exchange(other.FReaped, true);
        FErrFd = std::exchange(other.FErrFd, -1);
        FErrorOutput = std::move(other.FErrorOutput);
        FEndedWith = std::move(other.FEndedWith);
    }
    return *this;
}

bool TChildProcess::Start(const std::vector<std::string>& argv, const TChildOptions& options,
                          std::string& problem) {
    End();
    CloseErrorFile();
    FPid = 0;
    FErrorOutput.clear();
    FEndedWith.clear();
    if (argv.empty() || argv[0].empty()) {
        problem = "no program given";
        return false;
    }

    int errFile = -1;
    if (options.CaptureErrorOutput && (errFile = OpenErrorFile()) < 0) {
        problem = std::strerror(errno);
        return false;
    }

    TPassedCopies passed(options.Passed);
    if (passed.Failed() != 0) {
        // errFile is a plain number until FErrFd takes it over, so each failure return in between
        // has to close it by hand.
        if (errFile >= 0) {
            close(errFile);
        }
        problem = std::strerror(passed.Failed());
        return false;
    }

    TSpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.Actions, 1, "/dev/null", O_WRONLY, 0);
    if (options.CaptureErrorOutput) {
        // Placed before the passed descriptors: one of their target numbers may be errFile's own,
        // and would replace it in the child.
        posix_spawn_file_actions_adddup2(&setup.Actions, errFile, 2);
    }
    int next = kFirstPassedDescriptor;
    for (int fd : passed.Copies) {
        // dup2 leaves the new descriptor without close-on-exec, so it survives into the program
        // although the copy does not. Afterwards `next` is one past the last one placed, where the
        // closing below begins.
        posix_spawn_file_actions_adddup2(&setup.Actions, fd, next++);
    }
    // Nothing else of ours: no socket, no settings file.
    posix_spawn_file_actions_addclosefrom_np(&setup.Actions, next);

    sigset_t signals;
    sigemptyset(&signals);
    // The mask is still empty here, so the child starts with no signal blocked, whatever the
    // calling thread blocks. The same set is then filled for the defaults.
    posix_spawnattr_setsigmask(&setup.Attributes, &signals);
    for (int signal : kDefaultSignals) {
        sigaddset(&signals, signal);
    }
    // Needed because a signal we ignore would stay ignored across exec.
    posix_spawnattr_setsigdefault(&setup.Attributes, &signals);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.Detached) {
        // A session of its own detaches the child from our terminal, so Ctrl-C there does not
        // reach it.
        flags |= POSIX_SPAWN_SETSID;
    }
    posix_spawnattr_setflags(&setup.Attributes, flags);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    std::vector<char*> environment = ChildEnvironment();
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, args[0], &setup.Actions, &setup.Attributes, args.data(),
                                    environment.data());
    // The spawn call returns the error number itself, so the text comes from `failed` and not from
    // errno.
    if (failed != 0) {
        if (errFile >= 0) {
            close(errFile);
        }
        problem = std::strerror(failed);
        return false;
    }
    FPid = pid;
    FReaped = false;
    FErrFd = errFile;
    return true;
}

void TChildProcess::Reaped(int status) {
    FReaped = true;
    // A child that exits with 3 gives "exit code 3", one killed by SIGKILL "signal 9".
    if (WIFEXITED(status)) {
        FEndedWith = "exit code " + std::to_string(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        FEndedWith = "signal " + std::to_string(WTERMSIG(status));
    } else {
        FEndedWith = "status " + std::to_string(status);
    }
}

bool TChildProcess::Running() {
    if (FPid == 0 || FReaped) {
        return false;
    }
    int status = 0;
    // More than a query: this reaps a child that has ended. A result of 0 means it is still
    // running.
    const pid_t done = waitpid(FPid, &status, WNOHANG);
    if (done == FPid) {
        Reaped(status);
        return false;
    }
    if (done < 0 && errno == ECHILD) {
        // Reaped by someone else: it is gone all the same.
        FReaped = true;
        FEndedWith = "an unknown status";
        return false;
    }
    return true;
}

const std::string& TChildProcess::ErrorOutput() {
    if (FErrFd >= 0) {
        FErrorOutput.resize(kErrorOutputLimit);
        ssize_t n = 0;
        do {
            // The child's standard error shares this file's offset, so a plain read would move the
            // place where it writes next. pread leaves the offset alone and gives the text from
            // the start on every call, even while the child runs.
            n = pread(FErrFd, FErrorOutput.data(), kErrorOutputLimit, 0);
        } while (n < 0 && errno == EINTR);
        FErrorOutput.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    return FErrorOutput;
}

void TChildProcess::CloseErrorFile() {
    if (FErrFd >= 0) {
        close(FErrFd);
        FErrFd = -1;
    }
}

void TChildProcess::End(std::chrono::milliseconds grace) {
    // Also reaps a child that has already ended, so the pid signalled below is still ours.
    if (!Running()) {
        return;
    }
    kill(FPid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    // With a grace of zero the loop is skipped and SIGKILL follows at once.
    while (std::chrono::steady_clock::now() < deadline) {
        if (!Running()) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(FPid, SIGKILL);
    int status = 0;
    // SIGKILL cannot be caught or ignored, so this wait may block; it is repeated when a signal
    // interrupts it.
    while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
    }
    Reaped(status);
}

}  // namespace kestrine

#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace kestrine {

// How a child process is started.
struct TChildOptions {
    // Without a controlling terminal (its own session), so it cannot ask anything on the
    // terminal the program was started from.
    bool Detached = false;
    // Standard error kept for ErrorOutput; otherwise it goes where ours goes.
    bool CaptureErrorOutput = true;
    // Descriptors of ours the child gets as kFirstPassedDescriptor, the next one, and so on, in
    // this order (a secret's pipe, say); they stay ours as well.
    std::vector<int> Passed;
};

inline constexpr int kFirstPassedDescriptor = 3;

// The variables that hold the user's codes or the SSH password: no child ever sees them.
inline constexpr const char* kSecretVariables[] = {"KESTRINE_ACCESS_CODE", "KESTRINE_VERIFY_CODE",
                                                   "KESTRINE_SSH_PASSWORD"};

// A program run as a child process: started with posix_spawnp (found on the search path
// unless the name holds a "/"), standard input from /dev/null, standard output discarded, no
// descriptor of ours inherited but the passed ones, our environment without kSecretVariables.
// Ending it terminates, waits for and reaps it, so no zombie is left; destroying the object ends it
// too. On Windows: CreateProcessW with the program found on PATH, standard error in a file only
// the user may read, no window when Detached, ended with TerminateProcess (exit code 10); no
// descriptor can be passed there.
class TChildProcess {
  public:
    TChildProcess() = default;
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;
    TChildProcess(TChildProcess&& other) noexcept;
    TChildProcess& operator=(TChildProcess&& other) noexcept;

    // argv[0] is the program. False with errno's text in problem when it could not be started
    // (the program missing included); nothing is left running then.
    bool Start(const std::vector<std::string>& argv, const TChildOptions& options,
               std::string& problem);

    // The child was started and has not ended yet. An ended child is reaped here.
    bool Running();
    // Its exit status once it ended ("exit code N" or "signal N"), "" while it runs or when none
    // was started.
    const std::string& EndedWith() const { return FEndedWith; }
    pid_t Pid() const { return FPid; }

    // What it wrote to standard error so far (the first 64 KiB), also after it ended.
    const std::string& ErrorOutput();

    // Ends it: SIGTERM, and SIGKILL when it is still there after grace; then reaps it. Nothing
    // happens when none runs.
    void End(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

  private:
    void Reaped(int status);
    void CloseErrorFile();

    pid_t FPid = 0;
    bool FReaped = true;
    int FErrFd = -1;
    std::string FErrorOutput;
    std::string FEndedWith;
#ifdef _WIN32
    void* FProcess = nullptr;  // the child's process handle until it is waited on
#endif
};

}  // namespace kestrine

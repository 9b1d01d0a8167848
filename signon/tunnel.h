#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "broker/carrowin.h"

namespace kestrine {

// The code of a broker error raised when the secure tunnel does not come up.
inline constexpr int kErrTunnelNotUp = 20011;
// Where the broker reaches the tunnel's local end.
inline constexpr const char* kTunnelLocalHost = "127.0.0.1";

// The outside programs that carry the tunnel, and how long a connect waits for one.
struct TTunnelClients {
    // OpenSSH's client for the "SSH" kind, PuTTY's plink for the other; looked up on the search
    // path unless the name holds a "/".
    std::string SSHProgram = "ssh";
    std::string PlinkProgram = "plink";
    // Given to the client before the destination (a port, a key, a known-hosts file).
    std::vector<std::string> SSHOptions;
    std::vector<std::string> PlinkOptions;
    // How long the forwarded local port may take to accept a connection.
    std::chrono::milliseconds WaitLimit{15000};
};

// The process-wide client settings.
TTunnelClients& TunnelClients();

// The program's own arguments (after the program name), kept for the tunnel switches. The
// value of every "SSHPW=" argument is blanked in argv itself, so the password no longer shows
// in the process's command line. Call it first thing in main, before anything copies argv.
void TakeProgramArguments(int argc, char** argv);
void SetProgramArguments(std::vector<std::string> args);
const std::vector<std::string>& ProgramArguments();

// Applies the tunnel switches of args to the broker: SSH, PLINK, SSHPORT=, SSHUSER=, SSHPW=,
// SSHHIDE, compared in upper case, up to the first empty argument.
void ApplyTunnelSwitches(TCarrowin& broker, const std::vector<std::string>& args);
// IPsecSecurity := 0, then the switches of the program's arguments.
void ReadTunnelSwitches(TCarrowin& broker);

// What a tunnel command is made of.
struct TTunnelRequest {
    TSecure Kind = secureNone;
    std::string LocalPort;
    std::string Server;
    int ListenerPort = 0;
    std::string User;
    // plink reads the password from this file ("/dev/fd/N" of a pipe); "" gives none.
    std::string PasswordFile;
};

// The client's argument vector, program first.
std::vector<std::string> TunnelCommand(const TTunnelRequest& request,
                                       const TTunnelClients& clients);

// The two prompts, shown modally: the text typed, also when the window was closed by its title
// bar ("" without windows).
std::string AskSSHUsername(TCarrowin& broker);
std::string AskPlinkPassword(TCarrowin& broker);

// Starts the tunnel for the broker's UseSecureConnection and waits until its local port
// accepts a connection; gives the host and the port text to connect to. A missing user name or
// plink password is asked for. A tunnel that does not come up raises an EBrokerError that says
// why, with the client's own error output, and leaves no process behind; so does a cancel
// through the broker's call watch while it waits.
std::pair<std::string, std::string> StartTunnel(TCarrowin& broker);
// The broker's own tunnel process is running. A broker's tunnel is the one it started last;
// another broker's connect or disconnect leaves it alone.
bool TunnelRunning(const TCarrowin& broker);
// Some tunnel process of this program is running.
bool AnyTunnelRunning();
// Ends the broker's tunnel process: terminated, waited for and reaped. The exit code is the
// one the broker asks for; on this system the process ends by a signal instead.
void TerminateTunnel(TCarrowin& broker, int exitCode);
// The broker's tunnel process's id, 0 when none runs.
pid_t TunnelProcessId(const TCarrowin& broker);

// Makes the functions above the tunnel steps of every broker's connect. Resetting the process
// state (broker/process_state.h) ends every tunnel process and forgets the arguments and the
// client settings.
void InstallTunnel();

}  // namespace kestrine

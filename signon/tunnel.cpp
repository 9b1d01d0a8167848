/*
 * Carries a broker's connection through an outside SSH client, run as a child process that
 * forwards a local port to the broker's server. Switches from the program's arguments fill in the
 * broker's tunnel settings; StartTunnel then completes them by prompting, builds the command line,
 * launches the client and polls until the local port accepts a connection. The client settings,
 * the stored arguments and the child processes sit together in one process-wide state, with the
 * current tunnel keyed by broker address. The arguments must be stored before ReadTunnelSwitches
 * runs, and InstallTunnel must run before a connect can reach these steps through the hooks.
 */
#include "signon/tunnel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "broker/address_text.h"
#include "broker/call_watch.h"
#include "broker/errors.h"
#include "broker/transport.h"
#include "broker/user_interface.h"
#include "platform/child_process.h"
#include "platform/secret_file.h"
#include "signon/sign_on.h"
#include "signon/signon_process_state.h"
#include "signon/signon_windows.h"

namespace kestrine {

namespace {

TTunnelState& TunnelState() {
    return SignonProcessState().Tunnel;
}

// Together with the probe timeout this sets the pace of AwaitTunnel: a round takes roughly 100 to
// 350 ms plus event handling, which is also how late a cancel or a passed deadline may be noticed.
constexpr std::chrono::milliseconds kPollPause{100};
constexpr std::chrono::milliseconds kProbeTimeout{250};
// How much of the client's error output goes into the error text.
constexpr std::size_t kErrorOutputShown = 2000;

bool StartsWith(const std::string& text, const char* prefix) {
    // Searching backwards from position 0 can match only at the very start, so the rest of the
    // text is not scanned.
    return text.rfind(prefix, 0) == 0;
}

// An IPv6 address as plink and OpenSSH take it inside a forwarding: in brackets.
std::string ForwardHost(const std::string& server) {
    return BracketedHost(server);
}

[[noreturn]] void TunnelFailure(const std::string& why) {
    throw EBrokerError(SessionFailureMessage("StartTunnel", why), "StartTunnel", kErrTunnelNotUp,
                       "The secure tunnel did not come up.");
}

// The client's own words, trimmed, without the password.
std::string ClientSaid(const std::string& output, const std::string& password) {
    static const std::string mask = "********";
    std::string text = output;
    if (!password.empty()) {
        // The search resumes behind the mask just written. With a password such as "*", resuming
        // at the same place would find the mask's own characters and never finish.
        for (std::size_t at = text.find(password); at != std::string::npos;
             at = text.find(password, at + mask.size())) {
            text.replace(at, password.size(), mask);
        }
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    // Masking comes before this cut: cutting first could split the password and leave an unmasked
    // piece of it. The tail is kept, so 2500 characters become "..." and the last 2000.
    if (text.size() > kErrorOutputShown) {
        text = "..." + text.substr(text.size() - kErrorOutputShown);
    }
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text.empty() ? "" : " It said: " + text;
}

// Any kind other than securePlink gets the SSH program, the same split TunnelCommand makes. The
// two must agree, or error texts would name a program that was not the one started.
const std::string& ProgramOf(TSecure kind, const TTunnelClients& clients) {
    return kind == securePlink ? clients.PlinkProgram : clients.SSHProgram;
}

// Waits for the tunnel's local end; the user interface keeps handling its events meanwhile, and
// the broker's call watch hears a tick each round and may cancel the wait.
void AwaitTunnel(TChildProcess& child, const std::string& program, int localPort,
                 const std::string& password, std::chrono::milliseconds limit, TCallWatch* watch) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (watch != nullptr && watch->CancelRequested()) {
            watch->Rearm();
            child.End();
            throw EBrokerError(
                SessionFailureMessage("StartTunnel", ErrorCodeText(kErrCallCancelled)),
                "StartTunnel", kErrCallCancelled, ErrorCodeText(kErrCallCancelled));
        }
        // This comes before the port probe, so a client that has already ended is reported as a
        // failure even if some other program accepts connections on the port.
        if (!child.Running()) {
            TunnelFailure(program + " ended (" + child.EndedWith() + ") before the local port " +
                          std::to_string(localPort) + " accepted a connection." +
                          ClientSaid(child.ErrorOutput(), password));
        }
        if (LoopbackPortAccepts(localPort, kProbeTimeout)) {
            return;
        }
        // Tested after the probe, so even a limit of zero gives the port one chance. The limit can
        // be overrun by about one round.
        if (std::chrono::steady_clock::now() >= deadline) {
            const std::string said = ClientSaid(child.ErrorOutput(), password);
            child.End();
            const auto seconds =
                std::chrono::duration_cast<std::chrono::duration<double>>(limit).count();
            char limitText[32];
            // %g drops needless zeros: 15000 ms is shown as "15" and 1500 ms as "1.5".
            std::snprintf(limitText, sizeof limitText, "%g", seconds);
            TunnelFailure("The local port " + std::to_string(localPort) + " of " + program +
                          " did not accept a connection within " + limitText +
                          " seconds; the tunnel was ended." + said);
        }
        UserInterface().ProcessMessages();
        if (watch != nullptr) {
            watch->Progress(TCallProgress{});
        }
        std::this_thread::sleep_for(kPollPause);
    }
}

}  // namespace

std::string AskSSHUsername(TCarrowin& broker) {
    return SignonUserInterface().AskSSHUsername(broker);
}

std::string AskPlinkPassword(TCarrowin& broker) {
    return SignonUserInterface().AskPlinkPassword(broker);
}

TTunnelClients& TunnelClients() {
    return TunnelState().Clients;
}

// Each argument is copied before its original is blanked, so the stored list keeps the password
// for ApplyTunnelSwitches while argv loses it. "sshpw=abc" is stored whole and remains in argv as
// "sshpw=". The prefix is matched in any letter case.
void TakeProgramArguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        args.emplace_back(argv[i]);
        if (StartsWith(UpperCase(args.back()), "SSHPW=")) {
            char* value = argv[i] + std::strlen("SSHPW=");
            // Zeroing in place keeps the write within the argument's own characters; the
            // terminating null is already there.
            std::memset(value, 0, std::strlen(value));
        }
    }
    SetProgramArguments(std::move(args));
}

void SetProgramArguments(std::vector<std::string> args) {
    TunnelState().Arguments = std::move(args);
}

const std::vector<std::string>& ProgramArguments() {
    return TunnelState().Arguments;
}

void ApplyTunnelSwitches(TCarrowin& broker, const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg.empty()) {
            break;
        }
        // Only the comparison uses the upper-case copy. Values are cut from arg itself, so
        // "sshuser=Bob" gives "Bob" and a password keeps its letter case.
        const std::string upper = UpperCase(arg);
        if (upper == "SSH" || upper == "PLINK") {
            // The first kind wins: with "SSH PLINK" the second word changes nothing, and neither
            // word overrides a kind the broker already has. The value switches have no such guard,
            // so a repeated one is set again.
            if (broker.UseSecureConnection() == secureNone) {
                broker.SetUseSecureConnection(upper == "SSH" ? secureAttachmate : securePlink);
            }
        } else if (StartsWith(upper, "SSHPORT=")) {
            broker.SetSSHport(arg.substr(std::strlen("SSHPORT=")));
        } else if (StartsWith(upper, "SSHUSER=")) {
            broker.SetSSHUser(arg.substr(std::strlen("SSHUSER=")));
        } else if (StartsWith(upper, "SSHPW=")) {
            broker.SetSSHpw(arg.substr(std::strlen("SSHPW=")));
        } else if (upper == "SSHHIDE") {
            broker.SetSSHHide(true);
        }
    }
}

void ReadTunnelSwitches(TCarrowin& broker) {
    broker.SetIPsecSecurity(0);
    ApplyTunnelSwitches(broker, ProgramArguments());
}

std::vector<std::string> TunnelCommand(const TTunnelRequest& request,
                                       const TTunnelClients& clients) {
    const std::string forward = request.LocalPort + ":" + ForwardHost(request.Server) + ":" +
                                std::to_string(request.ListenerPort);
    // The server stands here without the brackets that the forwarding needs, since no port follows
    // it.
    const std::string destination = request.User + "@" + request.Server;
    std::vector<std::string> argv;
    if (request.Kind == securePlink) {
        // Batch mode: an unknown host key is refused rather than asked about.
        argv = {clients.PlinkProgram, "-batch", "-N", "-L", forward};
        argv.insert(argv.end(), clients.PlinkOptions.begin(), clients.PlinkOptions.end());
        if (!request.PasswordFile.empty()) {
            argv.insert(argv.end(), {"-pwfile", request.PasswordFile});
        }
    } else {
        // The client must itself be the tunnel, because its process is what gets watched and
        // ended. Turning connection sharing off keeps it from handing the forwarding to another
        // ssh process, and ExitOnForwardFailure makes a port it cannot listen on end the client,
        // which AwaitTunnel then reports. PasswordFile is not used for this kind.
        argv = {clients.SSHProgram,
                "-N",
                "-L",
                forward,
                "-o",
                "StrictHostKeyChecking=yes",
                "-o",
                "ControlMaster=no",
                "-o",
                "ControlPath=none",
                "-o",
                "ExitOnForwardFailure=yes"};
        // OpenSSH keeps the first value it is given for a setting, so the fixed -o settings above
        // take precedence over the same ones in SSHOptions.
        argv.insert(argv.end(), clients.SSHOptions.begin(), clients.SSHOptions.end());
    }
    argv.push_back(destination);
    return argv;
}

std::pair<std::string, std::string> StartTunnel(TCarrowin& broker) {
    // Stays 0 on every failure below; it is raised only once the tunnel accepts connections.
    broker.SetIPsecSecurity(0);
    // Without an SSH port the listener's number serves at both ends: listener port 9200 gives
    // local port "9200".
    const std::string localPort =
        broker.SSHport().empty() ? std::to_string(broker.ListenerPort()) : broker.SSHport();
    // Not a number: the conversion error the connect would raise, before anything starts.
    const int localPortNumber = StrToInt(localPort);
    if (localPortNumber < 1 || localPortNumber > 65535) {
        TunnelFailure("The local port " + localPort + " is not a port from 1 to 65535.");
    }
    if (broker.SSHUser().empty()) {
        broker.SetSSHUser(AskSSHUsername(broker));
    }
    // Tested after the prompt, so that a typed name is covered as well as one from the switches.
    if (StartsWith(broker.SSHUser(), "-")) {
        // The client would read it as one of its options.
        TunnelFailure("The SSH user name cannot begin with \"-\".");
    }
    const TSecure kind = broker.UseSecureConnection();
    // Only plink is given a password. If the prompt also yields an empty one, no pipe is made and
    // -pwfile is left out; in batch mode plink does not ask for it either.
    if (kind == securePlink && broker.SSHpw().empty()) {
        broker.SetSSHpw(AskPlinkPassword(broker));
    }

    TTunnelState& state = TunnelState();
    const std::string& program = ProgramOf(kind, state.Clients);
    // Must precede the start: AwaitTunnel only sees that something accepts on the port, so another
    // program's listener there would pass for the tunnel.
    if (!LoopbackPortFree(localPortNumber)) {
        TunnelFailure("The local port " + localPort +
                      " is already in use on this computer, so the tunnel cannot listen on it.");
    }

    // The password goes to plink through a pipe it reads as a file: never on its command line,
    // where any local user could read it, nor on a disk, where it would outlive a killed client.
    std::unique_ptr<TSecretPipe> passwordPipe;
    std::string password = kind == securePlink ? broker.SSHpw() : "";
    // Declared after password and so destroyed before it, while the string still exists. The copy
    // is needed until AwaitTunnel returns, to mask the client's output.
    const TWipedAtEnd wipedPassword(password);
    TChildOptions options;
    options.Detached = broker.SSHHide();
    if (!password.empty()) {
        passwordPipe = std::make_unique<TSecretPipe>(password);
        if (passwordPipe->Failed()) {
            TunnelFailure("The password for " + program +
                          " could not be handed over: " + passwordPipe->Problem());
        }
        options.Passed = {passwordPipe->ReadEnd()};
    }
    TTunnelRequest request;
    request.Kind = kind;
    request.LocalPort = localPort;
    request.Server = broker.Server();
    request.ListenerPort = broker.ListenerPort();
    request.User = broker.SSHUser();
    // Names the descriptor by the number it has in the child, which need not be the number
    // ReadEnd() has in this process.
    request.PasswordFile = passwordPipe ? DescriptorPath(kFirstPassedDescriptor) : "";

    // Held locally until the wait succeeds. If anything throws before then, the broker's entry in
    // the state still refers to its previous tunnel.
    auto child = std::make_unique<TChildProcess>();
    std::string problem;
    const bool started = child->Start(TunnelCommand(request, state.Clients), options, problem);
    // The child holds its own end: the password stays in the pipe only until it has read it.
    passwordPipe.reset();
    if (!started) {
        TunnelFailure("The SSH client \"" + program + "\" could not be started: " + problem + ".");
    }
    AwaitTunnel(*child, program, localPortNumber, password, state.Clients.WaitLimit,
                broker.ZNVWinsock().CallWatch());

    // Drops the ended processes, so the list does not grow with each reconnect.
    std::erase_if(state.Earlier, [](const auto& earlier) { return !earlier->Running(); });
    std::unique_ptr<TChildProcess>& owned = state.ByBroker[&broker];
    // A previous tunnel that still runs is set aside, not ended. From then on TerminateTunnel and
    // TunnelProcessId no longer reach it, but AnyTunnelRunning still counts it.
    if (owned && owned->Running()) {
        state.Earlier.push_back(std::move(owned));
    }
    owned = std::move(child);
    if (!broker.SSHUser().empty()) {
        broker.SetIPsecSecurity(2);
    }
    return {kTunnelLocalHost, localPort};
}

bool TunnelRunning(const TCarrowin& broker) {
    return TunnelProcessId(broker) != 0;
}

bool AnyTunnelRunning() {
    const TTunnelState& state = TunnelState();
    // Entries whose process has ended can remain in the state, so presence alone proves nothing
    // and each child is asked.
    const auto running = [](const auto& child) { return child && child->Running(); };
    return std::any_of(state.ByBroker.begin(), state.ByBroker.end(),
                       [&](const auto& entry) { return running(entry.second); }) ||
           std::any_of(state.Earlier.begin(), state.Earlier.end(), running);
}

// Does nothing for a broker without an entry, so a repeated call is harmless. Tunnels set aside in
// Earlier are not touched.
void TerminateTunnel(TCarrowin& broker, int) {
    TTunnelState& state = TunnelState();
    const auto owned = state.ByBroker.find(&broker);
    if (owned != state.ByBroker.end()) {
        if (owned->second) {
            owned->second->End();
        }
        state.ByBroker.erase(owned);
    }
}

pid_t TunnelProcessId(const TCarrowin& broker) {
    const TTunnelState& state = TunnelState();
    // find, unlike the operator[] used in StartTunnel, adds no empty entry for a broker that never
    // had a tunnel.
    const auto owned = state.ByBroker.find(&broker);
    return owned != state.ByBroker.end() && owned->second && owned->second->Running()
               ? owned->second->Pid()
               : 0;
}

void InstallTunnel() {
    TConnectHooks& hooks = ConnectHooks();
    hooks.ReadTunnelSwitches = ReadTunnelSwitches;
    hooks.StartTunnel = StartTunnel;
    hooks.TunnelRunning = TunnelRunning;
    hooks.TerminateTunnel = TerminateTunnel;
}

}  // namespace kestrine

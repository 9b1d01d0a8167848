#include "cli/call_command.h"

#include <charconv>
#include <cstdlib>
#include <ostream>

#include "broker/carrowin.h"
#include "broker/errors.h"
#include "broker/params.h"
#include "broker/user_interface.h"
#include "cli/program.h"
#include "cli/terminal.h"
#include "cli/terminal_user_interface.h"
#include "signon/server_list.h"
#include "signon/sign_on.h"
#include "signon/signon_windows.h"
#include "signon/tunnel.h"

namespace kestrine::cli {

namespace {

bool ParseNumber(const std::string& text, long long low, long long high, int& value) {
    long long n = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, n);
    if (text.empty() || ec != std::errc() || ptr != end || n < low || n > high) {
        return false;
    }
    value = static_cast<int>(n);
    return true;
}

// Options that would put a code on the command line, where other users and the shell history
// could read it.
bool NamesACode(const std::string& name) {
    for (const char* word : {"access", "verify", "code", "password", "passwd"}) {
        if (name.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// One code: from the environment, else typed.
bool TakeCode(TTerminal& terminal, const char* variable, const char* what, const char* prompt,
              std::string& code, std::string& problem) {
    if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
        code = value;
    } else if (!terminal.Available()) {
        problem = std::string("no ") + what + " to sign on with: set " + kAccessCodeVariable +
                  " and " + kVerifyCodeVariable +
                  ", or run kestrine-cli on a terminal to type them";
        return false;
    } else if (std::optional<std::string> typed = terminal.ReadSecret(prompt); typed) {
        code = std::move(*typed);
    }
    if (code.empty()) {
        problem = std::string("no ") + what + " was given";
        return false;
    }
    if (code.find(';') != std::string::npos) {
        problem = std::string("the ") + what + " cannot hold ';'";
        return false;
    }
    return true;
}

// The installed interfaces for one run, the previous ones back afterwards.
class TInterfaceScope {
  public:
    explicit TInterfaceScope(TTerminalUserInterface& ui)
        : FPrevious(&UserInterface()), FPreviousSignon(&SignonUserInterface()) {
        SetUserInterface(&ui);
        SetSignonUserInterface(&ui);
    }
    ~TInterfaceScope() {
        SetUserInterface(FPrevious);
        SetSignonUserInterface(FPreviousSignon);
    }
    TInterfaceScope(const TInterfaceScope&) = delete;
    TInterfaceScope& operator=(const TInterfaceScope&) = delete;

  private:
    TUserInterface* FPrevious;
    TSignonUserInterface* FPreviousSignon;
};

std::string SignOnFailure(const TCarrowin& broker, const TTerminalUserInterface& ui) {
    std::string text = "sign-on was not completed";
    const std::string& reason = broker.LogIn().ErrorText();
    if (!reason.empty()) {
        text += ": " + WithLineFeeds(reason);
    }
    if (!ui.DivisionProblem().empty()) {
        text += " (" + ui.DivisionProblem() + ")";
    } else if (reason == "Expired Verify Code") {
        text += " (the verify code must be changed before this user can sign on)";
    }
    return text;
}

// A server that answers the connect command with "(connection lost)" leaves a closed socket,
// so the first call of the sign-on fails on it.
constexpr int kSocketNotSocket = 10038;

std::string ConnectFailure(const EBrokerError& e, const TCarrowin& broker,
                           const TTerminalUserInterface& ui) {
    if (e.Code == kErrSignonNotCompleted) {
        return SignOnFailure(broker, ui);
    }
    if (e.Code == kSocketNotSocket) {
        return "the server dropped the connection at once (it answered \"(connection lost)\")";
    }
    return WithLineFeeds(e.what());
}

}  // namespace

bool TakeCodes(TTerminal& terminal, std::string& access, std::string& verify,
               std::string& problem) {
    return TakeCode(terminal, kAccessCodeVariable, "access code", "Access code: ", access,
                    problem) &&
           TakeCode(terminal, kVerifyCodeVariable, "verify code", "Verify code: ", verify, problem);
}

bool ParseServer(const std::string& text, std::string& host, int& port) {
    std::string portText;
    if (!text.empty() && text[0] == '[') {
        std::size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            return false;
        }
        host = text.substr(1, close - 1);
        portText = text.substr(close + 2);
    } else {
        std::size_t colon = text.rfind(':');
        if (colon == std::string::npos || text.find(':') != colon) {
            return false;
        }
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
    }
    return !host.empty() && ParseNumber(portText, 1, 65535, port);
}

bool ParseCallArguments(const std::vector<std::string>& args, TCallOptions& options,
                        std::string& error) {
    bool haveServer = false;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a.rfind("--", 0) != 0) {
            break;
        }
        std::string name = a;
        std::string value;
        std::size_t eq = a.find('=');
        if (eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
        } else if (name == "--server" || name == "--timeout" || name == "--context" ||
                   name == "--division" || name == "--ssh-port" || name == "--ssh-user") {
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return false;
            }
            value = args[++i];
        }
        if (name == "--server") {
            if (!ParseServer(value, options.Host, options.Port)) {
                error = "--server wants HOST:PORT with a port from 1 to 65535, not '" + value + "'";
                return false;
            }
            haveServer = true;
        } else if (name == "--timeout") {
            if (!ParseNumber(value, 0, 86400, options.TimeLimit)) {
                error = "--timeout wants whole seconds from 0 to 86400, not '" + value + "'";
                return false;
            }
        } else if (name == "--context" || name == "--division") {
            if (value.empty()) {
                error = name + " needs a value";
                return false;
            }
            (name == "--context" ? options.Context : options.Division) = value;
        } else if (name == "--ssh" || name == "--plink") {
            if (eq != std::string::npos) {
                error = name + " takes no value";
                return false;
            }
            // The first of the two wins, as with the desktop program's switches.
            if (options.Tunnel == secureNone) {
                options.Tunnel = name == "--ssh" ? secureAttachmate : securePlink;
            }
        } else if (name == "--ssh-hide") {
            if (eq != std::string::npos) {
                error = name + " takes no value";
                return false;
            }
            options.SSHHide = true;
        } else if (name == "--ssh-port") {
            int port = 0;
            if (!ParseNumber(value, 1, 65535, port)) {
                error = "--ssh-port wants a port from 1 to 65535, not '" + value + "'";
                return false;
            }
            options.SSHPort = std::to_string(port);
        } else if (name == "--ssh-user") {
            if (value.empty()) {
                error = name + " needs a value";
                return false;
            }
            options.SSHUser = value;
        } else if (name.find("ssh") != std::string::npos &&
                   (name.find("pw") != std::string::npos || NamesACode(name))) {
            error = std::string("the SSH password is never taken from the command line (") + name +
                    "): set " + kSSHPasswordVariable + ", or type it when asked";
            return false;
        } else if (NamesACode(name)) {
            // Only the name: the value may be a code.
            error = "codes are never taken from the command line (" + name + "): set " +
                    kAccessCodeVariable + " and " + kVerifyCodeVariable +
                    ", or type them when asked";
            return false;
        } else {
            error = "unknown option '" + name + "'";
            return false;
        }
    }
    if (!haveServer) {
        // The server list chooses when it is run.
        options.Host.clear();
        options.Port = 0;
    }
    if (i >= args.size() || args[i].empty()) {
        error = "no remote procedure given";
        return false;
    }
    options.Procedure = args[i];
    options.Literals.assign(args.begin() + static_cast<long>(i) + 1, args.end());
    return true;
}

int RunCall(const TCallOptions& options, std::ostream& out, std::ostream& err) {
    TTtyTerminal terminal;
    return RunCall(options, out, err, terminal);
}

int RunCall(const TCallOptions& options, std::ostream& out, std::ostream& err,
            TTerminal& terminal) {
    std::string access;
    std::string verify;
    std::string problem;
    if (!TakeCodes(terminal, access, verify, problem)) {
        err << "kestrine-cli: " << problem << "\n";
        return kExitFailed;
    }
    TTerminalUserInterface ui(terminal, err, options.Division);
    TInterfaceScope scope(ui);
    InstallSignOn();
    InstallTunnel();
    std::string host = options.Host;
    int port = options.Port;
    if (host.empty()) {
        // Without --server: the single or first entry of the server list.
        std::string portText;
        GetServerInfo(host, portText);
        if (!ParseNumber(portText, 1, 65535, port)) {
            err << "kestrine-cli: the server list's entry for '" << host
                << "' has no port from 1 to 65535 ('" << portText << "'); give --server\n";
            return kExitFailed;
        }
    }
    int status = kExitOk;
    try {
        TCarrowin broker;
        broker.SetServer(host);
        broker.SetListenerPort(port);
        broker.SetRPCTimeLimit(options.TimeLimit);
        broker.SetAccessVerifyCodes(access + ";" + verify);
        broker.SetUseSecureConnection(options.Tunnel);
        broker.SetSSHport(options.SSHPort);
        broker.SetSSHUser(options.SSHUser);
        broker.SetSSHHide(options.SSHHide);
        try {
            broker.SetConnected(true);
        } catch (const EBrokerError& e) {
            err << "kestrine-cli: " << ConnectFailure(e, broker, ui) << "\n";
            return kExitFailed;
        }
        if (!options.Context.empty() && !broker.CreateContext(options.Context)) {
            err << "kestrine-cli: the server refused the context '" << options.Context << "'"
                << (broker.CarrowinError().empty() ? ""
                                                   : ": " + WithLineFeeds(broker.CarrowinError()))
                << "\n";
            return kExitFailed;
        }
        broker.SetRemoteProcedure(options.Procedure);
        for (std::size_t n = 0; n < options.Literals.size(); ++n) {
            broker.Param()[n].SetPType(TParamType::literal);
            broker.Param()[n].SetValue(options.Literals[n]);
        }
        try {
            broker.Call();
            for (const std::string& line : broker.Results()) {
                out << line << "\n";
            }
        } catch (const EBrokerError& e) {
            err << "kestrine-cli: " << WithLineFeeds(e.what()) << "\n";
            status = kExitFailed;
        }
        broker.SetConnected(false);
    } catch (const EBrokerError& e) {
        err << "kestrine-cli: " << WithLineFeeds(e.what()) << "\n";
        status = kExitFailed;
    } catch (const EGeneralError& e) {
        err << "kestrine-cli: " << WithLineFeeds(e.what()) << "\n";
        status = kExitFailed;
    }
    out.flush();
    return status;
}

}  // namespace kestrine::cli

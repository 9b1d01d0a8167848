#include "cli/session.h"

#include <cstdlib>
#include <ostream>

#include "broker/carrowin.h"
#include "broker/errors.h"
#include "broker/user_interface.h"
#include "cli/call_command.h"
#include "cli/hints.h"
#include "cli/options.h"
#include "cli/terminal.h"
#include "cli/terminal_user_interface.h"
#include "platform/plain_text.h"
#include "platform/secret_file.h"
#if KESTRINE_TOKEN_SIGN_ON
#include "signon/network/qt_token_transport.h"
#endif
#include "signon/server_list.h"
#include "signon/sign_on.h"
#include "signon/signon_windows.h"
#include "signon/token_sign_on.h"
#include "signon/tunnel.h"

namespace kestrine::cli {

namespace {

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
        // A copy, so that the terminal's string can be wiped whatever its length (a short one
        // moved keeps its bytes).
        code = *typed;
        WipeSecret(*typed);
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

std::string SignOnFailure(const TCarrowin& broker, const TTerminalUserInterface& ui,
                          bool tokenSignOn) {
    std::string text = "sign-on was not completed";
    // A token the server took fails later only at the division, as the codes do. The terminal
    // has no sign-on window to fall back to.
    if (tokenSignOn && ui.DivisionProblem().empty()) {
        return text + (broker.NerraToken().empty()
                           ? ": the token service gave no token (see the IAM and IAMClient "
                             "settings: endpoint, client certificate and key, CA file)"
                           : ": the server did not accept the token service's token");
    }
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

// Wipes the codes a broker keeps when it goes, however the sign-on ends.
class TBrokerCodesWiped {
  public:
    explicit TBrokerCodesWiped(TCarrowin& broker) : FBroker(broker) {}
    ~TBrokerCodesWiped() { FBroker.WipeAccessVerifyCodes(); }
    TBrokerCodesWiped(const TBrokerCodesWiped&) = delete;
    TBrokerCodesWiped& operator=(const TBrokerCodesWiped&) = delete;

  private:
    TCarrowin& FBroker;
};

// The codes as the broker takes them, "access;verify", built in place in the caller's codes
// (which the caller wipes) and copied, never grown or moved, so no stray copy is left behind.
void GiveCodes(TCarrowin& broker, const std::string& access, const std::string& verify,
               std::string& codes) {
    codes.reserve(access.size() + 1 + verify.size());
    codes.append(access).append(";").append(verify);
    broker.SetAccessVerifyCodes(codes);
}

// A server that answers the connect command with "(connection lost)" leaves a closed socket,
// so the first call of the sign-on fails on it.
constexpr int kSocketNotSocket = 10038;

}  // namespace

// The installed interfaces for one session, the previous ones back afterwards.
struct TCliSession::TScope {
    // The earlier interfaces are read in the initializer list, before the body replaces them; the
    // other way round this would save ui itself.
    explicit TScope(TTerminalUserInterface& ui)
        : Previous(&UserInterface()), PreviousSignon(&SignonUserInterface()) {
        SetUserInterface(&ui);
        SetSignonUserInterface(&ui);
    }
    ~TScope() {
        SetUserInterface(Previous);
        SetSignonUserInterface(PreviousSignon);
    }
    // A copy would put the earlier interfaces back a second time, possibly over those of a later
    // session.
    TScope(const TScope&) = delete;
    TScope& operator=(const TScope&) = delete;
    TUserInterface* Previous;
    TSignonUserInterface* PreviousSignon;
};

// Stops at the first problem, so the verify code is not asked for when the access code is missing
// or refused.
bool TakeCodes(TTerminal& terminal, std::string& access, std::string& verify,
               std::string& problem) {
    return TakeCode(terminal, kAccessCodeVariable, "access code", "Access code: ", access,
                    problem) &&
           TakeCode(terminal, kVerifyCodeVariable, "verify code", "Verify code: ", verify, problem);
}

bool ConnectionFromArguments(const TParsedArguments& parsed, TConnectionOptions& options,
                             std::string& error) {
    const char* fromEnvironment = std::getenv(kServerVariable);
    if (fromEnvironment != nullptr && *fromEnvironment == '\0') {
        fromEnvironment = nullptr;
    }
    if (parsed.Has("--server") || fromEnvironment != nullptr) {
        const bool given = parsed.Has("--server");
        const std::string server = given ? parsed.Value("--server") : fromEnvironment;
        if (!ParseServer(server, options.Host, options.Port)) {
            error = std::string(given ? "--server" : kServerVariable) +
                    " wants HOST:PORT with a port from 1 to 65535, not '" + server + "'";
            return false;
        }
    } else {
        // The server list chooses when the command runs.
        options.Host.clear();
        options.Port = 0;
    }
    if (parsed.Has("--timeout")) {
        const std::string timeout = parsed.Value("--timeout");
        if (!ParseDecimal(timeout, 0, 86400, options.TimeLimit)) {
            error = "--timeout wants whole seconds from 0 to 86400, not '" + timeout + "'";
            return false;
        }
        options.TimeLimitGiven = true;
    }
    // The first of the two tunnel kinds wins, as with the desktop program's switches.
    for (const std::string& name : parsed.Given) {
        if (options.Tunnel == secureNone && (name == "--ssh" || name == "--plink")) {
            options.Tunnel = name == "--ssh" ? secureAttachmate : securePlink;
        }
    }
    options.SSHHide = parsed.Switches.count("--ssh-hide") != 0;
    options.TokenSignOn = parsed.Switches.count("--token-sign-on") != 0;
    if (options.TokenSignOn && !KESTRINE_TOKEN_SIGN_ON) {
        error = "--token-sign-on is not available in this build (it has no Qt Network)";
        return false;
    }
    options.Quiet = parsed.Switches.count("--quiet") != 0;
    if (parsed.Has("--ssh-port")) {
        int port = 0;
        const std::string value = parsed.Value("--ssh-port");
        if (!ParseDecimal(value, 1, 65535, port)) {
            error = "--ssh-port wants a port from 1 to 65535, not '" + value + "'";
            return false;
        }
        options.SSHPort = std::to_string(port);
    }
    if (parsed.Has("--ssh-user")) {
        options.SSHUser = parsed.Value("--ssh-user");
        if (options.SSHUser.empty()) {
            error = "--ssh-user needs a value (NAME)";
            return false;
        }
    }
    if (parsed.Has("--division")) {
        options.Division = parsed.Value("--division");
        if (options.Division.empty()) {
            error = "--division needs a value (ID)";
            return false;
        }
    }
    return true;
}

TCliSession::TCliSession(const TConnectionOptions& options, std::ostream& err, TTerminal& terminal)
    : FOptions(options), FErr(err), FTerminal(terminal) {}

TCliSession::~TCliSession() {
    if (FBroker) {
        try {
            FBroker->SetConnected(false);
        } catch (const std::exception&) {
            // Disconnecting is best effort: the server may be gone already.
        }
    }
    FBroker.reset();
    if (FSignOn) {
        SetSignOnStep(std::move(FSignOn));
    }
    FScope.reset();
}

bool TCliSession::SignOn(TCarrowin& broker) {
    // The broker connects again after a lost connection: the codes were wiped after the last
    // sign-on, so they are taken again as at the start.
    std::string access;
    std::string verify;
    std::string codes;
    const TWipedAtEnd wipedAccess(access);
    const TWipedAtEnd wipedVerify(verify);
    const TWipedAtEnd wipedCodes(codes);
    const TBrokerCodesWiped wipedBroker(broker);
    if (!FOptions.TokenSignOn && broker.AccessVerifyCodes().empty()) {
        std::string problem;
        if (!TakeCodes(FTerminal, access, verify, problem)) {
            FErr << "kestrine-cli: " << problem << "\n";
            broker.ZNVWinsock().NetworkDisconnect(broker.Socket());
            broker.ZNVWinsock().NetError("", kErrSignonNotCompleted);
        }
        GiveCodes(broker, access, verify, codes);
    }
    return FSignOn(broker);
}

bool TCliSession::Open() {
    // Every copy of the codes is wiped once the sign-on has used them, the broker's too: a
    // later connect of this session would have to be given them again.
    std::string access;
    std::string verify;
    std::string codes;
    const TWipedAtEnd wipedAccess(access);
    const TWipedAtEnd wipedVerify(verify);
    const TWipedAtEnd wipedCodes(codes);
    std::string problem;
    if (!FOptions.TokenSignOn && !TakeCodes(FTerminal, access, verify, problem)) {
        FErr << "kestrine-cli: " << problem << "\n";
        return false;
    }
    const int least = CallState().LeastTimeLimit;
    if (FOptions.TimeLimitGiven && FOptions.TimeLimit < least) {
        FErr << "kestrine-cli: --timeout " << FOptions.TimeLimit << " is below the least of "
             << least << " seconds; " << least << " apply\n";
    }
    FUi = std::make_unique<TTerminalUserInterface>(FTerminal, FErr, FOptions.Division);
    FScope = std::make_unique<TScope>(*FUi);
    InstallSignOn();
    FSignOn = ConnectHooks().SignOn;
    SetSignOnStep([this](TCarrowin& broker) { return SignOn(broker); });
    InstallTunnel();
    if (FOptions.TokenSignOn) {
        InstallTokenSignOn();
#if KESTRINE_TOKEN_SIGN_ON
        InstallQtTokenTransport();
#endif
    }
    if (FOptions.Host.empty()) {
        // Without --server: the single or first entry of the server list.
        std::string portText;
        GetServerInfo(FOptions.Host, portText);
        if (!ParseDecimal(portText, 1, 65535, FOptions.Port)) {
            FErr << "kestrine-cli: the server list's entry for '" << FOptions.Host
                 << "' has no port from 1 to 65535 ('" << portText << "'); give --server\n";
            return false;
        }
    }
    try {
        FBroker = std::make_unique<TCarrowin>();
        FBroker->SetServer(FOptions.Host);
        FBroker->SetListenerPort(FOptions.Port);
        FBroker->SetRPCTimeLimit(FOptions.TimeLimit);
        if (!FOptions.TokenSignOn) {
            GiveCodes(*FBroker, access, verify, codes);
        }
        FBroker->SetUseSecureConnection(FOptions.Tunnel);
        FBroker->SetSSHport(FOptions.SSHPort);
        FBroker->SetSSHUser(FOptions.SSHUser);
        FBroker->SetSSHHide(FOptions.SSHHide);
        FBroker->SetConnected(true);
        return true;
    } catch (const EBrokerError& e) {
        if (e.Code == kErrSignonNotCompleted && FBroker) {
            FErr << "kestrine-cli: " << SignOnFailure(*FBroker, *FUi, FOptions.TokenSignOn) << "\n";
        } else if (e.Code == kSocketNotSocket) {
            FErr << "kestrine-cli: the server dropped the connection at once (it answered "
                    "\"(connection lost)\")\n";
        } else {
            Report(e);
        }
    } catch (const std::exception& e) {
        Report(e);
    }
    // A failed connect has nothing to disconnect. It may have failed before the sign-on step,
    // which wipes the broker's codes.
    if (FBroker) {
        FBroker->WipeAccessVerifyCodes();
    }
    FBroker.reset();
    return false;
}

// Tells two failures apart: an exception is reported with its hint, while a plain false means the
// server answered and refused, and the broker's error text is added if there is one.
bool TCliSession::CreateContext(const std::string& name) {
    try {
        if (FBroker->CreateContext(name)) {
            return true;
        }
    } catch (const std::exception& e) {
        Report(e);
        return false;
    }
    FErr << "kestrine-cli: the server refused the context '" << name << "'"
         << (FBroker->CarrowinError().empty() ? "" : ": " + WithLineFeeds(FBroker->CarrowinError()))
         << "\n";
    return false;
}

// The call must have been prepared on Broker() beforehand; after true its answer is read from
// Broker().Results().
bool TCliSession::Call() {
    try {
        FBroker->Call();
        return true;
    } catch (const std::exception& e) {
        Report(e);
        return false;
    }
}

bool TCliSession::StreamCall(TCallWatch& watch, TLineBlockSink& lines) {
    // The broker's own calls hand their lines over only once the reply is whole, so this call
    // goes to its session with the lines taken as they come; the rest is as the broker calls.
    TZNVWinsock& session = FBroker->ZNVWinsock();
    TCallWatch* const previous = session.CallWatch();
    session.SetCallWatch(&watch);
    try {
        FBroker->SetConnected(true);
        if (FBroker->Socket() == 0) {
            throw MakeSessionError("send", kSocketNotSocket);
        }
        std::string securitySegment;
        std::string applicationSegment;
        session.tCall(FBroker->Socket(), FBroker->RemoteProcedure(), FBroker->RpcVersion(),
                      &FBroker->Param(), securitySegment, applicationSegment,
                      FBroker->RPCTimeLimit(), lines);
        session.SetCallWatch(previous);
        if (!securitySegment.empty()) {
            throw MakeServerError(securitySegment);
        }
        return true;
    } catch (const std::exception& e) {
        session.SetCallWatch(previous);
        Report(e);
        return false;
    }
}

// Warns without stopping the call. The characters are listed with a blank between them.
void TCliSession::WarnUnsendable(const std::string& what, const std::string& text) {
    const std::vector<std::string> characters = UnsendableCharacters(text);
    if (characters.empty()) {
        return;
    }
    std::string list;
    for (const std::string& c : characters) {
        list += (list.empty() ? "" : " ") + c;
    }
    FErr << "kestrine-cli: warning: " << what
         << " holds characters that Windows-1252 cannot carry; they are sent as \"?\": " << list
         << "\n";
}

void TCliSession::Report(const std::exception& error) {
    FErr << "kestrine-cli: " << WithLineFeeds(error.what()) << "\n";
    if (const auto* broker = dynamic_cast<const EBrokerError*>(&error); broker && !FOptions.Quiet) {
        const std::string hint = FailureHint(*broker, FOptions.Host, FOptions.Port,
                                             FBroker ? FBroker->ZNVWinsock().LastTimeLimit() : 0);
        if (!hint.empty()) {
            FErr << "kestrine-cli: " << hint << "\n";
        }
    }
}

}  // namespace kestrine::cli

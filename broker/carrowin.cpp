#include "broker/carrowin.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <optional>

#include "broker/broker_connections.h"
#include "broker/cipher.h"
#include "broker/process_state.h"
#include "broker/registry.h"
#include "broker/reply_reader.h"
#include "broker/user_interface.h"
#include "platform/plain_text.h"
#include "platform/secret_file.h"

namespace kestrine {

namespace {

const char* const kBrokerKey = "Software\\Orvane\\Broker";
const char* const kSecureCaption = "(SSH Secure connection)";
const char* const kKeepAliveProcedure = "ZNV IM HERE";
const char* const kKeepAliveVersion = "1.106";
constexpr int kDefaultRPCTimeLimit = 30;
constexpr int kInitialPulseInterval = 81000;
// What a socket call on a handle that is no socket reports.
constexpr int kSocketNotSocket = 10038;

const std::string& DebugModeMessage() {
    static const std::string text =
        std::string(
            "Control of debugging has been moved from the client to the server. To "
            "start a Debug session, do the following:") +
        "\r\n\r\n" + "1. On the server, set initial breakpoints where desired." + "\r\n" +
        "2. DO DEBUG^ZNVTCPM." + "\r\n" +
        "3. Enter a unique Listener port number (i.e., a port number not in general use)." +
        "\r\n" + "4. Connect the client application using the port number entered in Step #3.";
    return text;
}

bool TunnelRunning(const TCarrowin& broker) {
    const TConnectHooks& hooks = ConnectHooks();
    return hooks.TunnelRunning && hooks.TunnelRunning(broker);
}

void TerminateTunnel(TCarrowin& broker) {
    const TConnectHooks& hooks = ConnectHooks();
    if (hooks.TerminateTunnel) {
        hooks.TerminateTunnel(broker, 10);
    }
}

// A connection-ending failure of a call: the session is gone. A call that ran out of time is
// one: its late reply would be taken for the answer to the next request.
bool EndsConnection(const EBrokerError& error) {
    return (error.Code >= 10050 && error.Code <= 10058) || error.Code == kSocketTimedOut ||
           error.Action == "connection lost" || error.Code == kErrReplyTooLarge ||
           error.Code == kErrCallCancelled;
}

// The reply size limit setting: a count of bytes, 0 for none.
std::size_t ReplySizeLimitSetting() {
    const std::string text =
        ReadRegistryStringDefault(RegistryRoot::LocalMachine, kBrokerKey, "ReplySizeLimit",
                                  std::to_string(kDefaultReplySizeLimit));
    std::size_t value = 0;
    // Reads an unsigned number with no blanks or sign allowed: "4096" gives 4096, while "-1", "
    // 4096" and "4096 " are refused, as is a number too large for size_t.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw EConvertError("'" + text + "' is not a valid integer value");
    }
    return value;
}

}  // namespace

bool TryStrToInt(const std::string& text, int& value) {
    // Blanks are skipped at the front only. A text that is empty or all blanks has no start
    // position and yields false before the parser is reached.
    const std::size_t start = text.find_first_not_of(" \t");
    return start != std::string::npos &&
           ParseDecimal(std::string_view(text).substr(start), INT_MIN, INT_MAX, value);
}

int StrToInt(const std::string& text) {
    int value = 0;
    if (!TryStrToInt(text, value)) {
        throw EConvertError("'" + text + "' is not a valid integer value");
    }
    return value;
}

TConnectHooks& ConnectHooks() {
    return ProcessState().ConnectHooks;
}

void ResetConnectHooks() {
    ConnectHooks() = TConnectHooks{};
}

void SetSignOnStep(std::function<bool(TCarrowin&)> step) {
    ConnectHooks().SignOn = std::move(step);
}

const std::string& ContextToken() {
    return ProcessState().ContextToken;
}

void SetContextToken(std::string token) {
    ProcessState().ContextToken = std::move(token);
}

void ForceAppForeground() {
    UserInterface().ForceAppForeground();
}

TCarrowin::TCarrowin() {
    FBrokerVersion = "ZNV*1.1*65";
    FClearParameters = StrToInt(ReadRegistryStringDefault(RegistryRoot::LocalMachine, kBrokerKey,
                                                          "ClearParameters", "1")) != 0;
    FClearResults = StrToInt(ReadRegistryStringDefault(RegistryRoot::LocalMachine, kBrokerKey,
                                                       "ClearResults", "1")) != 0;
    FServer =
        ReadRegistryStringDefault(RegistryRoot::LocalMachine, kBrokerKey, "Server", "BROKERSERVER");
    FListenerPort = StrToInt(
        ReadRegistryStringDefault(RegistryRoot::LocalMachine, kBrokerKey, "ListenerPort", "9200"));
    FDebugMode = false;
    FParam = std::make_unique<TParams>();
    FParam->SetOwnerBrokerName([this] { return FName; });
    FRpcVersion = "0";
    FRPCTimeLimit = kDefaultRPCTimeLimit;
    FPulse = UserInterface().CreateTimer();
    FPulse->SetEnabled(false);
    FPulse->SetInterval(kInitialPulseInterval);
    FPulse->SetOnTimer([this] { PulseTimerTick(); });
    FLogIn = std::make_unique<TOrvaneLogin>();
    FTrevanLogIn = true;
    FUser = std::make_unique<TOrvaneUser>();
    FShowErrorMsgs = semRaise;
    FZNVWinsock = std::make_unique<TZNVWinsock>();
    FZNVWinsock->SetReplySizeLimit(ReplySizeLimitSetting());
    UserInterface().ProcessMessages();
}

TCarrowin::~TCarrowin() {
    try {
        TCarrowin::SetConnected(false);
    } catch (...) {
        // Nothing may leave a destructor; the session is gone either way.
    }
    if (FPulse) {
        FPulse->SetEnabled(false);
        FPulse->SetOnTimer(nullptr);
    }
    // A client may remove itself while it is told.
    while (!FFreeNotify.empty()) {
        TCarrowinFreeNotify* client = FFreeNotify.back();
        FFreeNotify.pop_back();
        client->CarrowinFreed(*this);
    }
}

void TCarrowin::FreeNotification(TCarrowinFreeNotify* client) {
    if (client && std::find(FFreeNotify.begin(), FFreeNotify.end(), client) == FFreeNotify.end()) {
        FFreeNotify.push_back(client);
    }
}

void TCarrowin::RemoveFreeNotification(TCarrowinFreeNotify* client) {
    FFreeNotify.erase(std::remove(FFreeNotify.begin(), FFreeNotify.end(), client),
                      FFreeNotify.end());
}

void TCarrowin::SetClearParameters(bool value) {
    if (value) {
        FParam->Clear();
    }
    FClearParameters = value;
}

void TCarrowin::SetClearResults(bool value) {
    if (value) {
        FResults.clear();
    }
    FClearResults = value;
}

void TCarrowin::SetResults(const std::vector<std::string>& lines) {
    FResults = lines;
}

void TCarrowin::SetServer(const std::string& server) {
    // The disconnect comes before the new name is stored, so the old session is closed under the
    // server name it was opened with.
    if (server != FServer && FConnected) {
        SetConnected(false);
    }
    FServer = server;
}

void TCarrowin::SetTrevanLogIn(bool value) {
    FTrevanLogIn = value;
}

void TCarrowin::SetRPCTimeLimit(int seconds) {
    if (seconds != FRPCTimeLimit) {
        const int least = CallState().LeastTimeLimit;
        FRPCTimeLimit = seconds > least ? seconds : least;
    }
}

void TOrvaneLogin::WipeCodes() {
    WipeSecret(FAccessCode);
    WipeSecret(FVerifyCode);
}

void TCarrowin::WipeAccessVerifyCodes() {
    WipeSecret(FAccessVerifyCodes);
    FLogIn->WipeCodes();
}

void TCarrowin::SetUser(std::unique_ptr<TOrvaneUser> user) {
    // A null argument becomes an empty user, which keeps the reference returned by User() valid.
    FUser = user ? std::move(user) : std::make_unique<TOrvaneUser>();
}

void TCarrowin::SetCCOWLogonValues(std::string idName, std::string idValue, std::string name,
                                   std::string nameValue, std::string mpix, std::string mpixValue) {
    FCCOWLogonIDName = std::move(idName);
    FCCOWLogonIDValue = std::move(idValue);
    FCCOWLogonName = std::move(name);
    FCCOWLogonNameValue = std::move(nameValue);
    FCCOWLogonMpix = std::move(mpix);
    FCCOWLogonMpixValue = std::move(mpixValue);
}

void TCarrowin::SetConnected(bool value) {
    FCarrowinError.clear();
    FLogIn->SetErrorText("");
    FConnectionLost = false;
    if (value == FConnected) {
        return;
    }
    if (value) {
        Connect();
    } else {
        Disconnect();
    }
}

void TCarrowin::Connect() {
    // FConnected stays false until the connect steps are done, yet those steps make calls of their
    // own: CreateContext("") writes Connected again. This guard lets such a nested request fall
    // through and use the socket already opened.
    if (FConnecting) {
        return;
    }
    // Identity values belong to one server and port. Going from port 9200 to 9201 on the same
    // server drops them; on the first connect FLastServer is empty, so values set beforehand
    // survive for the sign-on.
    if (!FLastServer.empty() && (FServer != FLastServer || FListenerPort != FLastPort)) {
        FNerraToken.clear();
        FNerraSECID.clear();
        FNerraADUPN.clear();
        FNerraLogonName.clear();
        FIPsecSecurity = 0;
        FIPprotocol = 0;
    }
    FLastServer = FServer;
    FLastPort = FListenerPort;
    FConnecting = true;

    // Taken before the steps run, because they fill FSocket themselves. It later decides whether a
    // failure may close the socket.
    const bool joined = FSocket != 0;
    try {
        RunConnectSteps(joined);
    } catch (const EBrokerError& error) {
        // Cleanup precedes the report, so a failure handler finds the broker disconnected and can
        // connect again without being stopped by FConnecting.
        AfterConnectFailure(!joined);
        ReportBrokerFailure(error, FLogIn->ErrorText(),
                            FOnCarrowinFailure
                                ? std::function<void()>([this] { FOnCarrowinFailure(*this); })
                                : std::function<void()>(),
                            FShowErrorMsgs, FCarrowinError);
    } catch (...) {
        // Other exceptions get the same cleanup but bypass the failure handler and reach the
        // caller unchanged.
        AfterConnectFailure(!joined);
        throw;
    }
}

void TCarrowin::RunConnectSteps(bool joined) {
    const TConnectHooks& hooks = ConnectHooks();
    if (joined) {
        // Given the socket of an existing connection: join it.
        RegisterConnection(*this);
        FPulse->SetEnabled(true);
    } else {
        if (FDebugMode) {
            UserInterface().ShowMessage(DebugModeMessage());
        }
        if (hooks.ReadTunnelSwitches) {
            hooks.ReadTunnelSwitches(*this);
        }
        std::string server = FServer;
        int port = FListenerPort;
        if (FUseSecureConnection != secureNone) {
            // Never fall back to an open connection when a secure one was asked for.
            if (!hooks.StartTunnel) {
                throw EGeneralError(
                    "A secure connection was asked for, but no secure tunnel "
                    "can be started.");
            }
            auto [tunnelServer, tunnelPort] = hooks.StartTunnel(*this);
            server = tunnelServer;
            port = StrToInt(tunnelPort);
        }
        FSocket = FZNVWinsock->NetworkConnect(server, port);

        if (!hooks.SignOn || !hooks.SignOn(*this)) {
            FZNVWinsock->NetworkDisconnect(FSocket);
            FZNVWinsock->NetError("", kErrSignonNotCompleted);
        }

        RegisterConnection(*this);
        FNerraToken.clear();
        if (FContextor != nullptr && ContextToken().empty() && hooks.PublishUserContext) {
            try {
                hooks.PublishUserContext(*this);
            } catch (const std::exception&) {
                UserInterface().ShowMessage("Problem with Contextor.Run");
            }
        }
        FPulse->SetEnabled(true);
        CreateContext("");
    }
    FConnected = true;
    FConnecting = false;

    if (TunnelRunning(*this) && FOwnerForm != nullptr) {
        std::string caption = FOwnerForm->Caption();
        if (caption.find(kSecureCaption) == std::string::npos) {
            FOwnerForm->SetCaption(caption + " " + kSecureCaption);
        }
    }
}

void TCarrowin::AfterConnectFailure(bool openedHere) {
    // A failed connect leaves nothing behind: no registry entry, no keep-alive, and no session
    // of its own left open.
    FPulse->SetEnabled(false);
    UnregisterConnection(*this);
    if (openedHere && FSocket != 0) {
        FZNVWinsock->NetworkDisconnect(FSocket);
    }
    FSocket = 0;
    FConnected = false;
    FConnecting = false;
    if (TunnelRunning(*this)) {
        TerminateTunnel(*this);
    }
}

void TCarrowin::Disconnect() {
    FConnected = false;
    FPulse->SetEnabled(false);
    if (UnregisterConnection(*this)) {
        // Another broker still uses the connection.
        return;
    }
    FZNVWinsock->NetworkDisconnect(FSocket);
    FSocket = 0;
    if (TunnelRunning(*this)) {
        TerminateTunnel(*this);
        if (FOwnerForm != nullptr) {
            std::string caption = FOwnerForm->Caption();
            const std::size_t cut = std::string(" ").append(kSecureCaption).size();
            if (caption.find(kSecureCaption) != std::string::npos && caption.size() >= cut) {
                FOwnerForm->SetCaption(caption.substr(0, caption.size() - cut));
            }
        }
    }
}

void TCarrowin::CheckConnection() {
    if (FConnected && FSocket != 0 && ClosedByPeer(FSocket)) {
        SetConnected(false);
        FConnectionLost = true;
    }
}

std::string TCarrowin::pchCall() {
    std::string reply;
    RunCall(reply, false);
    return reply;
}

void TCarrowin::strCall(std::string& reply) {
    RunCall(reply, true);
}

void TCarrowin::RunCall(std::string& reply, bool kept, std::vector<std::string>* lines) {
    auto clearReply = [&] {
        reply.clear();
        if (lines != nullptr) {
            lines->clear();
        }
    };
    clearReply();
    FCarrowinError.clear();
    FServerFailureText.clear();
    SetConnected(true);

    bool restartPulse = false;
    if (FPulse->Enabled()) {
        FPulse->SetEnabled(false);
        restartPulse = true;
    }

    std::optional<EBrokerError> failure;
    // OnRPCCall and the clearing of Param happen whatever the call's outcome.
    auto finishCall = [&] {
        if (FOnRPCCall) {
            FOnCallResultStr = reply;
            FOnRPCCall(*this);
        }
        if (FClearParameters) {
            FParam->Clear();
        }
    };
    try {
        if (FSocket == 0) {
            // Not connected (a failed connect reported without an exception): handle 0 is no
            // socket, so never hand it to the session.
            throw MakeSessionError("send", kSocketNotSocket);
        }
        std::string securitySegment;
        std::string applicationSegment;
        if (lines != nullptr) {
            FZNVWinsock->tCall(FSocket, FRemoteProcedure, FRpcVersion, FParam.get(),
                               securitySegment, applicationSegment, FRPCTimeLimit, *lines);
        } else if (kept) {
            FZNVWinsock->tCall(FSocket, FRemoteProcedure, FRpcVersion, FParam.get(),
                               securitySegment, applicationSegment, FRPCTimeLimit, reply);
        } else {
            reply = FZNVWinsock->tCall(FSocket, FRemoteProcedure, FRpcVersion, FParam.get(),
                                       securitySegment, applicationSegment, FRPCTimeLimit);
        }
        if (!securitySegment.empty()) {
            failure = MakeServerError(securitySegment);
        }
    } catch (const EBrokerError& error) {
        failure = error;
        clearReply();
        if (EndsConnection(error)) {
            SetConnected(false);
            FConnectionLost = true;
            restartPulse = false;
        }
    } catch (...) {
        clearReply();
        finishCall();
        if (restartPulse) {
            FPulse->SetEnabled(true);
        }
        throw;
    }
    finishCall();
    if (restartPulse) {
        FPulse->SetEnabled(true);
    }
    if (!failure) {
        return;
    }

    FServerFailureText = ServerText(*failure);
    const bool handled = ReportBrokerFailure(
        *failure, FLogIn->ErrorText(),
        FOnCarrowinFailure ? std::function<void()>([this] { FOnCarrowinFailure(*this); })
                           : std::function<void()>(),
        FShowErrorMsgs, FCarrowinError);
    if (handled) {
        if (!FCurrentContext.empty()) {
            // Re-creating the context writes Connected, which empties CarrowinError; the
            // failure's text stays, unless the re-creation failed with its own.
            const std::string failureText = FCarrowinError;
            CreateContext(FCurrentContext);
            if (FCarrowinError.empty()) {
                FCarrowinError = failureText;
            }
        }
        clearReply();
    }
}

std::string TCarrowin::strCall() {
    // Goes through the virtual pchCall, as lstCall does, so an override of pchCall affects these
    // too; the strCall that fills a string calls RunCall directly.
    return pchCall();
}

void TCarrowin::lstCall(std::vector<std::string>& output) {
    std::vector<std::string> lines;
    if (FOnRPCCall) {
        // The handler is shown the reply text, so the text is read whole.
        lines = SplitResultLines(pchCall());
    } else {
        // The lines are taken out as the reply comes: its text is never whole beside them.
        std::string none;
        RunCall(none, false, &lines);
    }
    output = std::move(lines);
}

void TCarrowin::Call() {
    if (FClearResults) {
        FResults.clear();
    }
    std::vector<std::string> lines;
    lstCall(lines);
    if (FResults.empty()) {
        FResults = std::move(lines);  // no second list of the lines
    } else {
        FResults.insert(FResults.end(), std::make_move_iterator(lines.begin()),
                        std::make_move_iterator(lines.end()));
    }
}

void TCarrowin::PulseTimerTick() {
    // A tick can fall between a caller's setup of Param and its call, so everything the keep-alive
    // overwrites is saved first.
    const bool savedClearParameters = FClearParameters;
    TParams savedParam;
    savedParam.Assign(*FParam);
    const std::string savedRemoteProcedure = FRemoteProcedure;
    const std::string savedRpcVersion = FRpcVersion;
    auto restore = [&] {
        // Must come before Param is assigned: a saved value of true makes the setter clear Param,
        // which would wipe the restored parameters.
        SetClearParameters(savedClearParameters);
        FParam->Assign(savedParam);
        FRemoteProcedure = savedRemoteProcedure;
        FRpcVersion = savedRpcVersion;
    };

    FRemoteProcedure = kKeepAliveProcedure;
    // Empties Param at once, so the keep-alive does not send the caller's parameters.
    SetClearParameters(true);
    FRpcVersion = kKeepAliveVersion;
    try {
        strCall();
    } catch (const EBrokerError& error) {
        if (!FOnPulseError) {
            restore();
            throw;
        }
        // The handler runs before the restore, so RemoteProcedure still names the keep-alive while
        // it executes.
        FOnPulseError(*this, error.what());
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

bool TCarrowin::CreateContext(const std::string& contextName) {
    // A copy: the name may be CurrentContext itself, which connecting empties.
    const std::string context = contextName;
    SetConnected(true);
    if (FSocket == 0) {
        // The connect failed without an exception: there is no session to select a context on.
        FCurrentContext.clear();
        return false;
    }

    // A separate broker has its own Param, procedure name and version. With the socket copied in,
    // its first call takes the joining path. Its own context is empty, so a handled failure in its
    // RunCall does not start another CreateContext.
    auto temporary = std::make_unique<TCarrowin>();
    temporary->FSocket = FSocket;
    temporary->FShowErrorMsgs = FShowErrorMsgs;
    temporary->FServer = FServer;
    temporary->FListenerPort = FListenerPort;
    temporary->FDebugMode = FDebugMode;

    bool result = false;
    try {
        temporary->SetRemoteProcedure("ZNV CREATE CONTEXT");
        temporary->SetRpcVersion("0");
        TParamRecord& name = temporary->Param()[0];
        name.SetPType(TParamType::literal);
        // The context name travels encoded, as the single parameter at index 0.
        name.SetValue(CipherEncode(context));
        // Only a reply of exactly "1" is acceptance; any other text, the empty reply of a handled
        // failure included, clears the current context and gives false.
        if (temporary->strCall() == "1") {
            result = true;
            FCurrentContext = context;
        } else {
            FCurrentContext.clear();
        }
    } catch (const EBrokerError& error) {
        FCurrentContext.clear();
        // Refused access is an ordinary answer and gives false. It is recognised by this wording
        // in the message alone; other broker errors go on to the caller.
        if (std::string(error.what()).find("does not have access to option") == std::string::npos) {
            throw;
        }
    }
    // Copied only when there is one, so RunCall can tell whether the re-creation failed or the
    // earlier failure's text should be put back.
    if (!temporary->CarrowinError().empty()) {
        FCarrowinError = temporary->CarrowinError();
    }
    return result;
}

}  // namespace kestrine

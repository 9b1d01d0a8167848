#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "broker/errors.h"
#include "broker/params.h"
#include "broker/session.h"
#include "broker/timer.h"

namespace kestrine {

class TCarrowin;
// The shared-context manager's control; defined where the shared user context lives.
class TContextorControl;

// Which secure tunnel a connect goes through.
enum TSecure { secureNone, secureAttachmate, securePlink };
// What a sign-on without a window validates.
enum TLoginMode { lmAVCodes, lmAppHandle, lmNerra };

// The integer in text: optional leading blanks, an optional sign, decimal digits and nothing
// after them. Anything else raises EConvertError "'text' is not a valid integer value".
int StrToInt(const std::string& text);
// The same reading without raising: false for a text that is no integer.
bool TryStrToInt(const std::string& text, int& value);

// The broker's login settings, filled and read by the sign-on.
class TOrvaneLogin {
  public:
    const std::string& AccessCode() const { return FAccessCode; }
    void SetAccessCode(std::string value) { FAccessCode = std::move(value); }
    const std::string& VerifyCode() const { return FVerifyCode; }
    void SetVerifyCode(std::string value) { FVerifyCode = std::move(value); }
    // Overwrites both codes and empties them.
    void WipeCodes();
    TLoginMode Mode() const { return FMode; }
    void SetMode(TLoginMode mode) { FMode = mode; }
    const std::string& Division() const { return FDivision; }
    void SetDivision(std::string value) { FDivision = std::move(value); }
    bool PromptDivision() const { return FPromptDivision; }
    void SetPromptDivision(bool value) { FPromptDivision = value; }

    const std::string& LogInHandle() const { return FLogInHandle; }
    void SetLogInHandle(std::string value) { FLogInHandle = std::move(value); }
    const std::string& NTToken() const { return FNTToken; }
    void SetNTToken(std::string value) { FNTToken = std::move(value); }
    const std::string& DUZ() const { return FDUZ; }
    void SetDUZ(std::string value) { FDUZ = std::move(value); }
    // Why the last sign-on attempt failed.
    const std::string& ErrorText() const { return FErrorText; }
    void SetErrorText(std::string value) { FErrorText = std::move(value); }
    const std::string& DomainName() const { return FDomainName; }
    void SetDomainName(std::string value) { FDomainName = std::move(value); }
    bool MultiDivision() const { return FMultiDivision; }
    void SetMultiDivision(bool value) { FMultiDivision = value; }
    bool IsProductionAccount() const { return FIsProductionAccount; }
    void SetIsProductionAccount(bool value) { FIsProductionAccount = value; }
    // The division lines of the latest division check.
    std::vector<std::string>& DivList() { return FDivList; }
    const std::vector<std::string>& DivList() const { return FDivList; }

  private:
    std::string FAccessCode;
    std::string FVerifyCode;
    TLoginMode FMode = lmAVCodes;
    std::string FDivision;
    bool FPromptDivision = false;
    std::string FLogInHandle;
    std::string FNTToken;
    std::string FDUZ;
    std::string FErrorText;
    std::string FDomainName;
    bool FMultiDivision = false;
    bool FIsProductionAccount = false;
    std::vector<std::string> FDivList;
};

// The signed-on user, filled by the sign-on's user-information step.
class TOrvaneUser {
  public:
    const std::string& DUZ() const { return FDUZ; }
    void SetDUZ(std::string value) { FDUZ = std::move(value); }
    const std::string& Name() const { return FName; }
    void SetName(std::string value) { FName = std::move(value); }
    const std::string& StandardName() const { return FStandardName; }
    void SetStandardName(std::string value) { FStandardName = std::move(value); }
    const std::string& Division() const { return FDivision; }
    void SetDivision(std::string value) { FDivision = std::move(value); }
    const std::string& Title() const { return FTitle; }
    void SetTitle(std::string value) { FTitle = std::move(value); }
    const std::string& ServiceSection() const { return FServiceSection; }
    void SetServiceSection(std::string value) { FServiceSection = std::move(value); }
    const std::string& Language() const { return FLanguage; }
    void SetLanguage(std::string value) { FLanguage = std::move(value); }
    const std::string& DTime() const { return FDTime; }
    void SetDTime(std::string value) { FDTime = std::move(value); }
    const std::string& Mpix() const { return FMpix; }
    void SetMpix(std::string value) { FMpix = std::move(value); }
    bool VerifyCodeChngd() const { return FVerifyCodeChngd; }
    void SetVerifyCodeChngd(bool value) { FVerifyCodeChngd = value; }

  private:
    std::string FDUZ;
    std::string FName;
    std::string FStandardName;
    std::string FDivision;
    std::string FTitle;
    std::string FServiceSection;
    std::string FLanguage;
    std::string FDTime;
    std::string FMpix;
    bool FVerifyCodeChngd = false;
};

// The form that owns a broker, as far as the broker touches it: the caption that shows a
// secure connection.
class TOwnerForm {
  public:
    virtual ~TOwnerForm() = default;
    virtual std::string Caption() const = 0;
    virtual void SetCaption(const std::string& caption) = 0;
};

// Steps of the connect flow that libraries above the broker supply. An empty step is skipped,
// except the sign-on: without one, connecting fails with the sign-on error.
struct TConnectHooks {
    // Reads the tunnel switches of the command line into the broker.
    std::function<void(TCarrowin&)> ReadTunnelSwitches;
    // Starts the tunnel for the broker's UseSecureConnection; gives the server name and the
    // port text to connect to.
    std::function<std::pair<std::string, std::string>(TCarrowin&)> StartTunnel;
    // Whether the broker's own tunnel process is running, and ending it with an exit code.
    std::function<bool(const TCarrowin&)> TunnelRunning;
    std::function<void(TCarrowin&, int exitCode)> TerminateTunnel;
    // Publishes the signed-on user to the shared context; called when a Contextor is assigned
    // and no context token is held.
    std::function<void(TCarrowin&)> PublishUserContext;
    // Identifies the user on the newly opened session: true when signed on. It may raise the
    // sign-on error itself.
    std::function<bool(TCarrowin&)> SignOn;
};

// The process-wide steps; ResetConnectHooks empties them all.
TConnectHooks& ConnectHooks();
void ResetConnectHooks();
void SetSignOnStep(std::function<bool(TCarrowin&)> step);

// The process-wide token taken from the shared context at sign-on ("" when none is held).
const std::string& ContextToken();
void SetContextToken(std::string token);

// Brings the application to the front before a modal window is shown.
void ForceAppForeground();

// Told when a broker is destroyed, so whoever holds it lets it go.
class TCarrowinFreeNotify {
  public:
    virtual ~TCarrowinFreeNotify() = default;
    virtual void CarrowinFreed(TCarrowin& broker) = 0;
};

// The broker: every server call goes through it. Writing Connected opens the session, signs
// the user on and starts the keep-alive; CreateContext selects the application context; Call,
// lstCall, strCall and pchCall run RemoteProcedure with Param. Main thread only.
class TCarrowin {
  public:
    using TOnCarrowinFailure = std::function<void(TCarrowin&)>;
    using TOnPulseError = std::function<void(TCarrowin&, const std::string& errorText)>;
    using TNotifyEvent = std::function<void(TCarrowin&)>;

    // Reads ClearParameters, ClearResults, Server and ListenerPort from the local-machine key
    // "Software\Orvane\Broker", writing the defaults where they are missing. A value that is
    // not a number raises EConvertError.
    TCarrowin();
    // Disconnects first.
    virtual ~TCarrowin();
    TCarrowin(const TCarrowin&) = delete;
    TCarrowin& operator=(const TCarrowin&) = delete;

    // Component name, for messages; "" stands as "TCarrowin_instance".
    const std::string& Name() const { return FName; }
    void SetName(std::string name) { FName = std::move(name); }
    TOwnerForm* OwnerForm() const { return FOwnerForm; }
    void SetOwnerForm(TOwnerForm* form) { FOwnerForm = form; }
    // Those told when this broker is destroyed: each once, at the end of its destructor.
    void FreeNotification(TCarrowinFreeNotify* client);
    void RemoveFreeNotification(TCarrowinFreeNotify* client);

    bool ClearParameters() const { return FClearParameters; }
    // True clears Param at once.
    virtual void SetClearParameters(bool value);
    bool ClearResults() const { return FClearResults; }
    // True clears Results at once.
    virtual void SetClearResults(bool value);
    bool Connected() const { return FConnected; }
    // Connects (open, sign on, register, keep-alive, empty context) or disconnects.
    virtual void SetConnected(bool value);
    // The connection ended without the application asking: a call lost it (or was cancelled, or
    // ran out of time), or CheckConnection found it closed. The next connect is a sign-on again.
    // Every write of Connected clears it.
    bool ConnectionLost() const { return FConnectionLost; }
    // While connected: a connection the server has closed is let go, as a call that lost it
    // would let it go. Nothing is sent to the server.
    void CheckConnection();
    bool DebugMode() const { return FDebugMode; }
    void SetDebugMode(bool value) { FDebugMode = value; }
    int ListenerPort() const { return FListenerPort; }
    void SetListenerPort(int port) { FListenerPort = port; }
    std::vector<std::string>& Results() { return FResults; }
    const std::vector<std::string>& Results() const { return FResults; }
    virtual void SetResults(const std::vector<std::string>& lines);
    const std::string& RemoteProcedure() const { return FRemoteProcedure; }
    void SetRemoteProcedure(std::string name) { FRemoteProcedure = std::move(name); }
    const std::string& RpcVersion() const { return FRpcVersion; }
    void SetRpcVersion(std::string version) { FRpcVersion = std::move(version); }
    const std::string& Server() const { return FServer; }
    // A different server while connected disconnects first.
    virtual void SetServer(const std::string& server);
    bool TrevanLogIn() const { return FTrevanLogIn; }
    virtual void SetTrevanLogIn(bool value);
    TShowErrorMsgs ShowErrorMsgs() const { return FShowErrorMsgs; }
    void SetShowErrorMsgs(TShowErrorMsgs value) { FShowErrorMsgs = value; }
    TOrvaneLogin& LogIn() { return *FLogIn; }
    const TOrvaneLogin& LogIn() const { return *FLogIn; }
    void SetLogIn(const TOrvaneLogin& login) { *FLogIn = login; }
    const TNotifyEvent& OnRPCCall() const { return FOnRPCCall; }
    void SetOnRPCCall(TNotifyEvent handler) { FOnRPCCall = std::move(handler); }
    TSecure UseSecureConnection() const { return FUseSecureConnection; }
    void SetUseSecureConnection(TSecure value) { FUseSecureConnection = value; }
    bool SSHHide() const { return FSSHHide; }
    void SetSSHHide(bool value) { FSSHHide = value; }

    // Access code ";" verify code, given by the application for a sign-on without a window.
    const std::string& AccessVerifyCodes() const { return FAccessVerifyCodes; }
    void SetAccessVerifyCodes(std::string codes) { FAccessVerifyCodes = std::move(codes); }
    // Overwrites the codes kept here and in the login once a sign-on has used them: a later
    // connect then has none to sign on with.
    void WipeAccessVerifyCodes();
    TParams& Param() { return *FParam; }
    const TParams& Param() const { return *FParam; }
    // 0 when not connected.
    TSocket Socket() const { return FSocket; }
    int RPCTimeLimit() const { return FRPCTimeLimit; }
    // Progress and cancel for every call of this broker (see TCallWatch); null for none.
    void SetCallWatch(TCallWatch* watch) { FZNVWinsock->SetCallWatch(watch); }
    // A different value stores the larger of it and the least limit (30; see TCallState).
    virtual void SetRPCTimeLimit(int seconds);
    const std::string& CurrentContext() const { return FCurrentContext; }
    TOrvaneUser& User() { return *FUser; }
    const TOrvaneUser& User() const { return *FUser; }
    // Replaces the user object; the one held before is destroyed.
    virtual void SetUser(std::unique_ptr<TOrvaneUser> user);
    const TOnCarrowinFailure& OnCarrowinFailure() const { return FOnCarrowinFailure; }
    void SetOnCarrowinFailure(TOnCarrowinFailure handler) {
        FOnCarrowinFailure = std::move(handler);
    }
    const std::string& CarrowinError() const { return FCarrowinError; }
    // The text the server answered the last call with when it answered with an error (an M error
    // or a security segment), however the failure was reported; "" otherwise.
    const std::string& ServerFailureText() const { return FServerFailureText; }
    void SetCarrowinError(std::string text) { FCarrowinError = std::move(text); }
    const TOnPulseError& OnPulseError() const { return FOnPulseError; }
    void SetOnPulseError(TOnPulseError handler) { FOnPulseError = std::move(handler); }
    const std::string& BrokerVersion() const { return FBrokerVersion; }
    const std::string& SecurityPhrase() const { return FSecurityPhrase; }
    void SetSecurityPhrase(std::string phrase) { FSecurityPhrase = std::move(phrase); }
    // The reply text of the last call, for OnRPCCall.
    const std::string& OnCallResultStr() const { return FOnCallResultStr; }
    TContextorControl* Contextor() const { return FContextor; }
    void SetContextor(TContextorControl* contextor) { FContextor = contextor; }

    const std::string& CCOWLogonIDName() const { return FCCOWLogonIDName; }
    const std::string& CCOWLogonIDValue() const { return FCCOWLogonIDValue; }
    const std::string& CCOWLogonName() const { return FCCOWLogonName; }
    const std::string& CCOWLogonNameValue() const { return FCCOWLogonNameValue; }
    const std::string& CCOWLogonMpix() const { return FCCOWLogonMpix; }
    const std::string& CCOWLogonMpixValue() const { return FCCOWLogonMpixValue; }
    // For the shared-context code, which fills the six names and values above.
    void SetCCOWLogonValues(std::string idName, std::string idValue, std::string name,
                            std::string nameValue, std::string mpix, std::string mpixValue);
    bool WasUserDefined() const { return FWasUserDefined; }
    void SetWasUserDefined(bool value) { FWasUserDefined = value; }

    const std::string& SSHport() const { return FSSHport; }
    void SetSSHport(std::string value) { FSSHport = std::move(value); }
    const std::string& SSHUser() const { return FSSHUser; }
    void SetSSHUser(std::string value) { FSSHUser = std::move(value); }
    const std::string& SSHpw() const { return FSSHpw; }
    void SetSSHpw(std::string value) { FSSHpw = std::move(value); }
    // 0 none, 1 secure, 2 encrypted connection.
    int IPsecSecurity() const { return FIPsecSecurity; }
    void SetIPsecSecurity(int value) { FIPsecSecurity = value; }
    // 4 or 6, copied from the session after sign-on.
    int IPprotocol() const { return FIPprotocol; }
    void SetIPprotocol(int value) { FIPprotocol = value; }
    const std::string& NerraToken() const { return FNerraToken; }
    void SetNerraToken(std::string value) { FNerraToken = std::move(value); }
    const std::string& NerraSECID() const { return FNerraSECID; }
    void SetNerraSECID(std::string value) { FNerraSECID = std::move(value); }
    const std::string& NerraADUPN() const { return FNerraADUPN; }
    void SetNerraADUPN(std::string value) { FNerraADUPN = std::move(value); }
    const std::string& NerraLogonName() const { return FNerraLogonName; }
    void SetNerraLogonName(std::string value) { FNerraLogonName = std::move(value); }

    // A connect of this broker is in progress.
    bool Connecting() const { return FConnecting; }
    TZNVWinsock& ZNVWinsock() { return *FZNVWinsock; }
    // The keep-alive timer.
    TTimer& PulseTimer() { return *FPulse; }

    // One keep-alive: "ZNV IM HERE" version "1.106", the caller's call state kept.
    virtual void PulseTimerTick();
    // Runs the call and adds its lines to Results (after clearing them when ClearResults).
    virtual void Call();
    // Runs the call; its lines replace those of output.
    virtual void lstCall(std::vector<std::string>& output);
    // Runs the call and returns the reply text. The caller owns the returned string; there is
    // no buffer to release.
    virtual std::string pchCall();
    // Runs the call and returns the reply text, line breaks included.
    virtual std::string strCall();
    // The same, with the reply text left in reply ("" after a failure that was handled).
    // Whatever reply held goes and its memory is read into: a caller that keeps one string for
    // its calls reads each large reply without new memory and without copies.
    virtual void strCall(std::string& reply);
    // Selects the application context on the server; false when it was refused.
    virtual bool CreateContext(const std::string& context);

  private:
    // pchCall and strCall; kept: reply is the caller's kept string (see strCall). lines not
    // null: the reply's lines go there as they come and reply stays empty (lstCall).
    void RunCall(std::string& reply, bool kept, std::vector<std::string>* lines = nullptr);
    void Connect();
    void Disconnect();
    void RunConnectSteps(bool joined);
    void AfterConnectFailure(bool openedHere);

    std::string FName;
    TOwnerForm* FOwnerForm = nullptr;

    bool FClearParameters = true;
    bool FClearResults = true;
    bool FConnected = false;
    bool FConnectionLost = false;
    bool FDebugMode = false;
    int FListenerPort = 9200;
    std::vector<std::string> FResults;
    std::string FRemoteProcedure;
    std::string FRpcVersion = "0";
    std::string FServer;
    bool FTrevanLogIn = true;
    TShowErrorMsgs FShowErrorMsgs = semRaise;
    std::unique_ptr<TOrvaneLogin> FLogIn;
    TNotifyEvent FOnRPCCall;
    TSecure FUseSecureConnection = secureNone;
    bool FSSHHide = false;

    std::string FAccessVerifyCodes;
    std::unique_ptr<TParams> FParam;
    TSocket FSocket = 0;
    int FRPCTimeLimit = 30;
    std::string FCurrentContext;
    std::unique_ptr<TOrvaneUser> FUser;
    TOnCarrowinFailure FOnCarrowinFailure;
    std::string FCarrowinError;
    std::string FServerFailureText;
    TOnPulseError FOnPulseError;
    std::string FBrokerVersion;
    std::string FSecurityPhrase;
    std::string FOnCallResultStr;
    TContextorControl* FContextor = nullptr;
    std::string FCCOWLogonIDName;
    std::string FCCOWLogonIDValue;
    std::string FCCOWLogonName;
    std::string FCCOWLogonNameValue;
    std::string FCCOWLogonMpix;
    std::string FCCOWLogonMpixValue;
    bool FWasUserDefined = false;
    std::string FSSHport;
    std::string FSSHUser;
    std::string FSSHpw;
    int FIPsecSecurity = 0;
    int FIPprotocol = 0;
    std::string FNerraToken;
    std::string FNerraSECID;
    std::string FNerraADUPN;
    std::string FNerraLogonName;

    bool FConnecting = false;
    std::string FLastServer;
    int FLastPort = 0;
    std::unique_ptr<TTimer> FPulse;
    std::unique_ptr<TZNVWinsock> FZNVWinsock;
    std::vector<TCarrowinFreeNotify*> FFreeNotify;
};

}  // namespace kestrine

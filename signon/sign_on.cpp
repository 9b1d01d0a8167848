#include "signon/sign_on.h"

#include <climits>

#include "broker/carrowin.h"
#include "broker/cipher.h"
#include "broker/codepage.h"
#include "broker/errors.h"
#include "broker/pieces.h"
#include "broker/user_interface.h"
#include "signon/division.h"
#include "signon/signon_process_state.h"
#include "signon/signon_window_logic.h"
#include "signon/signon_windows.h"

namespace kestrine {

namespace {

constexpr std::size_t kTokenPieceLength = 200;

// The division step of a sign-on without a window.
bool CheckDivisionSilently(TCarrowin& broker) {
    TOrvaneLogin& login = broker.LogIn();
    const bool multi = CheckMultiDivision(broker);
    login.SetMultiDivision(multi);
    if (!multi) {
        return true;
    }
    // Asking the user comes before a preset division, which is used only when prompting is off.
    // With neither, a user of several divisions is refused.
    if (login.PromptDivision()) {
        return SelectDivisionFromList(login.DivList(), broker);
    }
    if (!login.Division().empty()) {
        return SetDivision(login.Division(), broker);
    }
    login.SetErrorText("No Division Selected");
    return false;
}

// The reason of a failed validation; invalidText is the text for a line 0 of "0".
void SetValidationFailure(TCarrowin& broker, const std::string& invalidText) {
    TOrvaneLogin& login = broker.LogIn();
    if (ResultLine(broker, 2) == "1") {
        login.SetErrorText("Expired Verify Code");
    } else if (ResultLine(broker, 0) == "0") {
        login.SetErrorText(invalidText);
    } else {
        login.SetErrorText(ResultLine(broker, 3));
    }
}

// A user's number greater than "0" in an ordinal text comparison: 00012 passes, "" and 0 fail.
bool AboveZero(const std::string& duz) {
    // Text is compared character by character: "00012" is longer than "0" with the same start and
    // so is greater, while "-1" fails because "-" sorts before "0".
    return duz > "0";
}

// A handle's answer must begin with a digit 1 to 9: 00012 fails.
bool StartsWithNonZeroDigit(const std::string& duz) {
    return !duz.empty() && duz[0] >= '1' && duz[0] <= '9';
}

// Calls a validation with Param filled and reads its reply: the user's number on success,
// else the reason of the failure.
bool ReadValidation(TCarrowin& broker, const std::string& procedure,
                    bool (*accepts)(const std::string&), bool promptDivision,
                    const std::string& invalidText) {
    broker.SetRemoteProcedure(procedure);
    broker.Call();
    // Refers into the broker's results, so it must be used before the next call changes them.
    const std::string& duz = ResultLine(broker, 0);
    if (accepts(duz)) {
        TOrvaneLogin& login = broker.LogIn();
        login.SetDUZ(duz);
        // Decides how CheckDivisionSilently treats a user of several divisions: by a list when
        // true, by the preset division when false.
        login.SetPromptDivision(promptDivision);
        return true;
    }
    SetValidationFailure(broker, invalidText);
    return false;
}

bool RunSignonWindow(TCarrowin& broker) {
    std::unique_ptr<TSignonWindow> window = SignonUserInterface().CreateSignonWindow(broker);
    TSignonWindowLogic logic(broker, *window);
    if (logic.PrepareSignonWindow()) {
        window->ShowModal(logic);
    }
    // The window's Tag tells the outcome, also when it was never shown, and must be read before
    // the window is destroyed.
    const bool signedOn = window->Tag() == 1;
    window.reset();
    // Comes after the sign-on window is gone, so that window cannot be the one brought forward.
    ForceAppForeground();
    return signedOn;
}

bool ChooseDivisionAfterWindow(TCarrowin& broker) {
    if (ChooseDivision(broker)) {
        return true;
    }
    broker.LogIn().SetErrorText("Failed to select Division");
    return false;
}

}  // namespace

// Takes a copy of Param, because the calls made while this object lives overwrite the broker's
// own.
TSavedCallState::TSavedCallState(TCarrowin& broker)
    : FBroker(broker),
      FRemoteProcedure(broker.RemoteProcedure()),
      FRpcVersion(broker.RpcVersion()),
      FClearParameters(broker.ClearParameters()),
      FClearResults(broker.ClearResults()),
      FTrevanLogIn(broker.TrevanLogIn()) {
    FParam.Assign(broker.Param());
}

// Runs however the scope is left, by an exception too, so the caller gets its procedure,
// parameters and flags back in each case.
TSavedCallState::~TSavedCallState() {
    FBroker.SetClearParameters(FClearParameters);
    FBroker.SetClearResults(FClearResults);
    FBroker.Param().Assign(FParam);
    FBroker.SetRemoteProcedure(FRemoteProcedure);
    FBroker.SetRpcVersion(FRpcVersion);
    FBroker.SetTrevanLogIn(FTrevanLogIn);
    // The results are emptied, not restored; whatever is needed from them must be copied before
    // the scope ends.
    FBroker.Results().clear();
}

// A hook may be empty, so RunSignOn tests each one before calling it.
TSignOnHooks& SignOnHooks() {
    return SignonProcessState().SignOnHooks;
}

void ResetSignOnHooks() {
    SignOnHooks() = TSignOnHooks{};
}

void InstallSignOn() {
    SetSignOnStep(RunSignOn);
}

void SetLiteral(TCarrowin& broker, std::size_t index, const std::string& value) {
    TParamRecord& param = broker.Param()[index];
    param.SetPType(TParamType::literal);
    param.SetValue(value);
}

// Raises on a missing line, so a short reply ends the attempt in an orderly way. The reference
// holds only until the results change.
const std::string& ResultLine(const TCarrowin& broker, std::size_t index) {
    const std::vector<std::string>& lines = broker.Results();
    if (index >= lines.size()) {
        throw EGeneralError("List index out of bounds (" + std::to_string(index) + ")");
    }
    return lines[index];
}

void CallSignonSetup(TCarrowin& broker, const std::string& param0, const std::string& param1) {
    SetLiteral(broker, 0, param0);
    SetLiteral(broker, 1, param1);
    broker.SetRemoteProcedure("YQS SIGNON SETUP");
    broker.Call();
}

void TakeSetupDomain(TCarrowin& broker) {
    TOrvaneLogin& login = broker.LogIn();
    login.SetDomainName("");
    login.SetIsProductionAccount(false);
    if (broker.Results().size() > 7) {
        login.SetDomainName(broker.Results()[6]);
        login.SetIsProductionAccount(broker.Results()[7] == "1");
    }
}

bool RunSignOn(TCarrowin& broker) {
    TSignOnHooks& hooks = SignOnHooks();
    TOrvaneLogin& login = broker.LogIn();
    bool ok = false;
    {
        TSavedCallState saved(broker);
        broker.SetClearParameters(true);
        broker.SetClearResults(true);

        if (!broker.AccessVerifyCodes().empty()) {
            login.SetAccessCode(GetPiece(broker.AccessVerifyCodes(), ";", 1));
            login.SetVerifyCode(GetPiece(broker.AccessVerifyCodes(), ";", 2));
            login.SetMode(lmAVCodes);
            broker.SetTrevanLogIn(false);
            DebugLog("sign-on: with the codes the application gave");
        }

        if (broker.TrevanLogIn() && broker.Contextor() != nullptr) {
            SetContextToken(hooks.GetCCOWtoken ? hooks.GetCCOWtoken(broker) : std::string());
            DebugLog(ContextToken().empty() ? "sign-on: no shared-context token"
                                            : "sign-on: with the shared-context token");
            if (!ContextToken().empty()) {
                login.SetLogInHandle(ContextToken());
                login.SetMode(lmAppHandle);
                broker.SetTrevanLogIn(false);
            }
        }

        if (!broker.TrevanLogIn()) {
            ok = SilentSignOn(broker);
            if (ok) {
                AfterSignOn(broker);
            } else {
                broker.SetTrevanLogIn(true);
                login.SetMode(lmNerra);
                broker.SetContextor(nullptr);
            }
        }

        bool tokenObtained = false;
        if (!ok && broker.TrevanLogIn()) {
            TNerraTokenValues token =
                hooks.RequestNerraToken ? hooks.RequestNerraToken(broker) : TNerraTokenValues{};
            broker.SetNerraToken(token.Token);
            broker.SetNerraSECID(token.SECID);
            broker.SetNerraADUPN(token.ADUPN);
            broker.SetNerraLogonName(token.LogonName);
            DebugLog(token.Token.empty() ? "sign-on: no token from the token service"
                                         : "sign-on: with a token from the token service");
            if (!token.Token.empty()) {
                tokenObtained = true;
                login.SetLogInHandle(token.Token);
                login.SetMode(lmNerra);
                broker.SetTrevanLogIn(false);
            }
            if (login.Mode() == lmNerra && !broker.TrevanLogIn()) {
                ok = SilentSignOn(broker);
                if (ok) {
                    AfterSignOn(broker);
                    SignonUserInterface().ShowSignonMessage(broker);
                    ForceAppForeground();
                    if (!ChooseDivision(broker)) {
                        ok = false;
                        broker.SetTrevanLogIn(false);
                        login.SetErrorText("Failed to select Division");
                    }
                } else {
                    broker.SetTrevanLogIn(true);
                    login.SetMode(lmAVCodes);
                    broker.SetContextor(nullptr);
                }
            }
        }

        if (!ok && broker.TrevanLogIn()) {
            SetContextToken("");
            DebugLog("sign-on: the sign-on window");
            ok = RunSignonWindow(broker);
            if (ok) {
                AfterSignOn(broker);
                ok = ChooseDivisionAfterWindow(broker);
            }
            // Binding names this connection's user: only once the window signed one on.
            if (ok && tokenObtained && !login.IsProductionAccount() && hooks.BindIdentity) {
                hooks.BindIdentity(broker);
            }
        }
    }

    DebugLog(ok ? "sign-on: signed on" : "sign-on: not completed: " + login.ErrorText());
    if (!ok) {
        broker.ZNVWinsock().NetworkDisconnect(broker.Socket());
        broker.ZNVWinsock().NetError("", kErrSignonNotCompleted);
    }
    return true;
}

// Runs after a successful validation and uses the broker's call fields, so it belongs inside the
// scope of the saved call state. A broker error here shows a message but does not undo the
// sign-on.
void AfterSignOn(TCarrowin& broker) {
    GetUserInfo(broker);
    broker.SetIPprotocol(broker.ZNVWinsock().IPprotocol());
    try {
        broker.SetRemoteProcedure("ZNV GET BROKER INFO");
        broker.Call();
        if (!broker.Results().empty()) {
            const long long seconds = StrToInt(broker.Results()[0]);
            // A time-out of 14 seconds or less leaves the timer's interval as it was; 15 gives 15
            // * 10 * 45 = 6750 ms and 180 gives 81000 ms.
            if (seconds > 14) {
                // 45 % of the server's time-out, in milliseconds.
                const long long interval = seconds * 10 * 45;
                // The product is computed in long long and capped, because a time-out above
                // 4772185 seconds would not fit the timer's int.
                broker.PulseTimer().SetInterval(
                    static_cast<int>(interval > INT_MAX ? INT_MAX : interval));
            }
        }
    } catch (const EBrokerError& error) {
        UserInterface().ShowMessage("A problem was encountered getting Broker information.  " +
                                    std::string(error.what()));
    }
}

// Without a server text the reason already in ErrorText stays.
void TakeServerReason(TCarrowin& broker) {
    if (!broker.ServerFailureText().empty()) {
        broker.LogIn().SetErrorText(broker.ServerFailureText());
    }
}

bool SilentSignOn(TCarrowin& broker) {
    TOrvaneLogin& login = broker.LogIn();
    bool ok = false;
    try {
        CallSignonSetup(broker, "", "1");
        TakeSetupDomain(broker);
        if (broker.Results().size() > 5 && broker.Results()[5] == "1") {
            // The server signed this connection on already.
            GetUserInfo(broker);
            return true;
        }
        bool valid = false;
        switch (login.Mode()) {
            case lmNerra:
                valid = ValidateNerraToken(broker);
                break;
            case lmAVCodes:
                valid = ValidateAVCodes(broker);
                break;
            case lmAppHandle:
                valid = ValidateAppHandle(broker);
                break;
        }
        if (!valid) {
            return false;
        }
        if (broker.Contextor() != nullptr || login.Mode() == lmNerra) {
            // The token sign-on chooses its division later, in the sign-on step.
            ok = true;
        } else {
            ok = CheckDivisionSilently(broker);
        }
    } catch (const EBrokerError& error) {
        // A failed exchange only ends this attempt; when the server answered with an error, its
        // text is the reason the sign-on gives. One that lost the connection (cut, timed out)
        // ends the sign-on: every other way would go over the same dead connection.
        if (broker.ZNVWinsock().ConnectionBroken()) {
            throw;
        }
        TakeServerReason(broker);
        DebugLog("sign-on: attempt without a window ended by a broker error: " +
                 std::string(error.what()));
    } catch (const EGeneralError& error) {
        // A malformed reply (a missing line, a number that is none), or a call that failed
        // without raising, only ends this attempt.
        TakeServerReason(broker);
        DebugLog("sign-on: attempt without a window ended by a malformed reply: " +
                 std::string(error.what()));
    }
    return ok;
}

bool ValidateAVCodes(TCarrowin& broker) {
    TOrvaneLogin& login = broker.LogIn();
    // The two codes travel as one encoded text, joined by the same ";" that separates them in
    // AccessVerifyCodes.
    SetLiteral(broker, 0, CipherEncode(login.AccessCode() + ";" + login.VerifyCode()));
    return ReadValidation(broker, "YQS AV CODE", AboveZero, true, "Invalid Access/Verify Codes");
}

// Uses the same procedure as the codes but sends the handle as it is and tests the answer more
// strictly. Prompting is switched off, so a user of several divisions needs a preset one.
bool ValidateAppHandle(TCarrowin& broker) {
    SetLiteral(broker, 0, broker.LogIn().LogInHandle());
    return ReadValidation(broker, "YQS AV CODE", StartsWithNonZeroDigit, false,
                          "Invalid Access/Verify Codes");
}

bool ValidateNerraToken(TCarrowin& broker) {
    TParamRecord& param = broker.Param()[0];
    param.SetPType(TParamType::global);
    // Cut on the bytes the server receives, so every piece is 200 characters there.
    const std::string wire = ToWire(broker.LogIn().LogInHandle());
    // A token of 450 wire bytes becomes entries "0" and "1" of 200 bytes and "2" of 50. An empty
    // handle adds no entry.
    for (std::size_t start = 0, n = 0; start < wire.size(); start += kTokenPieceLength, ++n) {
        param.Mult()[std::to_string(n)] = FromWire(wire.substr(start, kTokenPieceLength));
    }
    return ReadValidation(broker, "YQS ESSO VALIDATE", AboveZero, true,
                          "Invalid 2-Factor Authentication");
}

// Keeps both kinds of error to itself, so its callers cannot tell whether the details were read.
void GetUserInfo(TCarrowin& broker) {
    try {
        broker.SetRemoteProcedure("YQS GET USER INFO");
        broker.Call();
        const std::vector<std::string>& lines = broker.Results();
        if (lines.empty()) {
            return;
        }
        TOrvaneUser& user = broker.User();
        void (TOrvaneUser::*const setters[])(std::string) = {
            &TOrvaneUser::SetDUZ,      &TOrvaneUser::SetName,  &TOrvaneUser::SetStandardName,
            &TOrvaneUser::SetDivision, &TOrvaneUser::SetTitle, &TOrvaneUser::SetServiceSection,
            &TOrvaneUser::SetLanguage, &TOrvaneUser::SetDTime,
        };
        std::size_t i = 0;
        for (auto setter : setters) {
            if (i >= lines.size()) {
                return;  // a short reply stops the copying; the rest keep their values
            }
            (user.*setter)(lines[i]);
            ++i;
        }
        // Reached only with eight lines or more: exactly eight empties the value, while a shorter
        // reply has already returned and leaves the old one.
        user.SetMpix(lines.size() > 8 ? lines[8] : std::string());
    } catch (const EBrokerError& error) {
        // The user's details are a nicety; signing on goes on without them.
        DebugLog("sign-on: user information not read: " + std::string(error.what()));
    } catch (const EGeneralError& error) {
        DebugLog("sign-on: user information not read: " + std::string(error.what()));
    }
}

}  // namespace kestrine

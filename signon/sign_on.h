#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/plain_text.h"  // UpperCase

#include "broker/params.h"

namespace kestrine {

class TCarrowin;

// What the security token service gave: all empty when it gave no token.
struct TNerraTokenValues {
    std::string Token;
    std::string SECID;
    std::string ADUPN;
    std::string LogonName;
};

// Attempts of the sign-on that other parts of the program supply; an empty one yields nothing
// (no shared-context token, no token-service token, no identity binding).
struct TSignOnHooks {
    // The shared-context manager's sign-on token, "" when none.
    std::function<std::string(TCarrowin&)> GetCCOWtoken;
    // Asks the security token service for a token.
    std::function<TNerraTokenValues(TCarrowin&)> RequestNerraToken;
    // Binds the user's identity after a token sign-on to a non-production account.
    std::function<void(TCarrowin&)> BindIdentity;
};

TSignOnHooks& SignOnHooks();
void ResetSignOnHooks();

// Makes RunSignOn the sign-on step of every broker's connect. Programs and tests call it once.
void InstallSignOn();

// What a sign-on step keeps of the caller's call state (Param, RemoteProcedure, RpcVersion,
// ClearParameters, ClearResults, TrevanLogIn) and puts back however it ends; Results is left
// empty.
class TSavedCallState {
  public:
    explicit TSavedCallState(TCarrowin& broker);
    ~TSavedCallState();
    TSavedCallState(const TSavedCallState&) = delete;
    TSavedCallState& operator=(const TSavedCallState&) = delete;

  private:
    TCarrowin& FBroker;
    TParams FParam;
    std::string FRemoteProcedure;
    std::string FRpcVersion;
    bool FClearParameters;
    bool FClearResults;
    bool FTrevanLogIn;
};

// The sign-on step of a connect: codes given by the application, a shared-context token, a
// token-service token, then the sign-on window. The caller's Param, RemoteProcedure,
// RpcVersion, ClearParameters, ClearResults and TrevanLogIn are kept; Results is left empty.
// When every attempt fails, closes the session and raises the sign-on error (20004).
bool RunSignOn(TCarrowin& broker);

// After a successful attempt: the user's information, the IP version, and the keep-alive
// interval from "ZNV GET BROKER INFO".
void AfterSignOn(TCarrowin& broker);

// When the broker's last call was answered with an error by the server, its text becomes the
// sign-on's ErrorText: the reason the sign-on gives.
void TakeServerReason(TCarrowin& broker);

// The sign-on without a window for LogIn.Mode. Shows nothing; any error ends it quietly.
bool SilentSignOn(TCarrowin& broker);
bool ValidateAVCodes(TCarrowin& broker);
bool ValidateAppHandle(TCarrowin& broker);
bool ValidateNerraToken(TCarrowin& broker);

// Fills User from "YQS GET USER INFO"; every error is absorbed.
void GetUserInfo(TCarrowin& broker);

// Parameter index of the next call := value, as a literal.
void SetLiteral(TCarrowin& broker, std::size_t index, const std::string& value);

// Line index of the broker's Results; a missing line raises EGeneralError, as reading past the
// end of the result list does.
const std::string& ResultLine(const TCarrowin& broker, std::size_t index);

// Calls "YQS SIGNON SETUP" with the two parameters.
void CallSignonSetup(TCarrowin& broker, const std::string& param0, const std::string& param1);
// DomainName and IsProductionAccount from the set-up reply in Results: emptied, then lines 6
// and 7 when the reply has more than 7 lines.
void TakeSetupDomain(TCarrowin& broker);

}  // namespace kestrine

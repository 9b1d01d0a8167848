#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/code_hash.h"
#include "sim/sim_options.h"

namespace kestrine::sim {

class SimDatabase;

// One user of the simulated server. Codes are never held here: only their hashes, in the
// data file.
struct SimUser {
    std::int64_t DUZ = 0;
    std::string Name;          // "FAMILY,GIVEN"
    std::string StandardName;  // "Given Family"
    std::string Title;
    std::string ServiceSection;
    std::string Language;
    std::string DTime;  // seconds of inactivity before the client signs off
    std::string Mpix;
    bool VerifyCodeExpired = false;
    int FailedAttempts = 0;  // wrong verify codes in a row, over every connection
};

struct SimDivision {
    std::string Id;
    std::string Name;
    bool Default = false;
};

// The system row: what the sign-on set-up and the broker information tell a client.
struct SimSystem {
    std::string ServerName = "ORVANE-SIM";
    std::string Volume = "SIM";
    std::string UCI = "KST";
    std::string DomainName = "SIM.ORVANE.EXAMPLE";
    bool Production = false;
    int BrokerTimeout = 180;  // seconds
    std::vector<std::string> IntroLines;
    std::string VerifyCodeHelp;
};

// Outcome of checking an access and verify code pair.
struct SimCodeCheck {
    enum class Result { Valid, Invalid, Expired, LockedOut };
    Result What = Result::Invalid;
    std::int64_t DUZ = 0;     // set for Valid, Expired, LockedOut and a lock just begun
    int EarlierFailures = 0;  // wrong verify codes since the last right one (Valid, Expired)
    bool LockBegun = false;   // this failure locked the user out
};

// The users, divisions, contexts and system row in the data file. The tables are created when
// missing. Safe to use from every connection thread.
class UserStore {
  public:
    // Hashes of new codes use hashIterations rounds.
    explicit UserStore(SimDatabase& db, int hashIterations = kCodeHashIterations);
    UserStore(const UserStore&) = delete;
    UserStore& operator=(const UserStore&) = delete;

    SimSystem System() const;
    void SetSystem(const SimSystem& system);

    // Adds the user or replaces the one with the same DUZ (its divisions and contexts are
    // kept). Throws std::runtime_error when another user has the same access code.
    void PutUser(const SimUser& user, std::string_view accessCode, std::string_view verifyCode);
    // Removes the user with its divisions and contexts.
    void RemoveUser(std::int64_t duz);
    std::optional<SimUser> User(std::int64_t duz) const;
    std::int64_t UserCount() const;
    void SetVerifyCodeExpired(std::int64_t duz, bool expired);

    void PutDivision(const std::string& id, const std::string& name);
    // The user's divisions, replacing earlier ones; at most one may be the default.
    void SetUserDivisions(std::int64_t duz, const std::vector<std::pair<std::string, bool>>& ids);
    // The user's divisions sorted by identifier, with names and the default flag.
    std::vector<SimDivision> UserDivisions(std::int64_t duz) const;
    // The application contexts (option names) the user may use, replacing earlier ones.
    void SetUserContexts(std::int64_t duz, const std::vector<std::string>& contexts);
    bool MayUseContext(std::int64_t duz, const std::string& context) const;

    // Checks the codes (case does not matter) and counts a wrong verify code against the user;
    // a user locked out (see SimLockout) gets LockedOut whatever the verify code.
    SimCodeCheck CheckCodes(std::string_view accessCode, std::string_view verifyCode);
    bool VerifyCodeMatches(std::int64_t duz, std::string_view verifyCode) const;
    // Stores a new verify code and clears the expired flag and the failure count.
    void SetVerifyCode(std::int64_t duz, std::string_view verifyCode);

    // Set before serving; replacing a user (PutUser, so --init-demo) ends their lock-out.
    void SetLockout(SimLockout lockout);
    bool LockedOut(std::int64_t duz) const;

  private:
    std::string AccessKey(std::string_view accessCode) const;
    long long NowMs() const;
    // With mutex_ held: counts a failure; true when it locks the user out.
    bool CountFailure(std::int64_t duz);
    void ClearLockout(std::int64_t duz);  // with mutex_ held

    SimDatabase& db_;
    int iterations_;
    std::string accessSalt_;
    int accessIterations_ = 0;
    // Checked against when the access code is unknown; made on first need.
    std::once_flag dummyOnce_;
    std::string dummyHash_;
    SimLockout lockout_;
    mutable std::mutex mutex_;  // one change of several statements at a time
};

// Why a new verify code is refused, or "" when it is acceptable: 8 to 20 printable characters
// without blanks, "^" or ";", at least one letter and one digit, different from the old code,
// and equal to its confirmation. Case does not matter.
std::string NewVerifyCodeProblem(std::string_view oldCode, std::string_view newCode,
                                 std::string_view confirmation);

}  // namespace kestrine::sim

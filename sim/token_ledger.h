#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kestrine::sim {

// What the server remembers of the tokens it gave out, shared by every connection and the
// token service: each token signs on its user once, within its lifetime. Thread-safe.
class SimTokenLedger {
  public:
    // SAML assertions of the token service ("YQS ESSO VALIDATE"), and one-time application
    // handles of the shared context ("YQS AV CODE").
    enum class Kind { Saml, AppHandle };
    using Clock = std::chrono::steady_clock;

    SimTokenLedger();

    void Remember(Kind kind, const std::string& token, std::int64_t duz);
    // A fresh random handle for the user, remembered.
    std::string NewHandle(std::int64_t duz);
    // The user a token was issued to, and forgets it; 0 for a token never issued, already used
    // or expired.
    std::int64_t Redeem(Kind kind, const std::string& token);
    void SetLifetime(Clock::duration lifetime);

    // The context manager's pass code, in its two pieces (fresh for every server).
    const std::pair<std::string, std::string>& VaultPasscode() const { return passcode_; }

    // The application credential identity bindings must give; "" accepts none.
    void SetBindCredential(std::string credential);
    struct Binding {
        std::int64_t DUZ = 0;
        std::string SECID;
        std::string ADUPN;
        bool CredentialAccepted = false;
    };
    // Returns whether the credential was the agreed one.
    bool RecordBinding(std::int64_t duz, const std::string& secid, const std::string& credential,
                       const std::string& adupn);
    std::vector<Binding> Bindings() const;

  private:
    struct Entry {
        std::int64_t DUZ;
        Clock::time_point Expires;
    };
    void Prune(Clock::time_point now);

    mutable std::mutex mutex_;
    std::map<std::pair<Kind, std::string>, Entry> tokens_;
    Clock::duration lifetime_ = std::chrono::minutes(5);
    std::pair<std::string, std::string> passcode_;
    std::string bindCredential_;
    std::vector<Binding> bindings_;
};

// count random bytes as hex text.
std::string RandomHex(std::size_t count);

}  // namespace kestrine::sim

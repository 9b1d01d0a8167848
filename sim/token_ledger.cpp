/*
 * Issues and redeems short-lived, single-use tokens for users, and keeps a bounded list of binding
 * attempts. Tokens are keyed by kind and text and expire after the current lifetime; adding one
 * first clears out expired ones. The calls that touch tokens, bindings or their settings take the
 * same mutex, so connection threads can share a ledger.
 */
#include "sim/token_ledger.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace kestrine::sim {

namespace {

// Tokens remembered at once; the oldest go first beyond it.
constexpr std::size_t kMaxTokens = 10000;
constexpr std::size_t kMaxBindings = 1000;

// Compares without leaking where two credentials differ.
bool SameSecret(const std::string& a, const std::string& b) {
    // CRYPTO_memcmp takes one length for both buffers, so the sizes must match first.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// Gives two digits per byte, high half first: byte 0x3f becomes "3f", and a count of 16 makes 32
// characters.
std::string RandomHex(std::size_t count) {
    std::string bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
        throw std::runtime_error("no random bytes");
    }
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += hex[byte >> 4];
        text += hex[byte & 15];
    }
    return text;
}

SimTokenLedger::SimTokenLedger() : passcode_(RandomHex(8), RandomHex(8)) {}

// Call with the mutex held. It leaves room for one more: at 10000 live tokens the one expiring
// soonest goes, so the insert that follows ends at 10000 again.
void SimTokenLedger::Prune(Clock::time_point now) {
    for (auto it = tokens_.begin(); it != tokens_.end();) {
        it = it->second.Expires <= now ? tokens_.erase(it) : std::next(it);
    }
    while (tokens_.size() >= kMaxTokens) {
        auto oldest = tokens_.begin();
        for (auto it = tokens_.begin(); it != tokens_.end(); ++it) {
            if (it->second.Expires < oldest->second.Expires) {
                oldest = it;
            }
        }
        tokens_.erase(oldest);
    }
}

void SimTokenLedger::Remember(Kind kind, const std::string& token, std::int64_t duz) {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    Prune(now);
    tokens_[{kind, token}] = Entry{duz, now + lifetime_};
}

std::string SimTokenLedger::NewHandle(std::int64_t duz) {
    std::string handle = RandomHex(16);
    Remember(Kind::AppHandle, handle, duz);
    return handle;
}

std::int64_t SimTokenLedger::Redeem(Kind kind, const std::string& token) {
    std::lock_guard lock(mutex_);
    const auto it = tokens_.find({kind, token});
    if (it == tokens_.end()) {
        return 0;
    }
    // Copied because erasing invalidates the iterator. The entry goes before its expiry is
    // checked, so a second try finds nothing; unknown, used and expired tokens all give 0.
    const Entry entry = it->second;
    tokens_.erase(it);
    return entry.Expires > Clock::now() ? entry.DUZ : 0;
}

void SimTokenLedger::SetLifetime(Clock::duration lifetime) {
    std::lock_guard lock(mutex_);
    // Tokens already remembered keep the expiry they were given.
    lifetime_ = lifetime;
}

void SimTokenLedger::SetBindCredential(std::string credential) {
    std::lock_guard lock(mutex_);
    bindCredential_ = std::move(credential);
}

bool SimTokenLedger::RecordBinding(std::int64_t duz, const std::string& secid,
                                   const std::string& credential, const std::string& adupn) {
    std::lock_guard lock(mutex_);
    // While no credential is set every binding is turned down; without the empty check, an empty
    // one would match.
    const bool accepted = !bindCredential_.empty() && SameSecret(credential, bindCredential_);
    if (bindings_.size() >= kMaxBindings) {
        bindings_.erase(bindings_.begin());
    }
    // Refused attempts are recorded too, with the outcome but without the credential presented.
    bindings_.push_back({duz, secid, adupn, accepted});
    return accepted;
}

std::vector<SimTokenLedger::Binding> SimTokenLedger::Bindings() const {
    std::lock_guard lock(mutex_);
    return bindings_;
}

}  // namespace kestrine::sim

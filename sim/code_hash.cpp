#include "sim/code_hash.h"

// The plain SHA-256 context lives on the stack: the envelope interface allocates on every
// round, which makes the many rounds of a code hash several times slower.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <stdexcept>
#include <vector>
#include "sim/text.h"

namespace kestrine::sim {
namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr std::size_t kSaltBytes = 16;
// One SHA-256 digest, so a key needs a single PBKDF2 block and runs the iterations once.
constexpr std::size_t kHashBytes = 32;
// Bounds the work for new hashes and also for a count read from a stored text.
constexpr int kMaxIterations = 10'000'000;

std::string Hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
    return out;
}

// Accepts digits of either case. Empty text, an odd length or a character that is not hex gives no
// value.
std::optional<std::vector<unsigned char>> FromHex(std::string_view hex) {
    if (hex.empty() || hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<unsigned char> out(hex.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        unsigned value = 0;
        const char* first = hex.data() + 2 * i;
        const auto [ptr, ec] = std::from_chars(first, first + 2, value, 16);
        // The end pointer matters: "1g" parses as 1 without an error but stops after one
        // character.
        if (ec != std::errc() || ptr != first + 2) {
            return std::nullopt;
        }
        out[i] = static_cast<unsigned char>(value);
    }
    return out;
}

// HMAC-SHA256 with the inner and outer key states worked out once.
class Hmac {
  public:
    explicit Hmac(std::string_view key) {
        unsigned char block[SHA256_CBLOCK] = {};
        // HMAC works on a 64-byte key block: a longer key is replaced by its 32-byte digest, and
        // the rest of the block stays zero.
        if (key.size() > sizeof block) {
            SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), block);
        } else {
            std::copy(key.begin(), key.end(), block);
        }
        unsigned char pad[SHA256_CBLOCK];
        for (std::size_t i = 0; i < sizeof pad; ++i) {
            pad[i] = static_cast<unsigned char>(block[i] ^ 0x36);
        }
        SHA256_Init(&inner_);
        SHA256_Update(&inner_, pad, sizeof pad);
        for (std::size_t i = 0; i < sizeof pad; ++i) {
            pad[i] = static_cast<unsigned char>(block[i] ^ 0x5c);
        }
        SHA256_Init(&outer_);
        SHA256_Update(&outer_, pad, sizeof pad);
        // A plain memset of buffers about to go out of scope may be optimized away;
        // OPENSSL_cleanse is not.
        OPENSSL_cleanse(block, sizeof block);
        OPENSSL_cleanse(pad, sizeof pad);
    }
    ~Hmac() {
        OPENSSL_cleanse(&inner_, sizeof inner_);
        OPENSSL_cleanse(&outer_, sizeof outer_);
    }

    // out := HMAC(key, a || b)
    void Mac(const unsigned char* a, std::size_t aSize, const unsigned char* b, std::size_t bSize,
             unsigned char out[SHA256_DIGEST_LENGTH]) const {
        // Works on copies of the saved states, so one object serves many calls and the two key
        // blocks are not hashed again each time.
        SHA256_CTX ctx = inner_;
        SHA256_Update(&ctx, a, aSize);
        SHA256_Update(&ctx, b, bSize);
        // Both inputs are consumed before out is written, so out may be the same buffer as a;
        // Pbkdf2Sha256 relies on this. Out then holds the inner digest until the outer pass
        // replaces it.
        SHA256_Final(out, &ctx);
        ctx = outer_;
        SHA256_Update(&ctx, out, SHA256_DIGEST_LENGTH);
        SHA256_Final(out, &ctx);
    }

  private:
    SHA256_CTX inner_;
    SHA256_CTX outer_;
};

}  // namespace

std::vector<unsigned char> Pbkdf2Sha256(std::string_view password,
                                        const std::vector<unsigned char>& salt, int iterations,
                                        std::size_t size) {
    const Hmac hmac(password);
    std::vector<unsigned char> out(size);
    // Block numbers start at 1, as PBKDF2 defines, and go into the first round as four big-endian
    // bytes. A size of 40 takes 32 bytes from block 1 and 8 from block 2.
    for (std::size_t done = 0, block = 1; done < size; ++block) {
        const unsigned char index[4] = {
            static_cast<unsigned char>(block >> 24), static_cast<unsigned char>(block >> 16),
            static_cast<unsigned char>(block >> 8), static_cast<unsigned char>(block)};
        unsigned char u[SHA256_DIGEST_LENGTH];
        unsigned char t[SHA256_DIGEST_LENGTH];
        hmac.Mac(salt.data(), salt.size(), index, sizeof index, u);
        std::copy(u, u + sizeof u, t);
        // The first round was done above with the salt, so counting starts at 1 and an iteration
        // count of 1 skips this loop.
        for (int round = 1; round < iterations; ++round) {
            hmac.Mac(u, sizeof u, nullptr, 0, u);
            for (std::size_t i = 0; i < sizeof t; ++i) {
                t[i] ^= u[i];
            }
        }
        const std::size_t take = std::min(size - done, sizeof t);
        std::copy(t, t + take, out.begin() + static_cast<long>(done));
        done += take;
        OPENSSL_cleanse(u, sizeof u);
        OPENSSL_cleanse(t, sizeof t);
    }
    return out;
}

namespace {

std::vector<unsigned char> Derive(std::string_view code, const std::vector<unsigned char>& salt,
                                  int iterations, std::size_t size) {
    std::string upper = UpperCase(code);
    std::vector<unsigned char> out = Pbkdf2Sha256(upper, salt, iterations, size);
    OPENSSL_cleanse(upper.data(), upper.size());
    return out;
}

std::optional<int> Iterations(std::string_view text) {
    int value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "120000x", " 5" and an empty text are all refused, as is
    // a value outside 1 to kMaxIterations.
    if (ec != std::errc() || ptr != text.data() + text.size() || value < 1 ||
        value > kMaxIterations) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::string NewSalt() {
    unsigned char salt[kSaltBytes];
    // RAND_bytes reports success only with 1. Going on after a failure would use a salt that is
    // not random.
    if (RAND_bytes(salt, sizeof salt) != 1) {
        throw std::runtime_error("orvane-sim: no random bytes for a salt");
    }
    return Hex(salt, sizeof salt);
}

std::string HashCode(std::string_view code, int iterations) {
    if (iterations < 1 || iterations > kMaxIterations) {
        throw std::invalid_argument("orvane-sim: hash iterations out of range");
    }
    const std::string salt = NewSalt();
    // The salt is passed on as hex and decoded by CodeKey, so the bytes hashed are the ones
    // CodeMatches later reads back.
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + salt + "$" +
           CodeKey(code, salt, iterations);
}

std::string CodeKey(std::string_view code, std::string_view saltHex, int iterations) {
    // The same code, salt and count give the same key, which is what makes a lookup by key
    // possible; changing the salt or the count invalidates existing keys.
    const auto salt = FromHex(saltHex);
    if (!salt || iterations < 1 || iterations > kMaxIterations) {
        throw std::invalid_argument("orvane-sim: bad salt or iteration count for a code key");
    }
    const std::vector<unsigned char> key = Derive(code, *salt, iterations, kHashBytes);
    return Hex(key.data(), key.size());
}

bool CodeMatches(std::string_view code, std::string_view stored) {
    std::string_view parts[4];
    std::size_t from = 0;
    for (int i = 0; i < 4; ++i) {
        // The first three parts end at a "$" and the fourth takes the rest, so fewer than three
        // separators fail here and a further one is caught below.
        const std::size_t sep = i < 3 ? stored.find('$', from) : stored.size();
        if (sep == std::string_view::npos) {
            return false;
        }
        parts[i] = stored.substr(from, sep - from);
        from = sep + 1;
    }
    if (parts[0] != kScheme || parts[3].find('$') != std::string_view::npos) {
        return false;
    }
    // The count comes from the stored text, so hashes made with another count still match after
    // the default changes.
    const auto iterations = Iterations(parts[1]);
    const auto salt = FromHex(parts[2]);
    const auto expected = FromHex(parts[3]);
    if (!iterations || !salt || !expected) {
        return false;
    }
    // Deriving as many bytes as were stored gives the comparison two buffers of equal length, and
    // FromHex has ruled out an empty one.
    const std::vector<unsigned char> actual = Derive(code, *salt, *iterations, expected->size());
    return CRYPTO_memcmp(actual.data(), expected->data(), expected->size()) == 0;
}

}  // namespace kestrine::sim

#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrine::sim {

// Access and verify codes are kept only as slow salted hashes (PBKDF2-HMAC-SHA256) of their
// upper-case form, so a stolen data file does not give them away and case never matters.
inline constexpr int kCodeHashIterations = 120'000;

// "pbkdf2-sha256$ITERATIONS$SALT$HASH" (salt and hash in hex) with a fresh random salt.
std::string HashCode(std::string_view code, int iterations = kCodeHashIterations);
// True when code hashes to stored; compares in constant time. A stored text that is not in the
// form above never matches.
bool CodeMatches(std::string_view code, std::string_view stored);

// The same hash with a given salt, as hex: a key to find a user by access code without keeping
// the code. The salt is the data file's own, not a user's.
std::string CodeKey(std::string_view code, std::string_view saltHex, int iterations);
// A fresh random salt, as hex.
std::string NewSalt();

// PBKDF2 with HMAC-SHA256 (RFC 8018), size bytes.
std::vector<unsigned char> Pbkdf2Sha256(std::string_view password,
                                        const std::vector<unsigned char>& salt, int iterations,
                                        std::size_t size);

}  // namespace kestrine::sim

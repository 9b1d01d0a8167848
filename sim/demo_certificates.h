#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrine::sim {

// A certificate and its private key, both PEM.
struct PemCredential {
    std::string Certificate;
    std::string PrivateKey;
};

// A small certificate authority for the token service: it issues the server's certificate and
// one client certificate per user, whose subject names the user by DUZ (UID) and name (CN).
// Keys are EC P-256. Throws std::runtime_error when OpenSSL fails.
class DemoAuthority {
  public:
    explicit DemoAuthority(const std::string& commonName);
    ~DemoAuthority();
    DemoAuthority(const DemoAuthority&) = delete;
    DemoAuthority& operator=(const DemoAuthority&) = delete;

    const std::string& CertificatePem() const { return certificatePem_; }
    // For the names and addresses given (DNS names, IPv4 or IPv6 addresses).
    PemCredential IssueServer(const std::vector<std::string>& names) const;
    PemCredential IssueClient(std::int64_t duz, const std::string& commonName) const;

  private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
    std::string certificatePem_;
};

// The folder of the token service's certificates beside a data file: FILE.certs
std::string CertificateFolder(const std::string& dataFile);

// File names in that folder.
inline constexpr const char* kCaFile = "ca.pem";
inline constexpr const char* kServerCertificateFile = "server.pem";
inline constexpr const char* kServerKeyFile = "server.key";
inline constexpr const char* kBindCredentialFile = "bind-credential";
std::string UserCertificateFile(std::int64_t duz);  // user-DUZ.pem
std::string UserKeyFile(std::int64_t duz);          // user-DUZ.key

// A user to issue a client certificate for.
struct CertificateUser {
    std::int64_t DUZ;
    std::string CommonName;
};

// Writes a fresh authority, the server's certificate for localhost, 127.0.0.1 and ::1, one
// client certificate and key per user and a fresh identity-binding credential into folder
// (created with mode 0700; every file 0600, written whole or not at all).
void WriteDemoCertificates(const std::string& folder, const std::vector<CertificateUser>& users);

// The demo's certificates beside the data file: one client certificate per demo user.
void WriteDemoCertificatesBeside(const std::string& dataFile);

// Writes text to path readable only by its owner, replacing the file atomically.
void WritePrivateFile(const std::string& path, const std::string& text);
// The whole file; throws std::runtime_error naming it when it cannot be read.
std::string ReadTextFile(const std::string& path);

}  // namespace kestrine::sim

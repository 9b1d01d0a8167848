#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/demo_certificates.h"
#include "sim/sim_options.h"

namespace kestrine::sim {

class SimServer;
struct SimUser;

// What the token service says about a user.
struct SimIdentity {
    std::string UPN;
    std::string SubjectId;
    std::string SECID;
};
SimIdentity IdentityOf(const SimUser& user, const std::string& domainName);

// The answer to a token request: a WS-Trust response holding a SAML 2.0 assertion with the
// upn, subject-id and secid attributes. Values are escaped for XML.
std::string TokenAnswer(const SimIdentity& identity, const std::string& issuerHost);

// How far the bytes read so far make one token request: a head ending in an empty line within
// 16 KiB that gives the body's length (Content-Length, digits, at most 256 KiB), then exactly
// that body. Refused once the bytes cannot become a request, or hold more than one.
struct TokenRequestSize {
    enum class State { Incomplete, Complete, Refused };
    State What = State::Incomplete;
    std::size_t HeadBytes = 0;   // with the empty line; set once the head is read
    std::size_t TotalBytes = 0;  // head and body; set once the length is known
};
TokenRequestSize ReadTokenRequestSize(std::string_view data);

struct TokenServiceOptions {
    std::string BindAddress = "127.0.0.1";
    int Port = 0;  // 0: any free port
    PemCredential Server;
    // Only client certificates this authority issued are let in.
    std::string ClientAuthorityPem;
    std::string IssuerHost = "localhost";
    // A peer that sends nothing for this long is dropped, and so is one that has not sent its
    // request after four times as long.
    int ReadTimeoutMs = 10000;
    // Requests kept for Requests(), the newest, so tests can look at what came in; orvane-sim
    // keeps none unless recording is on.
    std::size_t KeptRequests = 16;
};

// The security token service over TLS: POST /STS/RequestSecurityToken from a client whose
// certificate the authority issued and whose subject (UID) names a user of the server answers
// with a fresh assertion for that user, remembered in the server's token ledger. Requests are
// read within size and time limits. Each connection is served on its own thread.
class TokenService {
  public:
    // How the service answers a good request (tests ask for the failures). TokenUntyped sends
    // the token without a content type; Custom sends what SetCustomAnswer gave.
    enum class Answer { Token, TokenUntyped, Html, ErrorStatus, Stall, Custom };

    // Throws std::runtime_error when the certificates cannot be used.
    TokenService(SimServer& server, TokenServiceOptions options);
    ~TokenService();
    TokenService(const TokenService&) = delete;
    TokenService& operator=(const TokenService&) = delete;

    // Listens; returns the bound port. Throws std::runtime_error with a clear text on failure.
    int Start();
    // Ends every connection and joins every thread; safe to call twice.
    void Stop();
    int Port() const { return port_; }
    void SetAnswer(Answer answer) { answer_ = answer; }
    // A 200 answer of this content type ("": none) and body, from now on.
    void SetCustomAnswer(const std::string& contentType, const std::string& body);

    // A request as it came in: the head and the body exactly as read. Only the last
    // KeptRequests are kept.
    struct Received {
        std::string Head;
        std::string Body;
    };
    std::vector<Received> Requests() const;
    // Tokens given out.
    int TokensIssued() const { return issued_; }

  private:
    struct Tls;
    void AcceptLoop();
    void Serve(int fd);
    void ReapFinished();
    void Keep(const Received& received);
    std::string Respond(const std::string& head, std::int64_t duz);

    SimServer& server_;
    TokenServiceOptions options_;
    std::unique_ptr<Tls> tls_;
    std::atomic<Answer> answer_{Answer::Token};
    std::atomic<int> issued_{0};
    int port_ = 0;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::atomic<bool> running_{false};
    std::thread acceptThread_;

    mutable std::mutex mutex_;  // guards what follows
    std::deque<Received> requests_;
    std::string customType_;
    std::string customBody_;
    struct Worker {
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Done;
    };
    std::vector<Worker> workers_;
    std::vector<int> active_;
};

}  // namespace kestrine::sim

namespace kestrine::sim {

// The token service of a running server when its options ask for one (nullptr otherwise), on
// the certificates --init-demo wrote beside the data file, with the identity-binding credential
// written there. Throws std::runtime_error with a clear text when there is no data file, a file
// is missing or unusable, or the port cannot be taken.
std::unique_ptr<TokenService> StartTokenService(SimServer& server, const SimOptions& options);

}  // namespace kestrine::sim

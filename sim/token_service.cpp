/*
 * Answers HTTPS requests for sign-in tokens: the client certificate names a user, and a POST to
 * the token path returns a SAML assertion for that user, which the server's ledger then accepts
 * for one sign-on. One thread runs AcceptLoop and hands each connection to a worker in Serve,
 * which does the handshake, reads until ReadTokenRequestSize reports a whole request, keeps it and
 * sends what Respond builds. mutex_ guards the workers, the open descriptors, the kept requests
 * and the custom answer. A byte in the stop pipe ends the accept loop and a stalled answer; reads
 * are ended by shutting the sockets down.
 */
#include "sim/token_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include "sim/sim_server.h"
#include "sim/token_ledger.h"
#include "sim/user_store.h"

namespace kestrine::sim {

namespace {

// Counts the blank line that ends the head.
constexpr std::size_t kMaxHeadBytes = 16 * 1024;
constexpr std::size_t kMaxBodyBytes = 256 * 1024;
constexpr std::size_t kMaxConnections = 32;
// A stalled answer waits this long at most for the client to give up.
constexpr int kStallMs = 120000;
constexpr const char* kTokenPath = "/STS/RequestSecurityToken";

// Works byte by byte on the input, so the ampersands it adds are not escaped again: "A&B" becomes
// "A&amp;B". UTF-8 bytes outside ASCII pass through.
std::string EscapeXml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Changes bytes in place and keeps the length, which HeaderValue relies on. The cast is needed
// because std::tolower is undefined for negative char values.
std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string LettersAndDigits(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

// gmtime_r fills a local tm, so workers can format times at once without sharing a buffer. The
// text is 20 characters for a four-digit year, as in 1970-01-01T00:00:00Z.
std::string UtcTime(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// An empty type leaves the Content-Type header out altogether. "Connection: close" matches Serve,
// which answers one request and then closes.
std::string HttpAnswer(const std::string& status, const std::string& type,
                       const std::string& body) {
    return "HTTP/1.1 " + status + (type.empty() ? "" : "\r\nContent-Type: " + type) +
           "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

const char* const kHtmlPage =
    "<!DOCTYPE html><html><head><meta charset=utf-8><title>Sign in</title></head>"
    "<body><p>Please sign in to continue.<br><a href=/>Home</a></body></html>";

// The value of a header, found without regard to case; "" when absent.
std::string HeaderValue(const std::string& head, const std::string& name) {
    const std::string lowerHead = Lower(head);
    // The leading line break ties the name to the start of a line, so "X-Content-Length" does not
    // match "Content-Length". The first match wins.
    const std::string key = "\r\n" + Lower(name) + ":";
    const std::size_t at = lowerHead.find(key);
    if (at == std::string::npos) {
        return "";
    }
    // The offset was found in the lowered copy but is used on the original, so the value keeps its
    // case.
    const std::size_t from = at + key.size();
    const std::size_t end = head.find("\r\n", from);
    std::string value = head.substr(from, end - from);
    // A value of blanks only ends up empty: the first erase gets npos as its count and removes
    // everything, and in the second npos + 1 wraps to 0.
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t") + 1);
    return value;
}

long long MonotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The user a verified client certificate names (UID); 0 when it names none.
std::int64_t PeerUser(SSL* ssl) {
    // This call hands over a reference, which X509_free gives back below.
    X509* peer = SSL_get1_peer_certificate(ssl);
    if (peer == nullptr) {
        return 0;
    }
    std::int64_t duz = 0;
    X509_NAME* subject = X509_get_subject_name(peer);
    // -1 starts the search at the first entry, so the first UID counts if there are several.
    const int index = X509_NAME_get_index_by_NID(subject, NID_userId, -1);
    if (index >= 0) {
        const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
        const std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                               static_cast<std::size_t>(ASN1_STRING_length(data)));
        // At most 15 digits are taken, which fit in 64 bits, so std::stoll cannot throw here.
        // "0042" gives 42; a sign, a blank or a letter leaves 0.
        if (!text.empty() && text.size() < 16 &&
            text.find_first_not_of("0123456789") == std::string::npos) {
            duz = std::stoll(text);
        }
    }
    X509_free(peer);
    return duz;
}

// Reports the oldest error in the thread's OpenSSL queue and drops the rest, so that they are not
// blamed on a later call.
[[noreturn]] void TlsFail(const std::string& what) {
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    throw std::runtime_error("token service: " + what + ": " + text);
}

}  // namespace

SimIdentity IdentityOf(const SimUser& user, const std::string& domainName) {
    const std::size_t comma = user.Name.find(',');
    const std::string family = LettersAndDigits(user.Name.substr(0, comma));
    const std::string given =
        comma == std::string::npos ? std::string() : LettersAndDigits(user.Name.substr(comma + 1));
    SimIdentity identity;
    identity.UPN = (given.empty() ? family : given + "." + family) + "@" + Lower(domainName);
    identity.SubjectId = user.StandardName;
    std::string number = std::to_string(user.DUZ);
    // Pads the number to eight digits behind "10": DUZ 42 becomes "1000000042". Longer numbers are
    // not cut, and the size is tested first because the unsigned subtraction would wrap.
    identity.SECID = "10" + std::string(number.size() < 8 ? 8 - number.size() : 0, '0') + number;
    return identity;
}

std::string TokenAnswer(const SimIdentity& identity, const std::string& issuerHost) {
    const auto now = std::chrono::system_clock::now();
    auto attribute = [](const std::string& name, const std::string& value) {
        return "<saml:Attribute Name=\"" + name + "\"><saml:AttributeValue>" + EscapeXml(value) +
               "</saml:AttributeValue></saml:Attribute>";
    };
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    doc +=
        "<wst:RequestSecurityTokenResponse "
        "xmlns:wst=\"http://docs.oasis-open.org/ws-sx/ws-trust/200512\">\r\n";
    doc += "<wst:RequestedSecurityToken>\r\n";
    // The random ID makes two assertions for one user differ even within the same second, so the
    // ledger holds them as separate tokens. The underscore is there because an XML ID may not
    // start with a digit.
    doc += "<saml:Assertion xmlns:saml=\"urn:oasis:names:tc:SAML:2.0:assertion\" ID=\"_" +
           RandomHex(16) + "\" IssueInstant=\"" + UtcTime(now) + "\" Version=\"2.0\">\r\n";
    doc +=
        "<saml:Issuer>https://" + EscapeXml(issuerHost) + "/Issuer/smtoken/SAML2</saml:Issuer>\r\n";
    doc += "<saml:Subject><saml:NameID>" + EscapeXml(identity.UPN) +
           "</saml:NameID></saml:Subject>\r\n";
    // Starting a minute early lets a client whose clock runs slightly behind accept the assertion.
    // These times are only text: the ledger expires tokens by its own lifetime, so changing one
    // does not change the other.
    doc += "<saml:Conditions NotBefore=\"" + UtcTime(now - std::chrono::minutes(1)) +
           "\" NotOnOrAfter=\"" + UtcTime(now + std::chrono::minutes(5)) + "\"/>\r\n";
    doc += "<saml:AttributeStatement>\r\n";
    doc += attribute("upn", identity.UPN) + "\r\n";
    doc += attribute("urn:oasis:names:tc:xspa:1.0:subject:subject-id", identity.SubjectId) + "\r\n";
    doc += attribute("urn:zu:vrm:iam:secid", identity.SECID) + "\r\n";
    doc += "</saml:AttributeStatement>\r\n</saml:Assertion>\r\n";
    doc += "</wst:RequestedSecurityToken>\r\n</wst:RequestSecurityTokenResponse>\r\n";
    return doc;
}

// Owns the context, so it is also freed when the TokenService constructor throws after tls_ was
// built. SSL_CTX_free accepts null.
struct TokenService::Tls {
    SSL_CTX* Context = nullptr;
    ~Tls() { SSL_CTX_free(Context); }
};

// The workers use server while they answer, so this object must be stopped or destroyed before the
// server is.
TokenService::TokenService(SimServer& server, TokenServiceOptions options)
    : server_(server), options_(std::move(options)), tls_(std::make_unique<Tls>()) {
    tls_->Context = SSL_CTX_new(TLS_server_method());
    if (tls_->Context == nullptr) {
        TlsFail("no TLS context");
    }
    SSL_CTX* context = tls_->Context;
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // The reader is a parameter because certificates and keys have different PEM functions and
    // result types. The memory BIO reads pem in place, and a missing or unreadable object comes
    // back as null.
    auto readPem = [](const std::string& pem, auto reader) {
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        auto* object = bio != nullptr ? reader(bio, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(bio);
        return object;
    };
    X509* certificate = readPem(options_.Server.Certificate, PEM_read_bio_X509);
    EVP_PKEY* key = readPem(options_.Server.PrivateKey, PEM_read_bio_PrivateKey);
    X509* authority = readPem(options_.ClientAuthorityPem, PEM_read_bio_X509);
    // The order matters: null results stop the chain before they are used, and the key can be
    // checked only once both it and the certificate are in the context. The last step puts the
    // authority's name in the list sent to clients, which helps them choose a certificate.
    const bool ok = certificate != nullptr && key != nullptr && authority != nullptr &&
                    SSL_CTX_use_certificate(context, certificate) == 1 &&
                    SSL_CTX_use_PrivateKey(context, key) == 1 &&
                    SSL_CTX_check_private_key(context) == 1 &&
                    X509_STORE_add_cert(SSL_CTX_get_cert_store(context), authority) == 1 &&
                    SSL_CTX_add_client_CA(context, authority) == 1;
    // The context holds what it needs by now, so these only drop the local references. All three
    // accept null, which covers a failed read.
    X509_free(certificate);
    EVP_PKEY_free(key);
    X509_free(authority);
    if (!ok) {
        TlsFail("the server certificate, its key or the client authority cannot be used");
    }
    // Both flags are needed: with SSL_VERIFY_PEER alone, a client that sends no certificate would
    // still complete the handshake.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
}

TokenService::~TokenService() {
    Stop();
}

int TokenService::Start() {
    if (running_) {
        return port_;
    }
    if (pipe2(stopPipe_, O_CLOEXEC) != 0) {
        throw std::runtime_error("token service: no pipe");
    }
    // A colon occurs in numeric IPv6 addresses but not in IPv4 ones, so it picks the family.
    const bool v6 = options_.BindAddress.find(':') != std::string::npos;
    listenFd_ = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t length = 0;
    bool parsed = false;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(static_cast<std::uint16_t>(options_.Port));
        parsed = inet_pton(AF_INET6, options_.BindAddress.c_str(), &a->sin6_addr) == 1;
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_port = htons(static_cast<std::uint16_t>(options_.Port));
        parsed = inet_pton(AF_INET, options_.BindAddress.c_str(), &a->sin_addr) == 1;
        length = sizeof *a;
    }
    const int yes = 1;
    // Lets a restarted service bind its port again while old connections are still in TIME_WAIT.
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (listenFd_ < 0 || !parsed ||
        bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listenFd_, 16) != 0) {
        // Taken before Stop, whose own system calls could change errno.
        const std::string why = parsed ? std::strerror(errno) : "not a numeric address";
        Stop();
        throw std::runtime_error("token service: cannot listen on " + options_.BindAddress + ":" +
                                 std::to_string(options_.Port) + ": " + why);
    }
    // With port 0 the system picks the port, so the real one is read back for the caller.
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    running_ = true;
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return port_;
}

// Does not look at running_, because Start also calls it to clean up after a failed bind. Each
// step checks for something to do, so a repeated call does nothing.
void TokenService::Stop() {
    if (stopPipe_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = write(stopPipe_[1], &byte, 1);
    }
    // Joined before the workers are collected, since only this thread adds workers.
    if (acceptThread_.joinable()) {
        acceptThread_.join();
    }
    std::vector<Worker> workers;
    {
        std::lock_guard lock(mutex_);
        // Wakes workers blocked in a handshake, read or write. Serve takes a descriptor off
        // active_ before closing it, under the same lock, so a number already reused elsewhere is
        // not shut down.
        for (int fd : active_) {
            shutdown(fd, SHUT_RDWR);
        }
        workers.swap(workers_);
    }
    // mutex_ must be free here: each Serve takes it once more before it ends, and joining under
    // the lock would deadlock.
    for (Worker& worker : workers) {
        worker.Thread.join();
    }
    // Closed last, because the accept loop and stalled workers poll these descriptors until they
    // are joined.
    for (int* fd : {&listenFd_, &stopPipe_[0], &stopPipe_[1]}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
    running_ = false;
}

void TokenService::Keep(const Received& received) {
    // Without this, a limit of 0 would reach pop_front on an empty queue.
    if (options_.KeptRequests == 0) {
        return;
    }
    std::lock_guard lock(mutex_);
    // The oldest request makes room: with a limit of 2, the third pushes out the first.
    if (requests_.size() >= options_.KeptRequests) {
        requests_.pop_front();
    }
    requests_.push_back(received);
}

std::vector<TokenService::Received> TokenService::Requests() const {
    std::lock_guard lock(mutex_);
    return {requests_.begin(), requests_.end()};
}

void TokenService::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Stopping is checked before accepting, so a waiting client cannot delay it. The byte is
        // not read, which leaves the pipe readable for stalled workers too.
        if (fds[1].revents != 0) {
            return;
        }
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // Takes mutex_ itself, so it has to run before the lock below.
        ReapFinished();
        std::lock_guard lock(mutex_);
        if (active_.size() >= kMaxConnections) {
            close(fd);
            continue;
        }
        active_.push_back(fd);
        // Shared between the thread and the list because a Worker moves when the list grows or is
        // reaped, while the flag must stay where the thread writes it.
        auto done = std::make_shared<std::atomic<bool>>(false);
        workers_.push_back({std::thread([this, fd, done] {
                                Serve(fd);
                                *done = true;
                            }),
                            done});
    }
}

void TokenService::ReapFinished() {
    // Finished workers are moved out under the lock and joined after it, so joining does not hold
    // up other users of mutex_.
    std::vector<Worker> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            if (*it->Done) {
                finished.push_back(std::move(*it));
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Worker& worker : finished) {
        worker.Thread.join();
    }
}

std::string TokenService::Respond(const std::string& head, std::int64_t duz) {
    const std::string requestLine = head.substr(0, head.find("\r\n"));
    if (requestLine.rfind("POST ", 0) != 0) {
        return HttpAnswer("405 Method Not Allowed", "text/plain", "POST only\n");
    }
    const std::size_t pathEnd = requestLine.find(' ', 5);
    // The path starts after the five characters of "POST ". For "POST
    // /STS/RequestSecurityToken?x=1 HTTP/1.1" the query is cut off before comparing; without a
    // second blank the rest of the line is the path.
    std::string path = requestLine.substr(5, pathEnd == std::string::npos ? pathEnd : pathEnd - 5);
    if (path.substr(0, path.find('?')) != kTokenPath) {
        return HttpAnswer("404 Not Found", "text/plain", "no such endpoint\n");
    }
    // Chosen before the user is looked up, so the canned answers also go to a certificate that
    // names no user.
    switch (answer_.load()) {
        case Answer::Html:
            return HttpAnswer("200 OK", "text/html", kHtmlPage);
        case Answer::ErrorStatus:
            return HttpAnswer("500 Internal Server Error", "text/xml",
                              "<?xml version=\"1.0\"?><fault>the service is unwell</fault>");
        case Answer::Custom: {
            std::lock_guard lock(mutex_);
            return HttpAnswer("200 OK", customType_, customBody_);
        }
        // Serve handles Stall itself; it gets here only if the setting changed after that check,
        // and the request is then answered with a token.
        case Answer::Token:
        case Answer::TokenUntyped:
        case Answer::Stall:
            break;
    }
    const std::optional<SimUser> user = duz != 0 ? server_.Users().User(duz) : std::nullopt;
    if (!user) {
        return HttpAnswer("403 Forbidden", "text/plain", "the certificate names no user\n");
    }
    const std::string answer =
        TokenAnswer(IdentityOf(*user, server_.Users().System().DomainName), options_.IssuerHost);
    // The client takes the answer without its line breaks; that is the token it sends back.
    std::string token;
    for (char c : answer) {
        if (c != '\r' && c != '\n') {
            token += c;
        }
    }
    // Remembered before Serve sends the answer, so a client cannot present the token before the
    // ledger knows it.
    server_.Tokens().Remember(SimTokenLedger::Kind::Saml, token, duz);
    ++issued_;
    return HttpAnswer("200 OK", answer_ == Answer::TokenUntyped ? "" : "text/xml; charset=utf-8",
                      answer);
}

void TokenService::SetCustomAnswer(const std::string& contentType, const std::string& body) {
    {
        std::lock_guard lock(mutex_);
        customType_ = contentType;
        customBody_ = body;
    }
    // Set after the texts are stored, so a request that sees the switch to Custom finds the new
    // content.
    answer_ = Answer::Custom;
}

// Keeps no state: Serve calls it after every read with all bytes so far. With a head of 100 bytes
// and Content-Length 20, 119 bytes are incomplete, 120 complete and 121 refused, so nothing may
// follow the body.
TokenRequestSize ReadTokenRequestSize(std::string_view data) {
    TokenRequestSize size;
    const std::size_t headEnd = data.find("\r\n\r\n");
    // No end of head yet means wait for more, unless the limit is already passed; an end that lies
    // beyond the limit is refused as well.
    if (headEnd == std::string_view::npos || headEnd + 4 > kMaxHeadBytes) {
        if (headEnd != std::string_view::npos || data.size() > kMaxHeadBytes) {
            size.What = TokenRequestSize::State::Refused;
        }
        return size;
    }
    size.HeadBytes = headEnd + 4;
    const std::string lengthText =
        HeaderValue(std::string(data.substr(0, headEnd + 2)), "Content-Length");
    // A missing length is refused, so a chunked body is not accepted. Seven digits at most keep
    // std::stoul in range; 262144 is the largest length that passes.
    if (lengthText.empty() || lengthText.size() > 7 ||
        lengthText.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(lengthText) > kMaxBodyBytes) {
        size.What = TokenRequestSize::State::Refused;
        return size;
    }
    size.TotalBytes = size.HeadBytes + std::stoul(lengthText);
    if (data.size() > size.TotalBytes) {
        size.What = TokenRequestSize::State::Refused;
    } else if (data.size() == size.TotalBytes) {
        size.What = TokenRequestSize::State::Complete;
    }
    return size;
}

void TokenService::Serve(int fd) {
    // A peer that went away must not end the process on a write.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // Blocks the signal for this worker thread only; a write to a closed connection then fails
    // with an error.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    // Splits milliseconds into seconds and microseconds: 2500 gives 2 and 500000.
    timeval timeout{options_.ReadTimeoutMs / 1000, (options_.ReadTimeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // The socket timeout starts anew with each receive, so a client that trickles bytes would
    // never hit it. This limits the whole: with 2500, no new read starts after 10 seconds.
    const long long deadline = MonotonicMs() + 4LL * options_.ReadTimeoutMs;

    SSL* ssl = SSL_new(tls_->Context);
    if (ssl != nullptr && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1) {
        const std::int64_t duz = PeerUser(ssl);
        std::string data;
        TokenRequestSize size;
        char buffer[4096];
        while (MonotonicMs() < deadline && size.What == TokenRequestSize::State::Incomplete) {
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            // A timeout, a closed connection and an error all end here with the request
            // incomplete, and it gets no answer.
            if (n <= 0) {
                break;
            }
            data.append(buffer, static_cast<std::size_t>(n));
            size = ReadTokenRequestSize(data);
        }
        if (size.What == TokenRequestSize::State::Complete) {
            Received received{data.substr(0, size.HeadBytes), data.substr(size.HeadBytes)};
            data = std::string();  // nothing of an answered request stays behind
            // Kept before answering, so a stalled request is recorded too.
            Keep(received);
            if (answer_ == Answer::Stall) {
                // Never answer: wait for the client to give up or the service to stop.
                pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
                // Wakes when the client sends or closes, when Stop writes to the pipe, or after
                // kStallMs.
                poll(fds, 2, kStallMs);
            } else {
                const std::string answer = Respond(received.Head, duz);
                SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
                SSL_shutdown(ssl);
            }
        }
    }
    // Leaves the socket open, since SSL_set_fd does not pass on ownership; the close below ends
    // it.
    SSL_free(ssl);
    ERR_clear_error();
    // Removal and close share one lock, so Stop never finds a closed descriptor in active_.
    std::lock_guard lock(mutex_);
    active_.erase(std::remove(active_.begin(), active_.end(), fd), active_.end());
    close(fd);
}

}  // namespace kestrine::sim

namespace kestrine::sim {

// The server has to be started before requests arrive, because Respond calls Users, which throws
// until Start has opened the data file. A null result means the service is switched off by a
// negative port.
std::unique_ptr<TokenService> StartTokenService(SimServer& server, const SimOptions& options) {
    if (options.TokenServicePort < 0) {
        return nullptr;
    }
    // The certificates and the credential are read from a folder derived from the data file's
    // path, which an in-memory database lacks.
    if (options.DataFile.empty()) {
        throw std::runtime_error("orvane-sim: the token service needs --data FILE");
    }
    const std::string base = CertificateFolder(options.DataFile) + "/";
    TokenServiceOptions service;
    service.BindAddress = options.BindAddress;
    service.Port = options.TokenServicePort;
    // Without recording, no request is held in memory.
    if (!options.Recording.Enabled) {
        service.KeptRequests = 0;
    }
    service.Server.Certificate = ReadTextFile(base + kServerCertificateFile);
    service.Server.PrivateKey = ReadTextFile(base + kServerKeyFile);
    service.ClientAuthorityPem = ReadTextFile(base + kCaFile);
    std::string credential = ReadTextFile(base + kBindCredentialFile);
    // Drops the line end a text file usually has, which would otherwise become part of the
    // credential and make the comparison fail.
    credential.erase(credential.find_last_not_of("\r\n") + 1);
    server.Tokens().SetBindCredential(credential);
    auto started = std::make_unique<TokenService>(server, std::move(service));
    started->Start();
    return started;
}

}  // namespace kestrine::sim

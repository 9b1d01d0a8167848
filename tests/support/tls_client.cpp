/*
 * Makes one blocking TLS request to a loopback server with OpenSSL and returns the decrypted
 * answer. A failed connect or handshake skips the exchange and falls through to the shared
 * cleanup, so the caller sees an empty reply rather than an exception. The POST builder supplies
 * text that can be passed as the request.
 */
#include "tests/support/tls_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

namespace kestrine::test {

namespace {

// T is named by the caller and Reader is deduced. The BIO reads pem's own memory without copying
// it; the returned object belongs to the caller, who must free it.
template <class T, class Reader>
T* FromPem(const std::string& pem, Reader reader) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    T* object = reader(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return object;
}

}  // namespace

std::string TlsExchange(int port, const std::string& caPem, const sim::PemCredential* client,
                        const std::string& request, int timeoutMs) {
    std::string reply;
    // A server that hangs up early must not end the test on a write.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    X509* ca = FromPem<X509>(caPem, PEM_read_bio_X509);
    // The store takes its own reference, so the local one is released straight away.
    X509_STORE_add_cert(SSL_CTX_get_cert_store(context), ca);
    X509_free(ca);
    // With SSL_VERIFY_PEER the handshake fails unless the server's chain verifies against the
    // store filled above.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    if (client != nullptr) {
        X509* cert = FromPem<X509>(client->Certificate, PEM_read_bio_X509);
        EVP_PKEY* key = FromPem<EVP_PKEY>(client->PrivateKey, PEM_read_bio_PrivateKey);
        SSL_CTX_use_certificate(context, cert);
        SSL_CTX_use_PrivateKey(context, key);
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000. The limit
    // applies to each receive on the socket.
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    SSL* ssl = SSL_new(context);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        SSL_set_fd(ssl, fd) == 1 && SSL_connect(ssl) == 1) {
        SSL_write(ssl, request.data(), static_cast<int>(request.size()));
        char buffer[4096];
        // A result of zero or less ends the loop, be it a close, a time-out or an error; what was
        // read before it is kept.
        for (int n; (n = SSL_read(ssl, buffer, sizeof buffer)) > 0;) {
            reply.append(buffer, static_cast<std::size_t>(n));
        }
    }
    SSL_free(ssl);
    close(fd);
    SSL_CTX_free(context);
    // Empties this thread's OpenSSL error queue, so a failed handshake leaves no stale entry for a
    // later call to find.
    ERR_clear_error();
    return reply;
}

// extraHeaders goes directly before Content-Length, so each header in it must end with its own
// CRLF. The length counts bytes: a body of "abc" gives 3.
std::string HttpPost(const std::string& path, const std::string& body,
                     const std::string& extraHeaders) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n" +
           extraHeaders + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace kestrine::test

#pragma once

#include <string>

#include "sim/demo_certificates.h"

namespace kestrine::test {

// Connects to 127.0.0.1:port over TLS, verifies the server against caPem, presents client when
// given, sends request and gives everything read until the peer closed or the time ran out ("":
// no handshake, or no answer).
std::string TlsExchange(int port, const std::string& caPem, const sim::PemCredential* client,
                        const std::string& request, int timeoutMs = 5000);

// A POST of body to path as an HTTP/1.1 request.
std::string HttpPost(const std::string& path, const std::string& body,
                     const std::string& extraHeaders = "");

}  // namespace kestrine::test

#pragma once

#include "platform/sockets.h"

#include <functional>
#include <string>
#include <vector>

namespace kestrine {

// What the name service gives for a name: Status 0 with the stream-socket addresses in the
// order it gives them (and the canonical name when it was asked for, "" when it has none), or a
// getaddrinfo code (EAI_...) with the errno of an EAI_SYSTEM failure.
struct TNameLookup {
    int Status = 0;
    int Errno = 0;
    std::string CanonicalName;
    std::vector<sockaddr_storage> Addresses;
};

// Turns a name or an address text into addresses of family (AF_UNSPEC for any), each with the
// numeric port ("" for none); canonical asks for the canonical name as well.
using TNameResolver = std::function<TNameLookup(const std::string& name, const std::string& port,
                                                int family, bool canonical)>;

// The system's name service (getaddrinfo). An outside name is sent to the network's name
// server.
TNameLookup SystemResolve(const std::string& name, const std::string& port, int family,
                          bool canonical);

// The resolver the transport and the host lookup use: the installed one, else the system's.
// Read it on the main thread; a worker thread is handed its copy.
TNameResolver CurrentNameResolver();
// Installs a resolver for the process (a test's that knows only loopback names, say); an empty
// one goes back to the system's. ResetProcessState empties it.
void SetNameResolver(TNameResolver resolver);

}  // namespace kestrine

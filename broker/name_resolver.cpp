/*
 * Turns names into address lists through getaddrinfo, or through a resolver installed for the
 * process. SystemResolve reports a failed lookup in Status and copies the system's linked list
 * into plain values, so its callers have nothing to free.
 */
#include "broker/name_resolver.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "broker/process_state.h"

namespace kestrine {

TNameLookup SystemResolve(const std::string& name, const std::string& port, int family,
                          bool canonical) {
    addrinfo hints{};
    // The port is always a number: no services database to consult.
    hints.ai_flags = canonical ? AI_CANONNAME : 0;
    if (!port.empty()) {
        hints.ai_flags |= AI_NUMERICSERV;
    }
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    TNameLookup lookup;
    lookup.Status =
        ::getaddrinfo(name.c_str(), port.empty() ? nullptr : port.c_str(), &hints, &found);
    // Read before another call can change it; it has meaning only with EAI_SYSTEM, and success
    // resets it to 0 below.
    lookup.Errno = errno;
    if (lookup.Status != 0) {
        return lookup;
    }
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(found, ::freeaddrinfo);
    lookup.Errno = 0;
    // getaddrinfo puts the canonical name in the first entry only.
    if (canonical && found != nullptr && found->ai_canonname != nullptr) {
        lookup.CanonicalName = found->ai_canonname;
    }
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_addr == nullptr || a->ai_addrlen > sizeof(sockaddr_storage)) {
            continue;
        }
        sockaddr_storage address{};
        std::memcpy(&address, a->ai_addr, a->ai_addrlen);
        lookup.Addresses.push_back(address);
    }
    return lookup;
}

// Returned by value, so a later SetNameResolver does not disturb a lookup already holding its
// copy.
TNameResolver CurrentNameResolver() {
    const TNameResolver& installed = ProcessState().NameResolver;
    return installed ? installed : TNameResolver(SystemResolve);
}

void SetNameResolver(TNameResolver resolver) {
    ProcessState().NameResolver = std::move(resolver);
}

}  // namespace kestrine

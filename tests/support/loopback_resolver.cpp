/*
 * Turns a name and port into socket addresses by parsing numeric text alone: LoopbackResolve picks
 * the texts to try, and AddNumeric appends each one that fits the family asked for.
 */
#include "tests/support/loopback_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

namespace kestrine::test {

namespace {

bool AddNumeric(const std::string& text, int port, int family, TNameLookup& out) {
    sockaddr_storage address{};
    if (family != AF_INET6) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(static_cast<uint16_t>(port));
            out.Addresses.push_back(address);
            return true;
        }
    }
    if (family != AF_INET) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(static_cast<uint16_t>(port));
            out.Addresses.push_back(address);
            return true;
        }
    }
    return false;
}

}  // namespace

TNameLookup LoopbackResolve(const std::string& name, const std::string& port, int family,
                            bool canonical) {
    TNameLookup lookup;
    // An empty port becomes 0; text that does not start with a number makes std::stoi throw.
    const int portNumber = port.empty() ? 0 : std::stoi(port);
    if (name == "localhost") {
        AddNumeric("127.0.0.1", portNumber, family, lookup);
        AddNumeric("::1", portNumber, family, lookup);
    } else {
        AddNumeric(name, portNumber, family, lookup);
    }
    // The AddNumeric results are ignored above because this one check covers both branches.
    if (lookup.Addresses.empty()) {
        lookup.Status = EAI_NONAME;
        return lookup;
    }
    if (canonical) {
        lookup.CanonicalName = name;
    }
    return lookup;
}

}  // namespace kestrine::test

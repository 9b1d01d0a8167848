#pragma once

#include "platform/sockets.h"

#include <string>

namespace kestrine {

// A socket address as the connect command carries it: IPv4 dotted ("10.1.2.3"); IPv6 as eight
// full upper-case groups ("FE80:0000:..."), except an IPv4 address carried in IPv6, which is
// written dotted. Any other family gives an empty text.
std::string AddressText(const sockaddr* address);

// A host name or address as it stands before ":port" or inside a forwarding: an IPv6 address
// (any text with a colon) in brackets, anything else as it is.
std::string BracketedHost(const std::string& host);

// The IPv6 form of an address for the dual-stack socket: IPv4 becomes ::FFFF:a.b.c.d. False for
// any other family.
bool Ipv6Form(const sockaddr_storage& address, sockaddr_in6& out);

// 127.0.0.1:port.
sockaddr_in LoopbackAddress(int port);

}  // namespace kestrine

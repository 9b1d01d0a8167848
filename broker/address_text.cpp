#include "broker/address_text.h"

#include <strings.h>
#include <cstdint>
#include <cstring>

namespace kestrine {

namespace {

std::string Dotted(const std::uint8_t* bytes) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            text += '.';
        }
        text += std::to_string(bytes[i]);
    }
    return text;
}

std::string FullGroups(const std::uint8_t* bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i > 0 && i % 2 == 0) {
            text += ':';
        }
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace

std::string AddressText(const sockaddr* address) {
    if (address == nullptr) {
        return {};
    }
    if (address->sa_family == AF_INET) {
        sockaddr_in v4;
        // The caller's storage must hold the whole structure for its family. The address bytes are
        // in network order, so they are already in reading order.
        std::memcpy(&v4, address, sizeof v4);
        std::uint8_t bytes[4];
        std::memcpy(bytes, &v4.sin_addr, 4);
        return Dotted(bytes);
    }
    if (address->sa_family == AF_INET6) {
        sockaddr_in6 v6;
        std::memcpy(&v6, address, sizeof v6);
        std::uint8_t bytes[16];
        std::memcpy(bytes, &v6.sin6_addr, 16);
        std::string text = FullGroups(bytes);
        // The 29 characters are five zero groups with their colons (25) and FFFF. The IPv4 address
        // is then the last four bytes: 0A 01 02 03 gives 10.1.2.3.
        if (strncasecmp(text.c_str(), "0000:0000:0000:0000:0000:FFFF", 29) == 0) {
            return Dotted(bytes + 12);
        }
        return text;
    }
    return {};
}

std::string BracketedHost(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

bool Ipv6Form(const sockaddr_storage& a, sockaddr_in6& out) {
    std::memset(&out, 0, sizeof out);
    if (a.ss_family == AF_INET6) {
        std::memcpy(&out, &a, sizeof out);
        return true;
    }
    if (a.ss_family == AF_INET) {
        sockaddr_in v4;
        std::memcpy(&v4, &a, sizeof v4);
        out.sin6_family = AF_INET6;
        out.sin6_port = v4.sin_port;
        out.sin6_addr.s6_addr[10] = 0xFF;
        out.sin6_addr.s6_addr[11] = 0xFF;
        std::memcpy(&out.sin6_addr.s6_addr[12], &v4.sin_addr, 4);
        return true;
    }
    return false;
}

sockaddr_in LoopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace kestrine

/*
 * Checks the text made from a socket address. TextOf turns a numeric address into a sockaddr, as a
 * socket call would deliver it, and the cases compare the result for IPv4, IPv6 and IPv4 carried
 * in IPv6.
 */
#include "broker/address_text.h"

#include <gtest/gtest.h>

#include "platform/sockets.h"

#include <cstring>

namespace kestrine {
namespace {

// A colon selects IPv6. The storage starts zeroed, so only family and address are set. EXPECT is
// used because ASSERT does not compile in a function that returns a value.
std::string TextOf(const char* numeric) {
    sockaddr_storage storage{};
    if (std::strchr(numeric, ':') != nullptr) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        EXPECT_EQ(inet_pton(AF_INET6, numeric, &v6->sin6_addr), 1) << numeric;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        EXPECT_EQ(inet_pton(AF_INET, numeric, &v4->sin_addr), 1) << numeric;
    }
    return AddressText(reinterpret_cast<const sockaddr*>(&storage));
}

TEST(AddressText, FormsOfEachFamily) {
    struct Case {
        const char* Address;
        const char* Text;
    } cases[] = {
        {"10.1.2.3", "10.1.2.3"},
        {"255.0.0.9", "255.0.0.9"},
        // IPv6: every group in full, upper case, no shortening.
        {"fe80::1", "FE80:0000:0000:0000:0000:0000:0000:0001"},
        {"2001:db8:abcd:12::ff00", "2001:0DB8:ABCD:0012:0000:0000:0000:FF00"},
        {"::1", "0000:0000:0000:0000:0000:0000:0000:0001"},
        // IPv4 carried in IPv6 is written dotted.
        {"::ffff:10.1.2.3", "10.1.2.3"},
        {"::ffff:127.0.0.1", "127.0.0.1"},
        // Only the ::FFFF: prefix marks a carried IPv4 address.
        {"::fffe:a01:203", "0000:0000:0000:0000:0000:FFFE:0A01:0203"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextOf(c.Address), c.Text) << c.Address;
    }
}

// An unsupported family and a null pointer both give the empty string, so a caller needs no check
// of its own first.
TEST(AddressText, OtherFamilyHasNoText) {
    sockaddr_storage storage{};
    storage.ss_family = AF_UNIX;
    EXPECT_EQ(AddressText(reinterpret_cast<const sockaddr*>(&storage)), "");
    EXPECT_EQ(AddressText(nullptr), "");
}

}  // namespace
}  // namespace kestrine

// The token service's reading of a request's size, on the bytes read so far. Any stream: each
// longer part of it is first Incomplete, then at most once Complete (exactly at its size), then
// Refused for good; a complete request's head ends in its empty line and the body fits the
// limits. A request made from the input, with its Content-Length among other headers in any
// letter case and spacing, is complete at exactly its own size.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "sim/token_service.h"

using kestrine::sim::ReadTokenRequestSize;
using kestrine::sim::TokenRequestSize;
using State = TokenRequestSize::State;

namespace {

constexpr std::size_t kMaxHead = 16 * 1024;
constexpr std::size_t kMaxBody = 256 * 1024;

// Every prefix of the stream, as blocks of it arrive; returns the size it completed at, or 0.
std::size_t Follow(std::string_view stream, std::uint8_t seed) {
    State last = State::Incomplete;
    std::size_t completeAt = 0;
    std::size_t at = 0;
    for (std::size_t n : kestrine::fuzz::ChunkSizes(seed, stream.size())) {
        at += n;
        const TokenRequestSize size = ReadTokenRequestSize(stream.substr(0, at));
        if ((last == State::Refused && size.What != State::Refused) ||
            (last == State::Complete && size.What != State::Refused)) {
            std::abort();
        }
        if (size.What == State::Complete) {
            if (size.TotalBytes != at || size.HeadBytes > kMaxHead ||
                size.TotalBytes - size.HeadBytes > kMaxBody ||
                stream.substr(size.HeadBytes - 4, 4) != "\r\n\r\n" ||
                stream.substr(0, size.HeadBytes - 2).find("\r\n\r\n") != std::string_view::npos) {
                std::abort();
            }
            completeAt = at;
        }
        last = size.What;
    }
    return completeAt;
}

std::string Header(kestrine::fuzz::TFuzzInput& input) {
    std::string header;
    for (const char c : input.Take(input.Byte() % 24)) {
        header += c == '\r' || c == '\n' ? ' ' : c;
    }
    return header;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestrine::fuzz::TFuzzInput input(data, size);
    const std::uint8_t seed = input.Byte();
    const std::string raw(input.Rest());
    (void)Follow(raw, seed);

    // A request of the input's making.
    kestrine::fuzz::TFuzzInput parts(data, size);
    const std::uint8_t shape = parts.Byte();
    std::string name = "Content-Length";
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (parts.Byte() % 2) {
            name[i] = static_cast<char>(name[i] ^ 0x20);
        }
    }
    name[7] = '-';
    std::string head = "POST /STS/RequestSecurityToken HTTP/1.1\r\nHost: localhost\r\n";
    for (int n = shape % 4; n > 0; --n) {
        head += "X-" + std::to_string(n) + ":" + Header(parts) + "\r\n";
    }
    const std::string body(parts.Take(parts.Byte() * 4u));
    head += name + ":" + std::string(shape / 4 % 3, ' ') + std::to_string(body.size()) +
            std::string(shape / 12 % 2, '\t') + "\r\n";
    if (shape / 24 % 2) {
        head += "Connection: close\r\n";
    }
    const std::string request = head + "\r\n" + body;
    if (Follow(request, seed) != request.size() ||
        ReadTokenRequestSize(request).HeadBytes != head.size() + 2) {
        std::abort();
    }
    // One byte more is no longer one request.
    if (ReadTokenRequestSize(request + "P").What != State::Refused) {
        std::abort();
    }
    return 0;
}

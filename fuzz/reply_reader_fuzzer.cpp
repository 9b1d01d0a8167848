// The broker's reply reader fed one byte stream whole and in blocks of varying size, through both
// of its ways in (Feed, and Space with Commit, the latter gathering long data in parts): every way
// gives the same replies, and each reply's data holds no end byte, and it is marked as holding a
// byte above 127 exactly when it does.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "broker/reply_reader.h"
#include "fuzz/fuzz_input.h"

using kestrine::RawReply;
using kestrine::ReplyReader;

namespace {

bool Same(const RawReply& a, const RawReply& b) {
    return a.SecuritySegment == b.SecuritySegment && a.ApplicationSegment == b.ApplicationSegment &&
           a.Data == b.Data && a.HighBytes == b.HighBytes;
}

void Drain(ReplyReader& reader, std::vector<RawReply>& out) {
    while (std::optional<RawReply> reply = reader.Next()) {
        if (reply->Data.find(kestrine::kEndOfMessage) != std::string::npos) {
            std::abort();
        }
        bool high = false;
        for (char c : reply->Data) {
            high = high || static_cast<unsigned char>(c) > 127;
        }
        if (reply->HighBytes != high) {
            std::abort();
        }
        out.push_back(std::move(*reply));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestrine::fuzz::TFuzzInput input(data, size);
    const std::uint8_t seed = input.Byte();
    const std::string stream(input.Rest());

    std::vector<RawReply> whole;
    {
        ReplyReader reader;
        reader.Feed(stream.data(), stream.size());
        Drain(reader, whole);
    }

    std::vector<RawReply> fed;
    std::vector<RawReply> committed;
    ReplyReader feeding;
    ReplyReader committing;
    committing.SetPartSize(1 + seed % 97);  // the data of a long reply gathered in parts
    std::size_t at = 0;
    for (std::size_t n : kestrine::fuzz::ChunkSizes(seed, stream.size())) {
        feeding.Feed(stream.data() + at, n);
        Drain(feeding, fed);
        char* room = committing.Space(n);
        std::memcpy(room, stream.data() + at, n);
        committing.Commit(n);
        Drain(committing, committed);
        at += n;
    }
    if (whole.size() != fed.size() || whole.size() != committed.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (!Same(whole[i], fed[i]) || !Same(whole[i], committed[i])) {
            std::abort();
        }
    }
    if (feeding.Buffered() != committing.Buffered()) {
        std::abort();
    }
    return 0;
}

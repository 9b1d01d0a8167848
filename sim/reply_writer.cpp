/*
 * Turns a SimReply into wire bytes: two counted segments, then the data, then the end byte 0x04
 * that closes the reply.
 */
#include "sim/reply_writer.h"

#include <cstring>

#include "sim/code_page.h"

namespace kestrine::sim {
namespace {

void AppendSegment(std::string& out, std::string_view text) {
    std::string wire = Utf8ToWire(text);
    // The count is one byte, so 300 converted bytes are cut to 255 and the count written is 255.
    if (wire.size() > 255) {
        wire.resize(255);
    }
    out += static_cast<char>(static_cast<unsigned char>(wire.size()));
    out += wire;
}

}  // namespace

std::string EncodeReplyHead(const SimReply& reply) {
    std::string out;
    AppendSegment(out, reply.SecuritySegment);
    AppendSegment(out, reply.ApplicationSegment);
    return out;
}

void AppendReplyData(std::string& out, std::string_view text) {
    // The scan starts at the old end: a four-byte segment in the head has the count byte 0x04,
    // which must stay as it is.
    std::size_t at = out.size();
    AppendUtf8ToWire(out, text);
    while (at < out.size()) {
        void* end = std::memchr(out.data() + at, '\x04', out.size() - at);
        if (end == nullptr) {
            break;
        }
        *static_cast<char*>(end) = '?';
        at = static_cast<std::size_t>(static_cast<char*>(end) - out.data()) + 1;
    }
}

std::string EncodeReply(const SimReply& reply) {
    std::string out = EncodeReplyHead(reply);
    AppendReplyData(out, reply.Data);
    out += '\x04';
    return out;
}

}  // namespace kestrine::sim

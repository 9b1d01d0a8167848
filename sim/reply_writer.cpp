#include "sim/reply_writer.h"

#include "sim/code_page.h"

namespace kestrine::sim {
namespace {

void AppendSegment(std::string& out, std::string_view text) {
    std::string wire = Utf8ToWire(text);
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

std::string EncodeReply(const SimReply& reply) {
    std::string out = EncodeReplyHead(reply);
    out += Utf8ToWire(reply.Data);
    out += '\x04';
    return out;
}

}  // namespace kestrine::sim

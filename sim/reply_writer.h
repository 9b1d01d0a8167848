#pragma once

#include <string>
#include <string_view>

#include "sim/sim_request.h"

namespace kestrine::sim {

// The two segments of a reply as they go on the wire: for each, one count byte and at most 255
// Windows-1252 bytes (a longer segment is cut).
std::string EncodeReplyHead(const SimReply& reply);

// Data text in Windows-1252, appended. The end byte cannot travel inside data: it becomes "?",
// like a character the code page cannot hold, so a reply never ends early.
void AppendReplyData(std::string& out, std::string_view text);

// A whole reply with a fixed data text: head, data in Windows-1252, end byte.
std::string EncodeReply(const SimReply& reply);

}  // namespace kestrine::sim

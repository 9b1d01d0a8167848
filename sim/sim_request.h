#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kestrine::sim {

// One parameter as it arrived: Type is the wire type code (0 literal, 1 reference, 2 list,
// 3 global, 4 empty, 5 stream). Value holds literal/reference/stream text, Mult the
// (subscript, value) pairs of list/global in wire order. Text is UTF-8, decoded from the wire's
// Windows-1252; a list value the client sent as chr(1) stays chr(1).
struct SimParam {
    int Type = 0;
    std::string Value;
    std::vector<std::pair<std::string, std::string>> Mult;
};

// One request as received. Kind is "connect", "disconnect", "rpc", "command" (a [ZNV]10
// command other than connect/disconnect) or "malformed". Procedure is the remote procedure or
// command name ("TCPConnect", "#BYE#"). RawBytes are the request's bytes exactly as read; for a
// malformed request, the bytes held when the framing was lost, and Error says why.
// Enciphered codes are kept as the client sent them: nothing here is ever deciphered.
struct SimRequest {
    std::string Kind;
    std::string Procedure;
    std::string Version;
    std::vector<SimParam> Params;
    std::string RawBytes;
    std::string Error;
    int ConnectionId = 0;
    bool Trimmed = false;  // recorded without raw bytes and parameters: it was too large to keep
};

// Wire type codes.
inline constexpr int kTypeLiteral = 0;
inline constexpr int kTypeReference = 1;
inline constexpr int kTypeList = 2;
inline constexpr int kTypeGlobal = 3;
inline constexpr int kTypeEmpty = 4;
inline constexpr int kTypeStream = 5;

// The name of a wire type code ("literal", ..., "stream"), or "" when out of range.
std::string TypeName(int type);

// A reply: both segments and the data, UTF-8 (converted to Windows-1252 on the wire, each
// segment cut to 255 bytes). Data is sent without the end byte, which the server adds.
// DataSource, when set, streams further data after Data: each call appends the next block and
// returns false once nothing more follows (a large reply never has to be built whole).
struct SimReply {
    std::string SecuritySegment, ApplicationSegment, Data;
    std::function<bool(std::string& block)> DataSource;
};

}  // namespace kestrine::sim

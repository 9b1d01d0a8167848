#pragma once

#include <string>
#include <string_view>

#include "broker/params.h"
#include "broker/wire_format.h"

namespace kestrine {

// Request framing. Packing works on wire bytes (already converted with ToWire); lengths count
// bytes.

// The decimal length of wire, padded with "0" on the left to width digits, then wire. A length
// with more digits than width raises EGeneralError.
std::string LPack(std::string_view wire, int width);
// One count byte (0..255) and wire; longer strings raise EGeneralError.
std::string SPack(std::string_view wire);

// The complete remote procedure call request for api (UTF-8 texts in, wire bytes out). params
// may be null. Empty values of list and global parameters are replaced by chr(1) in their Mult
// before packing, so the caller's list holds chr(1) there afterwards.
std::string BuildPar(std::string_view api, std::string_view rpcVersion, TParams* params,
                     int countWidth = 3);
// The command that opens a session: client address, "0" and client name as literals.
std::string BuildConnectCommand(std::string_view clientAddress, std::string_view clientName,
                                int countWidth = 3);
std::string BuildDisconnectCommand(int countWidth = 3);

}  // namespace kestrine

#pragma once

#include <string>
#include <string_view>

namespace kestrine::sim {

// The simulator's own Windows-1252 codec, kept apart from the client's on purpose: the simulator
// is an independent peer, so a mistake in the client's table shows up as a mismatch in the tests
// instead of being shared by both ends.
//
// Text in the server is UTF-8; on the wire each character is one Windows-1252 byte.
// A character Windows-1252 cannot hold, and each byte of invalid UTF-8, becomes "?".
std::string Utf8ToWire(std::string_view text);
// The same, appended to `out` (no copy for plain ASCII).
void AppendUtf8ToWire(std::string& out, std::string_view text);

// The five bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1
// control of the same number, so every byte survives a round trip.
std::string WireToUtf8(std::string_view bytes);

}  // namespace kestrine::sim

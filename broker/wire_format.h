#pragma once

#include <string_view>

namespace kestrine {

// The bytes both halves of the framing know: the request writer (request_writer.h) and the
// reply reader (reply_reader.h).

inline constexpr char kEndOfMessage = '\x04';
// First data byte of a reply that carries an M error of the server.
inline constexpr char kMErrorMark = '\x18';
// Application segment of a reply to a request the server could not read completely.
inline constexpr std::string_view kIncompleteRead = "U411";

}  // namespace kestrine

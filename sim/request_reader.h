#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "sim/sim_request.h"

namespace kestrine::sim {

// No single field, and no request as a whole, may be longer than these; a length field asking
// for more fails the request before anything is allocated for it.
inline constexpr std::size_t kMaxFieldBytes = 16u << 20;
inline constexpr std::size_t kMaxRequestBytes = 64u << 20;

// The server's side of the request format: a pure, incremental reader. Feed it bytes as they
// arrive, then ask for the next complete request; "incomplete" is a normal answer. Once the
// framing is lost (bad prefix, a length that is not digits or is too large, an unknown type code,
// bytes that do not start a new request) it stays failed and Error() says why.
class RequestReader {
  public:
    enum class Status { Incomplete, Complete, Malformed };

    void Feed(std::string_view bytes);
    Status Next(SimRequest& request);

    const std::string& Error() const { return error_; }
    // Bytes of the request being read (for the record of a malformed one).
    std::string Pending() const;

  private:
    enum class Stage {
        Prefix,
        CountWidth,
        Fixed,
        Kind,
        Version,
        Name,
        Section,
        CommandEnd,
        ParamType,
        Value,
        ChunkEnd,
        Subscript,
        EntryValue,
        EntrySeparator,
    };
    enum class Step { Ok, More, Bad };

    Status Fail(std::string why);
    Step ReadSPack(std::string& out);
    Step ReadLPack(std::string& out);
    // The field of length_ bytes once all of it is buffered.
    Step TakeField(std::string& out);
    Step ReadByte(char& c);
    Status Finish(SimRequest& request);

    std::string buffer_;
    std::size_t start_ = 0;  // where the current request begins
    std::size_t pos_ = 0;    // next unread byte
    Stage stage_ = Stage::Prefix;
    bool rpc_ = false;
    int width_ = 0;
    bool lengthRead_ = false;  // inside a length-prefixed field: its length is known
    std::size_t length_ = 0;
    bool firstEntry_ = true;
    int chunks_ = 0;
    int completed_ = 0;
    std::string subscript_;
    SimRequest current_;
    std::string error_;
};

}  // namespace kestrine::sim

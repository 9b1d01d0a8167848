#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "sim/memory_budget.h"
#include "sim/sim_request.h"

namespace kestrine::sim {

// No single field, and no request as a whole, may be longer than these; a length field asking
// for more fails the request before anything is allocated for it.
inline constexpr std::size_t kMaxFieldBytes = 16u << 20;
inline constexpr std::size_t kMaxRequestBytes = 64u << 20;
// What reading one request may hold in memory unless told otherwise: its bytes and everything
// parsed from them (a parameter costs far more than its two bytes on the wire).
inline constexpr std::size_t kDefaultRequestMemory = 256u << 20;

// The server's side of the request format: a pure, incremental reader. Feed it bytes as they
// arrive, then ask for the next complete request; "incomplete" is a normal answer. Once the
// framing is lost (bad prefix, a length that is not digits or is too large, an unknown type code,
// bytes that do not start a new request), or the request needs more memory than its own budget or
// than is left of the budget shared by every request being read, it stays failed and Error() says
// why.
//
// This reader is the simulator's own, written apart from the client's request writer on purpose:
// the simulator is an independent peer, so a fault in the client's idea of the format shows up
// as a failure here instead of being shared by both sides.
class RequestReader {
  public:
    enum class Status { Incomplete, Complete, Malformed };

    // shared: the budget of all requests being read (none: only this request's own budget).
    explicit RequestReader(std::size_t memoryBudget = kDefaultRequestMemory,
                           MemoryBudget* shared = nullptr)
        : budget_(memoryBudget), share_(shared) {}
    // False leaves RawBytes of each request empty (nothing kept to record).
    void KeepRawBytes(bool keep) { keepRaw_ = keep; }

    void Feed(std::string_view bytes);
    Status Next(SimRequest& request);

    const std::string& Error() const { return error_; }
    // Bytes of the request being read, at most `max` of them (for the record of a malformed one).
    std::string Pending(std::size_t max = std::string::npos) const;
    // How many of them there are: 0 between requests.
    std::size_t PendingSize() const { return buffer_.size() - start_; }
    // What the request being read holds in memory now, as counted against the budget.
    std::size_t HeldBytes() const;
    // True when the last Fail was for a memory budget.
    bool OverBudget() const { return overBudget_; }
    // Lets go of the failed request's bytes (and its share of the shared budget) while the
    // connection closes; Error() stays.
    void Discard();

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
    // Counts memory the parsed request now holds; false (failed) past the budget.
    bool Charge(std::size_t bytes);
    bool WithinBudget();
    // Counts held bytes against both budgets; false (failed) past either.
    bool WithinBudget(std::size_t held);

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
    std::size_t budget_;
    std::size_t parsed_ = 0;  // heap bytes held by current_ and subscript_
    bool keepRaw_ = true;
    bool overBudget_ = false;
    MemoryBudget::Share share_;  // HeldBytes as last counted against the shared budget
};

}  // namespace kestrine::sim

#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "broker/wire_format.h"

namespace kestrine {

// Reply framing: received wire bytes in, replies and their result lines out.

// One reply as received (wire bytes); Data is without the final end byte.
struct RawReply {
    std::string SecuritySegment;
    std::string ApplicationSegment;
    std::string Data;
    // Data holds a byte above 127 (so it needs converting); plain ASCII needs no pass.
    bool HighBytes = false;
    // Bytes of data before Data already handed to the line sink as lines (see SetLineSink).
    std::size_t Taken = 0;
};

// Data of one reply past which it is gathered in parts (see ReplyReader::SetPartSize).
inline constexpr std::size_t kReplyPartSize = std::size_t{64} << 20;

// The offset of the first end byte in [p, p + n), or n. Sets high when a byte above 127 comes
// before it, and adds the line feeds before it to *lineFeeds unless that is null. One pass.
std::size_t ScanReplyData(const char* p, std::size_t n, bool& high, std::size_t* lineFeeds);

// Takes the lines of a reply as they come, a block at a time (see ReplyReader::SetLineBlockSink).
class TLineBlockSink {
  public:
    virtual ~TLineBlockSink() = default;
    // Complete lines, converted from the wire, as one text valid during the call only: each
    // line ends in its break (a CR LF is never cut), but the reply's last may not. Split as
    // ForEachResultLine splits, the blocks give the lines of the whole reply.
    virtual void Lines(std::string_view text) = 0;
};

// Splits received bytes into replies: a count byte and the security segment, a count byte and
// the application segment, then data up to the first end byte. Feed it what arrives (or read
// straight into Space and Commit) and ask for the next complete reply; nullopt means not complete
// yet. Bytes after a reply's end byte stay buffered for the next one. Each block is looked
// through once as it is committed (for the end byte, bytes above 127 and, when asked, line
// feeds), while it is still in the cache; feeding a reply in blocks costs time linear in its size.
class ReplyReader {
  public:
    void Feed(const char* data, std::size_t size);
    // Room for at least size bytes after those buffered, to read into; Commit(n) then takes the
    // first n of them. The pointer holds until the next call of any other member.
    char* Space(std::size_t size);
    void Commit(std::size_t size);
    // The most the buffer may grow to while room is asked for within it (0: no bound), so a
    // reply read up to a size limit never holds much more than the limit.
    void SetGrowthCeiling(std::size_t capacity) { FCeiling = capacity; }
    // Growth doubles the capacity (or gives what was asked for, if more); by half adds half of
    // it instead. Doubling writes less new memory on the way to a size (the bytes are copied
    // about once, against twice), which suits a reply handed out in fresh memory; by half suits
    // memory kept for reply after reply, which then holds at most 1.5 times the largest.
    void SetGrowthByHalf(bool on) { FGrowthByHalf = on; }
    // For a reply handed out in the buffer's own memory: once the buffer would grow past 256 KiB
    // it takes the whole growth ceiling at once, so the rest of the reply is read in place and
    // handed out without a join or a copy. Only address space: memory never written is not
    // resident. Where that does not hold (no overcommit) or the reservation is refused, growth
    // goes on step by step.
    void SetReserveCeiling(bool on) { FReserveCeiling = on; }
    // Once this much data of one reply is buffered (0: never), the rest is gathered in parts of
    // this size rather than in a buffer that grows: growing copies into a new block while the
    // old one lives, so a reply just past a step would briefly hold about twice itself. Next
    // joins the parts into one string of the exact size, freeing each part once copied. Not
    // while lines go to the line sink, which keeps the buffer at a few reads anyway.
    void SetPartSize(std::size_t bytes) { FPartSize = bytes; }
    std::size_t Capacity() const { return FBuffer.capacity(); }
    // What Space can hand out without growing the buffer.
    std::size_t Room() const { return FBuffer.capacity() - FSize; }
    // Counts the line feeds in the data of the reply being read (off by default).
    void SetCountLineFeeds(bool on) { FCountLineFeeds = on; }
    // Line feeds in the data of the reply being read that arrived so far (when counted).
    std::size_t LineFeeds() const { return FLineFeeds; }
    std::optional<RawReply> Next();
    // While the data of a reply comes, its complete lines (split as SplitResultLines splits,
    // converted from the wire) go to lines and leave the buffer, so a long reply is never held
    // whole beside its lines; Next then gives only the rest. Not for an M error or an incomplete
    // read, which are wanted whole. Null (the default) keeps every reply whole. Not owned.
    void SetLineSink(std::vector<std::string>* lines) { FLines = lines; }
    // The same, each read's lines handed to sink as one converted block, so nothing is
    // allocated for a line. Not owned; null (the default) for none.
    void SetLineBlockSink(TLineBlockSink* sink) { FBlockSink = sink; }
    // Memory for the replies to come: a string whose contents are no longer needed (the text of
    // an earlier reply, say) gives its capacity to the buffer, so a reply as large as it arrives
    // without growing anything. Bytes already buffered are kept.
    void Recycle(std::string&& spare);
    // Drops buffered bytes through the next end byte (the rest of a reply whose read was given
    // up). True when one was found; otherwise everything buffered is dropped and the caller
    // reads on and calls again.
    bool DiscardThroughEnd();
    // Inside a reply whose segments are in hand and whose end has not arrived: drops its data
    // buffered so far and keeps reading it, so skipping a long reply holds no memory.
    void DiscardData();
    std::size_t Buffered() const;
    void Reset();

  private:
    // Moves both segments of the reply at FHead into FSecurity/FApplication once they are
    // buffered.
    bool TakeSegments();
    // Takes the segments and looks through the data not yet seen for the end byte; true once it
    // is found (then FScan is its offset).
    bool FindEnd();
    // Forgets what was learnt of the reply at FHead.
    void ForgetReply();
    // Moves the bytes not yet taken into a larger buffer with room for size more.
    void Grow(std::size_t size);
    // Hands the complete lines of the scanned data to the line sink.
    void TakeLines();
    // TakeLines for the line block sink.
    void TakeLineBlock();
    // Whether room for size more bytes should start a new part (see SetPartSize).
    bool PartFull(std::size_t size) const;
    // Moves the data buffered of the reply at FHead into a part and starts an empty buffer with
    // room for size.
    void StartPart(std::size_t size);
    // The data of the reply at FHead before offset end, its parts joined.
    std::string JoinParts(std::size_t end);

    std::string FBuffer;  // bytes [0, FSize) are received; the rest is room
    std::size_t FSize = 0;
    std::size_t FHead = 0;   // first byte not yet taken
    std::size_t FScan = 0;   // data before this offset holds no end byte
    bool FEndFound = false;  // the end byte of the reply at FHead is at FScan
    bool FHigh = false;      // the data before FScan holds a byte above 127
    bool FCountLineFeeds = false;
    std::size_t FLineFeeds = 0;  // line feeds in the data before FScan
    std::size_t FCeiling = 0;
    bool FGrowthByHalf = false;
    bool FReserveCeiling = false;
    bool FHaveSegments = false;
    std::string FSecurity;
    std::string FApplication;
    std::vector<std::string>* FLines = nullptr;
    TLineBlockSink* FBlockSink = nullptr;
    std::unique_ptr<char[]> FConverted;  // the lines handed to FBlockSink, converted
    std::size_t FConvertedCapacity = 0;
    enum class LineState { Undecided, Taking, Whole } FLineState = LineState::Undecided;
    std::size_t FTaken = 0;     // data of the reply at FHead handed out as lines
    std::size_t FLineSeen = 0;  // data after FHead known to hold no break that ends a line
    std::size_t FPartSize = kReplyPartSize;
    std::vector<std::string> FParts;  // data of the reply at FHead that came before FBuffer
    std::size_t FPartBytes = 0;
};

enum class ReplyKind { Normal, Incomplete, MError };
// Incomplete: application segment "U411" (checked first); MError: data begins with chr(24).
ReplyKind Classify(const RawReply& reply);

// Reply text -> result lines. CR, LF and CR LF each end a line; LF CR is two breaks; a break at
// the very end starts no further line; an empty text gives no lines.
std::vector<std::string> SplitResultLines(std::string_view text);

// The first CR or LF in [p, end), or end.
const char* FindLineBreak(const char* p, const char* end);

// Calls line(std::string_view) for each result line of text, as SplitResultLines splits them,
// without copying: for callers that take lines apart straight from the reply text.
template <class F>
void ForEachResultLine(std::string_view text, F&& line) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* brk = FindLineBreak(p, end);
        line(std::string_view(p, static_cast<std::size_t>(brk - p)));
        if (brk == end) {
            break;
        }
        p = brk + 1;
        if (*brk == '\r' && p < end && *p == '\n') {
            ++p;
        }
    }
}

}  // namespace kestrine

#include "broker/reply_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "broker/codepage.h"

namespace kestrine {

namespace {

// A large block of a reply is asked for in huge pages. Its memory is new and written once, and
// with pages of 4 KiB the faults on the way cost several times the copy (500 MB: about 200 ms
// against 30 ms, and 40 ms against 2 ms to give it back).
constexpr std::size_t kHugePagesFrom = std::size_t{4} << 20;

void AdviseHugePages(std::string& block) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (block.capacity() < kHugePagesFrom) {
        return;
    }
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(block.data());
    const std::uintptr_t from = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t to = (start + block.capacity()) & ~(kHuge - 1);
    if (to > from) {
        // Only advice: without huge pages the block works the same.
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    }
#else
    (void)block;
#endif
}

// An empty string with room for capacity bytes, in huge pages when large.
std::string Reserved(std::size_t capacity) {
    std::string block;
    block.reserve(capacity);
    AdviseHugePages(block);
    return block;
}

// A fresh buffer that would grow past this reserves its whole growth ceiling instead. Below it
// the heap's memory is reused from call to call; above, its pages come and go anyway.
constexpr std::size_t kReserveFrom = std::size_t{256} << 10;

// Whether memory asked for and never written costs nothing but address space: on Linux unless
// the kernel is set to account for every byte asked (overcommit mode 2), where a reservation
// would hold back memory from every process.
bool ReservationIsFree() {
#if defined(__linux__)
    static const bool reservable = [] {
        std::ifstream mode("/proc/sys/vm/overcommit_memory");
        int value = 0;
        return static_cast<bool>(mode >> value) && value != 2;
    }();
    return reservable;
#else
    return false;
#endif
}

}  // namespace

std::size_t ScanReplyData(const char* p, std::size_t n, bool& high, std::size_t* lineFeeds) {
    std::size_t i = 0;
    std::size_t feeds = 0;
#if defined(__SSE2__)
    const __m128i endByte = _mm_set1_epi8(kEndOfMessage);
    const __m128i one = _mm_set1_epi8(1);
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    auto load = [&](std::size_t at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    };
    // Line feeds are counted per byte lane (each compare gives -1) and summed before a lane
    // could overflow: 4 a block, 63 blocks.
    __m128i lanes = zero;
    int blocks = 0;
    auto sumLanes = [&] {
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        feeds += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
        lanes = zero;
        blocks = 0;
    };
    for (; i + 64 <= n; i += 64) {
        const __m128i v0 = load(i), v1 = load(i + 16), v2 = load(i + 32), v3 = load(i + 48);
        __m128i hit;
        if (!high) {
            // x = v ^ 4 is 0 for the end byte and negative (as a signed byte) for one above
            // 127: x < 1 finds both in one compare.
            auto either = [&](__m128i v) { return _mm_cmpgt_epi8(one, _mm_xor_si128(v, endByte)); };
            hit = _mm_or_si128(_mm_or_si128(either(v0), either(v1)),
                               _mm_or_si128(either(v2), either(v3)));
        } else {
            hit = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v0, endByte), _mm_cmpeq_epi8(v1, endByte)),
                _mm_or_si128(_mm_cmpeq_epi8(v2, endByte), _mm_cmpeq_epi8(v3, endByte)));
        }
        if (_mm_movemask_epi8(hit) != 0) {
            const int ends = _mm_movemask_epi8(_mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v0, endByte), _mm_cmpeq_epi8(v1, endByte)),
                _mm_or_si128(_mm_cmpeq_epi8(v2, endByte), _mm_cmpeq_epi8(v3, endByte))));
            if (ends != 0) {
                break;  // the bytes up to the end byte are taken one by one below
            }
            high = true;
        }
        if (lineFeeds != nullptr) {
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v0, lf));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v1, lf));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v2, lf));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v3, lf));
            if (++blocks == 63) {
                sumLanes();
            }
        }
    }
    sumLanes();
#endif
    for (; i < n && p[i] != kEndOfMessage; ++i) {
        high = high || static_cast<unsigned char>(p[i]) > 127;
        feeds += p[i] == '\n' ? 1 : 0;
    }
    if (lineFeeds != nullptr) {
        *lineFeeds += feeds;
    }
    return i;
}

void ReplyReader::Feed(const char* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    std::memcpy(Space(size), data, size);
    Commit(size);
}

char* ReplyReader::Space(std::size_t size) {
    if (FBuffer.size() - FSize < size) {
        // Drop taken bytes once they outweigh the rest, so each byte is moved at most once more.
        if (FHead > 0 && FHead >= FSize - FHead) {
            std::memmove(FBuffer.data(), FBuffer.data() + FHead, FSize - FHead);
            FSize -= FHead;
            FScan = FScan > FHead ? FScan - FHead : 0;
            FHead = 0;
        }
        if (FBuffer.capacity() - FSize < size) {
            if (PartFull(size)) {
                StartPart(size);
            } else {
                Grow(size);
            }
        }
        if (FBuffer.size() - FSize < size) {
            FBuffer.resize(FSize + size);
        }
    }
    return FBuffer.data() + FSize;
}

void ReplyReader::Grow(std::size_t size) {
    const std::size_t live = FSize - FHead;
    const std::size_t need = live + size;
    const std::size_t old = FBuffer.capacity();
    std::size_t capacity = std::max(need, FGrowthByHalf ? old + old / 2 : 2 * old);
    if (FCeiling > 0 && need <= FCeiling && capacity > FCeiling) {
        capacity = FCeiling;
    }
    // A fresh string takes exactly the capacity asked for; reserve on the old one may double it.
    std::string grown;
    if (FReserveCeiling && capacity > kReserveFrom && FCeiling > capacity && ReservationIsFree()) {
        try {
            grown = Reserved(FCeiling);
        } catch (const std::bad_alloc&) {
            // Refused: grow step by step as without a reservation.
        }
    }
    if (grown.capacity() < need) {
        grown = Reserved(capacity);
    }
    grown.append(FBuffer, FHead, live);
    FBuffer.swap(grown);
    FScan = FScan > FHead ? FScan - FHead : 0;
    FSize = live;
    FHead = 0;
}

bool ReplyReader::PartFull(std::size_t size) const {
    // Every byte buffered is data of the reply at FHead, scanned, without its end.
    return FPartSize > 0 && FHaveSegments && !FEndFound && FLineState != LineState::Taking &&
           FScan == FSize && FSize > FHead && FSize - FHead + size > FPartSize;
}

void ReplyReader::StartPart(std::size_t size) {
    std::string part = std::move(FBuffer);
    part.resize(FSize);
    part.erase(0, FHead);
    FPartBytes += part.size();
    FParts.push_back(std::move(part));
    FBuffer = Reserved(std::max(FPartSize, size));
    FSize = 0;
    FHead = 0;
    FScan = 0;
}

std::string ReplyReader::JoinParts(std::size_t end) {
    // With room for the end byte, so a kept string that took this reply takes one as long.
    std::string data = Reserved(FPartBytes + (end - FHead) + 1);
    for (std::string& part : FParts) {
        data += part;
        std::string().swap(part);  // so the reply is held about once, not twice
    }
    data.append(FBuffer, FHead, end - FHead);
    FParts.clear();
    FPartBytes = 0;
    return data;
}

void ReplyReader::Commit(std::size_t size) {
    FSize += std::min(size, FBuffer.size() - FSize);
    if (!FindEnd() && (FLines != nullptr || FBlockSink != nullptr)) {
        TakeLines();
    }
}

void ReplyReader::TakeLines() {
    if (!FHaveSegments || FScan <= FHead) {
        return;
    }
    if (FLineState == LineState::Undecided) {
        const bool whole = FApplication == kIncompleteRead || FBuffer[FHead] == kMErrorMark;
        FLineState = whole ? LineState::Whole : LineState::Taking;
    }
    if (FLineState != LineState::Taking) {
        return;
    }
    if (FBlockSink != nullptr) {
        TakeLineBlock();
        return;
    }
    const char* const base = FBuffer.data();
    const char* const end = base + FScan;
    const char* start = base + FHead;
    const char* p = start + FLineSeen;
    for (;;) {
        const char* brk = FindLineBreak(p, end);
        // A CR that ends what has come may be the first half of CR LF.
        if (brk == end || (*brk == '\r' && brk + 1 == end)) {
            p = brk;
            break;
        }
        std::string& line = FLines->emplace_back(start, static_cast<std::size_t>(brk - start));
        if (FHigh) {
            FromWireInPlace(line);
        }
        p = brk + 1;
        if (*brk == '\r' && *p == '\n') {
            ++p;
        }
        start = p;
    }
    const auto taken = static_cast<std::size_t>(start - (base + FHead));
    FTaken += taken;
    FHead += taken;
    FLineSeen = static_cast<std::size_t>(p - start);
    if (FHead == FSize) {
        FSize = 0;
        FHead = 0;
        FScan = 0;
    }
}

namespace {

// The last CR or LF in [from, end), or null.
const char* LastLineBreak(const char* from, const char* end) {
    while (end > from) {
        --end;
        if (*end == '\r' || *end == '\n') {
            return end;
        }
    }
    return nullptr;
}

}  // namespace

void ReplyReader::TakeLineBlock() {
    const char* const start = FBuffer.data() + FHead;
    const char* const end = FBuffer.data() + FScan;
    // The lines end at the last break; a CR that ends what has come may be the first half of
    // CR LF, so it waits for the next byte.
    const char* const unseen = start + FLineSeen;
    const bool crLast = end > unseen && end[-1] == '\r';
    const char* last = LastLineBreak(unseen, crLast ? end - 1 : end);
    const char* const stop = last != nullptr ? last + 1 : start;
    FLineSeen = static_cast<std::size_t>((crLast ? end - 1 : end) - stop);
    if (stop == start) {
        return;
    }
    std::string_view text(start, static_cast<std::size_t>(stop - start));
    if (FHigh) {
        if (FConvertedCapacity < MaxFromWireSize(text.size())) {
            FConvertedCapacity = std::max(MaxFromWireSize(text.size()), 2 * FConvertedCapacity);
            FConverted = std::make_unique_for_overwrite<char[]>(FConvertedCapacity);
        }
        text = std::string_view(
            FConverted.get(),
            static_cast<std::size_t>(FromWireInto(text, FConverted.get()) - FConverted.get()));
    }
    // Taken before the sink sees them, so a sink that throws leaves the reader in step; the
    // bytes stay where they are until the next read.
    FTaken += static_cast<std::size_t>(stop - start);
    FHead += static_cast<std::size_t>(stop - start);
    if (FHead == FSize) {
        FSize = 0;
        FHead = 0;
        FScan = 0;
    }
    FBlockSink->Lines(text);
}

void ReplyReader::Recycle(std::string&& spare) {
    std::string buffer = std::move(spare);
    if (buffer.capacity() <= FBuffer.capacity()) {
        return;
    }
    AdviseHugePages(buffer);  // a string reserved for a reply is mostly memory not touched yet
    const std::size_t live = FSize - FHead;
    if (buffer.size() < live) {
        buffer.resize(live);
    }
    if (live > 0) {
        std::memcpy(buffer.data(), FBuffer.data() + FHead, live);
    }
    FScan = FScan > FHead ? FScan - FHead : 0;
    FBuffer.swap(buffer);
    FSize = live;
    FHead = 0;
}

bool ReplyReader::TakeSegments() {
    if (FHaveSegments) {
        return true;
    }
    const std::size_t available = FSize - FHead;
    const auto* p = reinterpret_cast<const unsigned char*>(FBuffer.data()) + FHead;
    if (available < 1) {
        return false;
    }
    const std::size_t securityLength = p[0];
    if (available < 2 + securityLength) {
        return false;
    }
    const std::size_t applicationLength = p[1 + securityLength];
    const std::size_t segments = 2 + securityLength + applicationLength;
    if (available < segments) {
        return false;
    }
    FSecurity.assign(FBuffer, FHead + 1, securityLength);
    FApplication.assign(FBuffer, FHead + 2 + securityLength, applicationLength);
    FHaveSegments = true;
    if (FHead == 0) {
        // Let the data start the buffer, so a reply that ends the buffer can be handed over
        // without copying it. Only what was received moves, not the room after it.
        std::memmove(FBuffer.data(), FBuffer.data() + segments, FSize - segments);
        FSize -= segments;
    } else {
        FHead += segments;
    }
    FScan = FHead;
    return true;
}

bool ReplyReader::FindEnd() {
    if (FEndFound) {
        return true;
    }
    if (!TakeSegments()) {
        return false;
    }
    const std::size_t from = std::max(FScan, FHead);
    FScan = from + ScanReplyData(FBuffer.data() + from, FSize - from, FHigh,
                                 FCountLineFeeds ? &FLineFeeds : nullptr);
    FEndFound = FScan < FSize;
    return FEndFound;
}

void ReplyReader::ForgetReply() {
    FHaveSegments = false;
    FSecurity.clear();
    FApplication.clear();
    FEndFound = false;
    FHigh = false;
    FLineFeeds = 0;
    FLineState = LineState::Undecided;
    FTaken = 0;
    FLineSeen = 0;
    FParts.clear();
    FPartBytes = 0;
}

std::optional<RawReply> ReplyReader::Next() {
    if (!FindEnd()) {
        return std::nullopt;
    }
    const std::size_t pos = FScan;
    RawReply reply{std::move(FSecurity), std::move(FApplication), {}, FHigh, FTaken};
    const std::size_t dataLength = pos - FHead;
    const std::size_t rest = FSize - pos - 1;
    if (FParts.empty() && FHead == 0 && rest <= dataLength) {
        std::string remainder(FBuffer, pos + 1, rest);
        reply.Data = std::move(FBuffer);
        reply.Data.resize(pos);
        FBuffer = std::move(remainder);
        FSize = rest;
        FHead = 0;
    } else {
        reply.Data = FParts.empty() ? std::string(FBuffer, FHead, dataLength) : JoinParts(pos);
        FHead = pos + 1;
        if (FHead == FSize) {
            FSize = 0;
            FHead = 0;
        }
    }
    ForgetReply();
    FScan = FHead;
    return reply;
}

bool ReplyReader::DiscardThroughEnd() {
    // With the segments in hand the scan starts at the data, so a count byte of 4 is not taken
    // for the end.
    std::size_t end = FSize;
    if (FindEnd()) {
        end = FScan;
    } else if (!FHaveSegments) {
        const void* at = std::memchr(FBuffer.data() + FHead, kEndOfMessage, FSize - FHead);
        if (at != nullptr) {
            end = static_cast<std::size_t>(static_cast<const char*>(at) - FBuffer.data());
        }
    }
    ForgetReply();
    if (end == FSize) {
        FSize = 0;
        FHead = 0;
        FScan = 0;
        return false;
    }
    FHead = end + 1;
    if (FHead == FSize) {
        FSize = 0;
        FHead = 0;
    }
    FScan = FHead;
    return true;
}

void ReplyReader::DiscardData() {
    if (!FHaveSegments || FindEnd()) {
        return;  // complete: Next takes it
    }
    FParts.clear();
    FPartBytes = 0;
    if (FHead == 0 || FHead == FSize) {
        FSize = 0;
        FHead = 0;
    } else {
        FSize = FHead;
    }
    FScan = FHead;
}

std::size_t ReplyReader::Buffered() const {
    std::size_t n = FSize - FHead + FTaken + FPartBytes;
    if (FHaveSegments) {
        n += 2 + FSecurity.size() + FApplication.size();
    }
    return n;
}

void ReplyReader::Reset() {
    std::string().swap(FBuffer);
    FConverted.reset();
    FConvertedCapacity = 0;
    FSize = 0;
    FHead = 0;
    FScan = 0;
    ForgetReply();
}

ReplyKind Classify(const RawReply& reply) {
    if (reply.ApplicationSegment == kIncompleteRead) {
        return ReplyKind::Incomplete;
    }
    if (!reply.Data.empty() && reply.Data.front() == kMErrorMark) {
        return ReplyKind::MError;
    }
    return ReplyKind::Normal;
}

// ---- result lines ----

const char* FindLineBreak(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    auto breaks = [&](const char* at) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf));
    };
    while (end - p >= 64) {
        __m128i b0 = breaks(p), b1 = breaks(p + 16), b2 = breaks(p + 32), b3 = breaks(p + 48);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(b0, b1), _mm_or_si128(b2, b3))) != 0) {
            std::uint64_t mask = static_cast<std::uint64_t>(_mm_movemask_epi8(b0)) |
                                 static_cast<std::uint64_t>(_mm_movemask_epi8(b1)) << 16 |
                                 static_cast<std::uint64_t>(_mm_movemask_epi8(b2)) << 32 |
                                 static_cast<std::uint64_t>(_mm_movemask_epi8(b3)) << 48;
            return p + __builtin_ctzll(mask);
        }
        p += 64;
    }
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
        if (mask != 0) {
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        }
        p += 16;
    }
#endif
    while (p < end && *p != '\r' && *p != '\n') {
        ++p;
    }
    return p;
}

std::vector<std::string> SplitResultLines(std::string_view text) {
    std::vector<std::string> lines;
    ForEachResultLine(text, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

}  // namespace kestrine

#include "broker/reply_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "broker/codepage.h"

namespace kestrine {
namespace {

using namespace std::string_literals;

// Two replies back to back: the first carries "U411", whose count byte is the end byte's value.
const std::string kTwoReplies =
    "\x00\x04U411"s + "first\r\nreply\x04" + "\x03sec\x00"s + "\x18M error\x04";

TEST(ReplyReaderTest, ChunkSizesDoNotMatter) {
    for (std::size_t chunk : {1u, 2u, 3u, 5u, 7u, 16u, 1000u}) {
        ReplyReader reader;
        std::vector<RawReply> replies;
        for (std::size_t at = 0; at < kTwoReplies.size(); at += chunk) {
            std::size_t n = std::min(chunk, kTwoReplies.size() - at);
            reader.Feed(kTwoReplies.data() + at, n);
            while (auto reply = reader.Next()) {
                replies.push_back(*reply);
            }
            // A reply comes out exactly when its end byte has arrived.
            std::size_t fed = at + n;
            std::size_t expected = fed >= kTwoReplies.size() ? 2 : fed >= 19 ? 1 : 0;
            ASSERT_EQ(replies.size(), expected) << "chunk " << chunk << " fed " << fed;
        }
        EXPECT_EQ(replies[0].SecuritySegment, "");
        EXPECT_EQ(replies[0].ApplicationSegment, "U411");
        EXPECT_EQ(replies[0].Data, "first\r\nreply");
        EXPECT_EQ(replies[1].SecuritySegment, "sec");
        EXPECT_EQ(replies[1].ApplicationSegment, "");
        EXPECT_EQ(replies[1].Data, "\x18M error");
        EXPECT_EQ(reader.Buffered(), 0u);
    }
}

TEST(ReplyReaderTest, EmptyReplyAndBufferedCount) {
    ReplyReader reader;
    reader.Feed("\x00\x00\x04\x00"s.data(), 4);
    auto reply = reader.Next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->SecuritySegment, "");
    EXPECT_EQ(reply->ApplicationSegment, "");
    EXPECT_EQ(reply->Data, "");
    EXPECT_EQ(reader.Buffered(), 1u);  // the start of the next reply stays
    EXPECT_FALSE(reader.Next());
    reader.Feed("\x02ok", 3);
    EXPECT_FALSE(reader.Next());
    EXPECT_EQ(reader.Buffered(), 4u);
    reader.Reset();
    EXPECT_EQ(reader.Buffered(), 0u);
    EXPECT_FALSE(reader.Next());
}

TEST(ReplyReaderTest, LargeReplyInBlocksWithTheNextOneBehindIt) {
    std::string data;
    for (int i = 0; data.size() < 300000; ++i) {
        data += "line " + std::to_string(i) + "^piece^piece\r\n";
    }
    const std::string stream = "\x00\x00"s + data + "\x04" + "\x00\x00tail\x04"s;
    ReplyReader reader;
    std::vector<RawReply> replies;
    for (std::size_t at = 0; at < stream.size(); at += 32767) {
        reader.Feed(stream.data() + at, std::min<std::size_t>(32767, stream.size() - at));
        while (auto reply = reader.Next()) {
            replies.push_back(std::move(*reply));
        }
    }
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].Data, data);
    EXPECT_EQ(replies[1].Data, "tail");
}

// Also with the data of a reply gathered in parts (small ones here), whose ends fall anywhere in
// a read.
TEST(ReplyReaderTest, RandomStreamsInRandomChunks) {
    std::mt19937 random(20240611);
    const std::size_t partSizes[] = {kReplyPartSize, 1, 100, 4096, 65536};
    for (int round = 0; round < 40; ++round) {
        const std::size_t partSize = partSizes[static_cast<std::size_t>(round) % 5];
        std::vector<RawReply> sent;
        std::string stream;
        const int replyCount = 1 + static_cast<int>(random() % 12);
        for (int r = 0; r < replyCount; ++r) {
            RawReply reply;
            // Segments may hold any byte, the end byte included; data never holds it.
            for (std::string* segment : {&reply.SecuritySegment, &reply.ApplicationSegment}) {
                const std::size_t length = random() % 4 == 0 ? 255 : random() % 6;
                for (std::size_t i = 0; i < length; ++i) {
                    segment->push_back(static_cast<char>(random() % 256));
                }
            }
            const std::size_t size = random() % 3 == 0 ? random() % 200000 : random() % 40;
            for (std::size_t i = 0; i < size; ++i) {
                char c = static_cast<char>(random() % 256);
                reply.Data.push_back(c == kEndOfMessage ? 'x' : c);
            }
            stream += static_cast<char>(reply.SecuritySegment.size());
            stream += reply.SecuritySegment;
            stream += static_cast<char>(reply.ApplicationSegment.size());
            stream += reply.ApplicationSegment;
            stream += reply.Data;
            stream += kEndOfMessage;
            sent.push_back(std::move(reply));
        }

        ReplyReader reader;
        reader.SetPartSize(partSize);
        // Half the rounds read as a fresh reply is read, the ceiling reserved when it grows.
        reader.SetReserveCeiling(round % 2 == 1);
        reader.SetGrowthCeiling(std::size_t{4} << 20);
        std::vector<RawReply> received;
        std::size_t at = 0;
        while (at < stream.size()) {
            const std::size_t chunk = random() % 2 ? 1 + random() % 64 : 1 + random() % 70000;
            const std::size_t n = std::min(chunk, stream.size() - at);
            reader.Feed(stream.data() + at, n);
            at += n;
            // Sometimes let several replies pile up before asking.
            if (random() % 3 != 0 || at == stream.size()) {
                while (auto reply = reader.Next()) {
                    received.push_back(std::move(*reply));
                }
            }
        }
        ASSERT_EQ(received.size(), sent.size()) << "round " << round << " parts of " << partSize;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(received[i].SecuritySegment, sent[i].SecuritySegment) << round << "/" << i;
            EXPECT_EQ(received[i].ApplicationSegment, sent[i].ApplicationSegment)
                << round << "/" << i;
            EXPECT_EQ(received[i].Data, sent[i].Data) << round << "/" << i;
            const bool high = std::any_of(sent[i].Data.begin(), sent[i].Data.end(), [](char c) {
                return static_cast<unsigned char>(c) > 127;
            });
            EXPECT_EQ(received[i].HighBytes, high) << round << "/" << i;
        }
        EXPECT_EQ(reader.Buffered(), 0u);
    }
}

// Whether this machine hands out address space that is never written without counting it
// (overcommit not strict): only then is a reservation expected.
bool OvercommitAllowed() {
#if defined(__linux__)
    std::ifstream mode("/proc/sys/vm/overcommit_memory");
    int value = 2;
    return static_cast<bool>(mode >> value) && value != 2;
#else
    return false;
#endif
}

// Read as the session reads a fresh reply: past 256 KiB the buffer takes the whole ceiling, so
// the rest lands in the memory handed out, where without the reservation the parts (small here)
// would be joined into a copy.
TEST(ReplyReaderTest, FreshReplyIsReadInPlaceOnceTheCeilingIsReserved) {
    if (!OvercommitAllowed()) {
        GTEST_SKIP() << "address space is counted as memory here";
    }
    constexpr std::size_t kCeiling = std::size_t{8} << 20;
    ReplyReader reader;
    reader.SetReserveCeiling(true);
    reader.SetGrowthCeiling(kCeiling);
    reader.SetPartSize(std::size_t{512} << 10);
    std::string data;
    for (int i = 0; data.size() < (std::size_t{3} << 20); ++i) {
        data += std::to_string(i) + "^piece^piece\r\n";
    }
    const std::string stream = "\x00\x00"s + data + "\x04";
    const char* last = nullptr;
    std::size_t lastAt = 0;
    bool reserved = false;
    for (std::size_t at = 0; at < stream.size(); at += 65536) {
        const std::size_t n = std::min<std::size_t>(65536, stream.size() - at);
        char* space = reader.Space(n);
        std::memcpy(space, stream.data() + at, n);
        reader.Commit(n);
        if (at + n <= (std::size_t{256} << 10)) {
            EXPECT_LT(reader.Capacity(), kCeiling) << "a small reply grows step by step";
        }
        reserved = reserved || reader.Capacity() >= kCeiling;
        last = space;
        lastAt = at - 2;  // the offset in the data: the segments' two count bytes come first
    }
    ASSERT_TRUE(reserved);
    auto reply = reader.Next();
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->Data == data);
    EXPECT_EQ(reply->Data.data() + lastAt, last);
}

TEST(ReplyReaderTest, PartsCountAsBufferedAndGoWithTheDiscardedData) {
    ReplyReader reader;
    reader.SetPartSize(8);
    reader.Feed(
        "\x00\x00"
        "abcdefgh",
        10);
    reader.Feed("ijklmnop", 8);  // past a part: "abcdefgh" is one
    EXPECT_FALSE(reader.Next());
    EXPECT_EQ(reader.Buffered(), 18u);
    reader.DiscardData();
    EXPECT_EQ(reader.Buffered(), 2u);
    reader.Feed(
        "qrstuvwxyz\x04"
        "\x00\x00"
        "next\x04",
        18);
    auto rest = reader.Next();
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->Data, "qrstuvwxyz");
    auto next = reader.Next();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->Data, "next");
    EXPECT_EQ(reader.Buffered(), 0u);
}

// The vector scan against a byte loop, with the end byte, a byte above 127 and line feeds on
// either side of every 16- and 64-byte edge.
TEST(ReplyReaderTest, ScanFindsTheEndHighBytesAndLineFeedsAsAByteLoopDoes) {
    std::mt19937 random(7);
    const std::size_t none = std::string::npos;
    using TSizes = std::initializer_list<std::size_t>;  // unsigned long is 32 bits on Windows
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 63u, 64u, 65u, 127u, 128u, 129u, 300u}) {
        for (std::size_t endAt : TSizes{none, 0, 1, 15, 16, 63, 64, 65, 128, n - 1}) {
            for (std::size_t highAt : TSizes{none, 0, 16, 63, 64, 129, n - 1}) {
                std::string text(n, 'a');
                for (char& c : text) {
                    c = random() % 5 == 0 ? '\n' : static_cast<char>('a' + random() % 26);
                }
                if (highAt < n) {
                    text[highAt] = '\xe9';
                }
                if (endAt < n) {
                    text[endAt] = kEndOfMessage;  // after the high byte when both fall there
                }
                const std::size_t end = std::min(text.find(kEndOfMessage), n);
                const std::string before = text.substr(0, end);
                const bool expectHigh = before.find('\xe9') != none;
                const auto expectFeeds =
                    static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
                for (bool highAlready : {false, true}) {
                    bool high = highAlready;
                    std::size_t feeds = 5;
                    EXPECT_EQ(ScanReplyData(text.data(), n, high, &feeds), end)
                        << n << " " << endAt << " " << highAt;
                    EXPECT_EQ(high, highAlready || expectHigh)
                        << n << " " << endAt << " " << highAt;
                    EXPECT_EQ(feeds, 5 + expectFeeds) << n << " " << endAt << " " << highAt;
                    high = highAlready;
                    EXPECT_EQ(ScanReplyData(text.data(), n, high, nullptr), end);
                }
            }
        }
    }
    // Lane counters are summed before they overflow: many line feeds in a row.
    const std::string feeds(100000, '\n');
    bool high = false;
    std::size_t count = 0;
    EXPECT_EQ(ScanReplyData(feeds.data(), feeds.size(), high, &count), feeds.size());
    EXPECT_EQ(count, feeds.size());
    EXPECT_FALSE(high);
}

TEST(ReplyReaderTest, LineFeedsCountTheDataOfTheReplyBeingRead) {
    ReplyReader reader;
    reader.SetCountLineFeeds(true);
    // The security segment holds a line feed: it is no line of the data.
    const std::string first = "\x03x\ny\x00one\r\ntwo\n"s;
    reader.Feed(first.data(), first.size());
    EXPECT_FALSE(reader.Next());
    EXPECT_EQ(reader.LineFeeds(), 2u);
    const std::string rest = "three\n\x04\x00\x00\n\n"s;
    reader.Feed(rest.data(), rest.size());
    EXPECT_EQ(reader.LineFeeds(), 3u);  // the next reply's bytes are not counted yet
    auto reply = reader.Next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->SecuritySegment, "x\ny");
    EXPECT_FALSE(reply->HighBytes);
    EXPECT_FALSE(reader.Next());
    EXPECT_EQ(reader.LineFeeds(), 2u);  // the next reply's so far
}

TEST(ReplyReaderTest, DiscardThroughEndDropsTheRestOfAnAbandonedReply) {
    ReplyReader reader;
    const std::string partial = "\x00\x04U411stale da"s;
    reader.Feed(partial.data(), partial.size());
    EXPECT_FALSE(reader.Next());
    EXPECT_FALSE(reader.DiscardThroughEnd());  // no end byte yet: all of it goes
    EXPECT_EQ(reader.Buffered(), 0u);

    const std::string more = "ta\x04\x00\x00"s + "fresh\x04";
    reader.Feed(more.data(), more.size());
    EXPECT_TRUE(reader.DiscardThroughEnd());
    auto reply = reader.Next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Data, "fresh");

    // With the segments complete the scan starts at the data: the count byte 4 is not the end.
    const std::string whole = "\x00\x04U411abc\x04\x00\x00next\x04"s;
    reader.Feed(whole.data(), whole.size());
    EXPECT_TRUE(reader.DiscardThroughEnd());
    reply = reader.Next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Data, "next");
}

TEST(ReplyReaderTest, Classify) {
    struct Case {
        std::string application;
        std::string data;
        ReplyKind kind;
    };
    const Case cases[] = {
        {"", "accept", ReplyKind::Normal},
        {"", "", ReplyKind::Normal},
        {"U411", "", ReplyKind::Incomplete},
        {"U411",
         "\x18"
         "error",
         ReplyKind::Incomplete},
        {"U4110", "", ReplyKind::Normal},
        {"",
         "\x18"
         "error",
         ReplyKind::MError},
        {"", "x\x18", ReplyKind::Normal},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Classify(RawReply{"", c.application, c.data}), c.kind)
            << c.application << " / " << testing::PrintToString(c.data);
    }
}

// Copies the lines of each block it is handed.
struct TCopyingBlockSink : TLineBlockSink {
    std::vector<std::string>* Copies;
    explicit TCopyingBlockSink(std::vector<std::string>& copies) : Copies(&copies) {}
    void Lines(std::string_view text) override {
        ForEachResultLine(text, [&](std::string_view line) { Copies->emplace_back(line); });
    }
};

// Lines handed out as the bytes come, as strings or as blocks, are the lines of the whole text,
// converted from the wire, wherever the blocks are cut; an M error and an incomplete read stay
// whole.
TEST(ReplyReaderTest, LineSinkGivesTheLinesOfTheWholeTextWhereverTheBlocksEnd) {
    std::string mixed;
    const char* const breaks[] = {"\r\n", "\r", "\n", "\n\r", "\r\r\n"};
    for (int i = 0; i < 300; ++i) {
        mixed += std::string(static_cast<std::size_t>(i % 41), static_cast<char>('a' + i % 26)) +
                 (i % 7 == 0 ? "\xe9\x80" : "") + breaks[i % 5];
    }
    struct Case {
        std::string application;
        std::string text;
        bool whole;
    };
    const Case cases[] = {
        {"", "", false},
        {"", "a", false},
        {"", "a\r\nb\r\n", false},
        {"", "a\rb\nc", false},
        {"", "a\n\rb", false},
        {"", "a\n\r", false},
        {"", "\r\n", false},
        {"", "\r", false},
        {"", "\n\n", false},
        {"", "a\r\r\n", false},
        {"", "caf\xe9\r\n\x80^x\r", false},
        {"", mixed, false},
        {"", mixed + "no break at the end", false},
        {"", "\x18M error\r\nsecond line\r\n", true},
        {"U411", "first\r\nreply\r\n", true},
    };
    for (const Case& c : cases) {
        const std::string reply =
            "\x00"s + static_cast<char>(c.application.size()) + c.application + c.text + "\x04";
        const std::string stream = reply + "\x00\x00next\r\nreply\x04"s;
        for (const bool blocks : {false, true}) {
            for (std::size_t chunk : {1u, 2u, 3u, 7u, 64u, 100000u}) {
                ReplyReader reader;
                std::vector<std::string> lines;
                TCopyingBlockSink blockSink(lines);
                if (blocks) {
                    reader.SetLineBlockSink(&blockSink);
                } else {
                    reader.SetLineSink(&lines);
                }
                std::vector<RawReply> replies;
                std::vector<std::vector<std::string>> linesOf;
                for (std::size_t at = 0; at < stream.size(); at += chunk) {
                    reader.Feed(stream.data() + at, std::min(chunk, stream.size() - at));
                    while (auto next = reader.Next()) {
                        // The rest, as the session splits it.
                        for (std::string& line : SplitResultLines(FromWire(next->Data))) {
                            lines.push_back(std::move(line));
                        }
                        linesOf.push_back(std::move(lines));
                        lines.clear();
                        replies.push_back(std::move(*next));
                    }
                }
                const std::string where = testing::PrintToString(c.text.substr(0, 40)) +
                                          " in blocks of " + std::to_string(chunk) +
                                          (blocks ? " as blocks" : "");
                ASSERT_EQ(replies.size(), 2u) << where;
                EXPECT_EQ(linesOf[0], SplitResultLines(FromWire(c.text))) << where;
                EXPECT_EQ(replies[0].Taken + replies[0].Data.size(), c.text.size()) << where;
                if (c.whole) {
                    EXPECT_EQ(replies[0].Taken, 0u) << where;
                    EXPECT_EQ(replies[0].Data, c.text) << where;
                }
                EXPECT_EQ(linesOf[1], (std::vector<std::string>{"next", "reply"})) << where;
                EXPECT_EQ(reader.Buffered(), 0u) << where;
            }
        }
    }
}

// Taken lines still count toward what the reply has brought, so a size limit holds for them.
TEST(ReplyReaderTest, BufferedCountsTheLinesTakenOut) {
    ReplyReader reader;
    std::vector<std::string> lines;
    reader.SetLineSink(&lines);
    const std::string start = "\x00\x00one\r\ntwo\r\nthr"s;
    reader.Feed(start.data(), start.size());
    EXPECT_FALSE(reader.Next());
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(reader.Buffered(), start.size());
}

TEST(SplitResultLinesTest, Breaks) {
    using Lines = std::vector<std::string>;
    struct Case {
        std::string text;
        Lines lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\nc", {"a", "b", "c"}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\n\r", {"a", ""}},
        {"\r\n", {""}},
        {"\n\n", {"", ""}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\r\r\n", {"a", ""}},
        {"1^2^^4\r\n", {"1^2^^4"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitResultLines(c.text), c.lines) << testing::PrintToString(c.text);
    }
}

TEST(SplitResultLinesTest, LinesOfEveryLengthAroundBlockEdges) {
    const char* const breaks[] = {"\r\n", "\r", "\n"};
    std::vector<std::string> lines;
    std::string text;
    for (int length = 0; length < 70; ++length) {
        std::string line;
        for (int i = 0; i < length; ++i) {
            line += static_cast<char>('a' + (i + length) % 26);
        }
        lines.push_back(line);
        text += line + breaks[length % 3];
    }
    EXPECT_EQ(SplitResultLines(text), lines);
    text += "no break at the end";
    lines.push_back("no break at the end");
    EXPECT_EQ(SplitResultLines(text), lines);
}

}  // namespace
}  // namespace kestrine

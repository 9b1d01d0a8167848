/*
 * Pins down the exact bytes of messages to the server and the way replies are cut out of the
 * incoming stream. Outgoing messages are built from LPack and SPack fields and end with byte 4. A
 * reply is two segments, each behind a count byte, followed by data up to byte 4. ReplyReader is
 * fed blocks of any size and then asked for replies until it has none, because one block may
 * complete several. Text becomes lines either through SplitResultLines or, while the reply is
 * still arriving, through the reader's line sink.
 */
#include "broker/wire_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "broker/codepage.h"
#include "broker/errors.h"

namespace kestrine {
namespace {

using namespace std::string_literals;

// Returns the message so that a test can compare the full text. Only EGeneralError is caught;
// another exception type escapes and fails the test, and a call that does not throw gives "(no
// error)".
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EGeneralError& e) {
        return e.what();
    }
    return "(no error)";
}

// A call request for procedure "P", version "0", with the given parameter section.
std::string CallWith(const std::string& section) {
    // The literals are split after \x01 because a hex escape takes all the hex digits that follow:
    // "\x010" would be one escape, not byte 1 and the character 0.
    return "[ZNV]11302"s +
           "\x01"
           "0" +
           "\x01"
           "P" +
           section + "\x04";
}

// LPack writes the length in decimal, padded with zeros to the given width, and then the text.
// Width 3 therefore carries at most 999 bytes.
TEST(WireFormatTest, LPack) {
    EXPECT_EQ(LPack("", 3), "000");
    EXPECT_EQ(LPack("abc", 3), "003abc");
    EXPECT_EQ(LPack("abcdefghi", 1), "9abcdefghi");
    EXPECT_EQ(LPack("ab", 9), "000000002ab");
    EXPECT_EQ(LPack("ab", 12), "000000000002ab");  // always exactly width digits
    EXPECT_EQ(LPack(std::string(999, 'x'), 3), "999" + std::string(999, 'x'));
    // The message counts the digits of the length, not the text: 1000 has 4 digits and the width
    // is 3.
    EXPECT_EQ(ErrorOf([] { LPack(std::string(1000, 'x'), 3); }),
              "In generation of message to server, call to LPack where Length of string of 4 "
              "chars exceeds number of chars for output length (3)");
    EXPECT_EQ(ErrorOf([] { LPack("0123456789", 1); }),
              "In generation of message to server, call to LPack where Length of string of 2 "
              "chars exceeds number of chars for output length (1)");
}

TEST(WireFormatTest, SPack) {
    // SPack puts the length in a single byte, so 255 is the limit. The s suffix keeps the zero
    // byte, which would otherwise end the literal.
    EXPECT_EQ(SPack(""), "\0"s);
    EXPECT_EQ(SPack("#BYE#"), "\x05#BYE#");
    EXPECT_EQ(SPack(std::string(255, 'n')), "\xFF" + std::string(255, 'n'));
    EXPECT_EQ(ErrorOf([] { SPack(std::string(256, 'n')); }),
              "In generation of message to server, call to SPack with Length of string of 256 "
              "chars which exceeds max of 255 chars");
}

// A section starts with 5. Each parameter sent then has a type digit, its LPack fields and a
// closing f. For example, "50003abcf0001zf" is the literal abc (0, 003, abc, f) followed by the
// literal z (0, 001, z, f).
TEST(WireFormatTest, ParameterSection) {
    struct Case {
        const char* name;
        std::function<void(TParams&)> fill;
        std::string section;
    };
    // The type digits seen here are 0 literal, 1 reference, 2 list, 3 global, 4 empty and 5
    // stream. List and global entries are pairs of subscript and value with a t between them. A
    // section with nothing to send is written as 54f.
    const Case cases[] = {
        {"no parameters", [](TParams&) {}, "54f"},
        {"only undefined", [](TParams& p) { (void)p[2]; }, "54f"},
        {"empty literal", [](TParams& p) { p[0].SetPType(TParamType::literal); }, "50000f"},
        {"untouched parameter skipped",
         [](TParams& p) {
             p[0].SetPType(TParamType::literal);
             p[0].SetValue("abc");
             p[2].SetPType(TParamType::literal);
             p[2].SetValue("z");
         },
         "50003abcf0001zf"},
        {"reference, empty, stream",
         [](TParams& p) {
             p[0].SetPType(TParamType::reference);
             p[0].SetValue("X");
             p[1].SetPType(TParamType::empty);
             p[1].SetValue("not sent");
             p[2].SetPType(TParamType::stream);
             p[2].SetValue("line");
         },
         "51001Xf4f5004linef"},
        {"list without subscripts", [](TParams& p) { p[0].SetPType(TParamType::list); }, "52000f"},
        {"two list entries, one t",
         [](TParams& p) {
             p[0].SetPType(TParamType::list);
             p[0].Mult()["1"] = "ab";
             p[0].Mult()["2"] = "c";
         },
         "520011002ab"
         "t0012001cf"},
        {"global, sorted order",
         [](TParams& p) {
             p[0].SetPType(TParamType::global);
             p[0].Mult()["b"] = "2";
             p[0].Mult()["a"] = "1";
             p[0].Mult().SetSorted(true);
         },
         "53001a0011t001b0012f"},
        {"first subscript empty: no entries",
         [](TParams& p) {
             p[0].SetPType(TParamType::list);
             p[0].Mult()[""] = "v";
             p[0].Mult()["k"] = "w";
         },
         "52000f"},
        {"stops at an empty subscript",
         [](TParams& p) {
             p[0].SetPType(TParamType::list);
             p[0].Mult()["k"] = "w";
             p[0].Mult()[""] = "v";
             p[0].Mult()["m"] = "x";
         },
         "52001k001wf"},
        {"lengths count wire bytes",
         [](TParams& p) {
             p[0].SetPType(TParamType::literal);
             p[0].SetValue("\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD");  // é € 中
         },
         "50003\xE9\x80?f"},
    };
    for (const Case& c : cases) {
        TParams params;
        c.fill(params);
        EXPECT_EQ(BuildPar("P", "0", &params), CallWith(c.section)) << c.name;
    }
    // A null parameter pointer gives the same bytes as an empty set.
    EXPECT_EQ(BuildPar("P", "0", nullptr), CallWith("54f"));
}

// Building the message changes its input: an empty list value goes out as one byte with value 1,
// and the caller's own list holds that byte afterwards.
TEST(WireFormatTest, EmptyListValueBecomesChr1InTheCallersList) {
    TParams params;
    params[0].SetPType(TParamType::list);
    params[0].Mult()["A"] = "";
    params[0].Mult()["B"] = "kept";
    EXPECT_EQ(BuildPar("P", "0", &params), CallWith("52001A001\x01t001B004keptf"));
    EXPECT_EQ(std::string(params[0].Mult()["A"]), "\x01");
    EXPECT_EQ(std::string(params[0].Mult()["B"]), "kept");
}

TEST(WireFormatTest, FieldLimits) {
    TParams params;
    params[0].SetPType(TParamType::literal);
    params[0].SetValue(std::string(999, 'x'));
    EXPECT_EQ(BuildPar("P", "0", &params), CallWith("50999" + std::string(999, 'x') + "f"));

    // 999 characters of two UTF-8 bytes each are 999 wire bytes: still one field.
    std::string accented;
    // The value is 1998 bytes long in memory but 999 on the wire, so the limit has to be applied
    // after the conversion.
    for (int i = 0; i < 999; ++i) {
        accented += "\xC3\xA9";
    }
    params[0].SetValue(accented);
    EXPECT_EQ(BuildPar("P", "0", &params), CallWith("50999" + std::string(999, '\xE9') + "f"));

    params[0].SetValue(std::string(1000, 'x'));
    EXPECT_EQ(ErrorOf([&] { BuildPar("P", "0", &params); }),
              "In generation of message to server, call to LPack where Length of string of 4 "
              "chars exceeds number of chars for output length (3)");
    params[0].SetValue(std::string(1000, 'x'));
    // With width 4 a length of 1000 fits. The width also appears in the header, where 114 replaces
    // 113, so that the fields can be read back.
    EXPECT_EQ(BuildPar("P", "0", &params, 4).substr(0, 8), "[ZNV]114");

    const std::string name255(255, 'N');
    // A name of 255 bytes is the longest that the count byte can announce, here as \xFF.
    EXPECT_EQ(BuildPar(name255, "0", nullptr),
              "[ZNV]11302\x01"
              "0\xFF" +
                  name255 + "54f\x04");
    EXPECT_EQ(ErrorOf([] { BuildPar(std::string(256, 'N'), "0", nullptr); }),
              "In generation of message to server, call to SPack with Length of string of 256 "
              "chars which exceeds max of 255 chars");
}

TEST(WireFormatTest, KeepAliveConnectAndDisconnectBytes) {
    TParams none;
    // After the marker come 11, the field width 3, and 02. The version and the procedure name
    // follow as SPack fields: 5 bytes for "1.106" and 11 (\x0B) for "ZNV IM HERE".
    EXPECT_EQ(
        BuildPar("ZNV IM HERE", "1.106", &none),
        "[ZNV]11"s + "3" + "0" + "2" + "\x05" + "1.106" + "\x0B" + "ZNV IM HERE" + "54f" + "\x04");
    // Commands start with 10 where calls start with 11. The address, a fixed "0" and the
    // workstation name are sent as three literal parameters, with lengths 008, 001 and 004.
    EXPECT_EQ(BuildConnectCommand("10.1.2.3", "WS01"),
              "[ZNV]10"s + "3" + "0" + "4" + "\x0A" + "TCPConnect" + "5" + "0" + "008" +
                  "10.1.2.3" + "f" + "0" + "001" + "0" + "f" + "0" + "004" + "WS01" + "f" + "\x04");
    EXPECT_EQ(BuildDisconnectCommand(), "[ZNV]10"s + "3" + "0" + "4" + "\x05" + "#BYE#" + "\x04");
    // The argument replaces the default field width of 3 in the header, even though this command
    // has no LPack field.
    EXPECT_EQ(BuildDisconnectCommand(5), "[ZNV]10504\x05#BYE#\x04");
}

// Two replies back to back: the first carries "U411", whose count byte is the end byte's value.
const std::string kTwoReplies =
    "\x00\x04U411"s + "first\r\nreply\x04" + "\x03sec\x00"s + "\x18M error\x04";

TEST(ReplyReaderTest, ChunkSizesDoNotMatter) {
    // Blocks of one byte split count bytes, segments and line breaks; a block of 1000 holds both
    // replies at once.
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
            // The first reply takes 19 bytes: two count bytes, U411, 12 bytes of data and the end
            // byte. Byte 4 also occurs at offset 1 as a count, and must not finish the reply
            // there.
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
    // The first three bytes are a complete reply with two empty segments and no data. The fourth
    // is the first count byte of the next reply.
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
    // The kept zero byte plus \x02ok: both segments are complete, but without an end byte there is
    // no reply yet.
    EXPECT_EQ(reader.Buffered(), 4u);
    // Reset drops the partial reply, so the next byte fed would be read as a first count byte.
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
    // The data fills more than nine of these blocks, so the end byte must be found after many
    // reads without one. The last block also holds the whole second reply.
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

TEST(ReplyReaderTest, RandomStreamsInRandomChunks) {
    // The seed is fixed so that a failing round can be repeated.
    std::mt19937 random(20240611);
    for (int round = 0; round < 40; ++round) {
        std::vector<RawReply> sent;
        std::string stream;
        const int replyCount = 1 + static_cast<int>(random() % 12);
        for (int r = 0; r < replyCount; ++r) {
            RawReply reply;
            // Segments may hold any byte, the end byte included; data never holds it.
            for (std::string* segment : {&reply.SecuritySegment, &reply.ApplicationSegment}) {
                // About a quarter of the segments have the full 255 bytes, the largest count; the
                // others have 0 to 5, which includes empty ones.
                const std::size_t length = random() % 4 == 0 ? 255 : random() % 6;
                for (std::size_t i = 0; i < length; ++i) {
                    segment->push_back(static_cast<char>(random() % 256));
                }
            }
            const std::size_t size = random() % 3 == 0 ? random() % 200000 : random() % 40;
            for (std::size_t i = 0; i < size; ++i) {
                char c = static_cast<char>(random() % 256);
                // The end byte is replaced because data has no count to protect it: a 4 inside
                // would cut the reply short.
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
        std::vector<RawReply> received;
        std::size_t at = 0;
        while (at < stream.size()) {
            const std::size_t chunk = random() % 2 ? 1 + random() % 64 : 1 + random() % 70000;
            const std::size_t n = std::min(chunk, stream.size() - at);
            reader.Feed(stream.data() + at, n);
            at += n;
            // Sometimes let several replies pile up before asking.
            if (random() % 3 != 0 || at == stream.size()) {
                // After the last chunk the queue is always emptied, so the counts can be compared
                // and nothing may stay buffered.
                while (auto reply = reader.Next()) {
                    received.push_back(std::move(*reply));
                }
            }
        }
        ASSERT_EQ(received.size(), sent.size()) << "round " << round;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(received[i].SecuritySegment, sent[i].SecuritySegment) << round << "/" << i;
            EXPECT_EQ(received[i].ApplicationSegment, sent[i].ApplicationSegment)
                << round << "/" << i;
            EXPECT_EQ(received[i].Data, sent[i].Data) << round << "/" << i;
            // HighBytes tells only about the data. Segments are random too and may hold bytes
            // above 127 without setting it.
            const bool high = std::any_of(sent[i].Data.begin(), sent[i].Data.end(),
                                          [](char c) { return static_cast<unsigned char>(c) > 127; });
            EXPECT_EQ(received[i].HighBytes, high) << round << "/" << i;
        }
        EXPECT_EQ(reader.Buffered(), 0u);
    }
}

// The vector scan against a byte loop, with the end byte, a byte above 127 and line feeds on
// either side of every 16- and 64-byte edge.
TEST(ReplyReaderTest, ScanFindsTheEndHighBytesAndLineFeedsAsAByteLoopDoes) {
    std::mt19937 random(7);
    const std::size_t none = std::string::npos;
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 63u, 64u, 65u, 127u, 128u, 129u, 300u}) {
        // For n = 0, n - 1 wraps around to the same value as none, so it places nothing. Positions
        // at or beyond n are skipped by the checks below.
        for (std::size_t endAt : {none, 0ul, 1ul, 15ul, 16ul, 63ul, 64ul, 65ul, 128ul, n - 1}) {
            for (std::size_t highAt : {none, 0ul, 16ul, 63ul, 64ul, 129ul, n - 1}) {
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
                // Without an end byte find gives npos, which is turned into n: the value the scan
                // returns when the whole block was searched.
                const std::size_t end = std::min(text.find(kEndOfMessage), n);
                const std::string before = text.substr(0, end);
                // Only bytes before the end byte count. With the end at 15 and the high byte at
                // 16, the flag must stay as it was.
                const bool expectHigh = before.find('\xe9') != none;
                const auto expectFeeds =
                    static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
                for (bool highAlready : {false, true}) {
                    bool high = highAlready;
                    // Starting at 5 shows that the scan adds to the counter instead of overwriting
                    // it. In the same way the flag may be raised but not cleared.
                    std::size_t feeds = 5;
                    EXPECT_EQ(ScanReplyData(text.data(), n, high, &feeds), end)
                        << n << " " << endAt << " " << highAt;
                    EXPECT_EQ(high, highAlready || expectHigh) << n << " " << endAt << " " << highAt;
                    EXPECT_EQ(feeds, 5 + expectFeeds) << n << " " << endAt << " " << highAt;
                    high = highAlready;
                    // A null counter turns counting off and must not change where the end is
                    // found.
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
    // One feed from "one\r\n" and one from "two\n".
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

// DiscardThroughEnd is for a reply nobody waits for any more. It returns true once the end byte
// has been dropped, and false while the rest is still to come; the caller then has to feed more
// and call it again.
TEST(ReplyReaderTest, DiscardThroughEndDropsTheRestOfAnAbandonedReply) {
    ReplyReader reader;
    const std::string partial = "\x00\x04U411stale da"s;
    reader.Feed(partial.data(), partial.size());
    EXPECT_FALSE(reader.Next());
    EXPECT_FALSE(reader.DiscardThroughEnd());  // no end byte yet: all of it goes
    EXPECT_EQ(reader.Buffered(), 0u);

    // These bytes continue the abandoned data. Read as a new reply, the letter t would be taken
    // for a count of 116.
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
    // Only an application segment of exactly U411 means incomplete, and it wins over an error mark
    // in the data. Byte \x18 marks an M error only as the first byte of the data.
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

// Lines handed out as the bytes come are the lines of the whole text, converted from the wire,
// wherever the blocks are cut; an M error and an incomplete read stay whole.
TEST(ReplyReaderTest, LineSinkGivesTheLinesOfTheWholeTextWhereverTheBlocksEnd) {
    // Line lengths run from 0 to 40 and the breaks take turns, so block edges fall in many places,
    // also between a CR and its LF. Some lines end with bytes above 127 to exercise the
    // conversion.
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
        // A second reply follows directly, to show that no state of the first one leaks into its
        // lines.
        const std::string stream = reply + "\x00\x00next\r\nreply\x04"s;
        for (std::size_t chunk : {1u, 2u, 3u, 7u, 64u, 100000u}) {
            ReplyReader reader;
            std::vector<std::string> lines;
            // The reader keeps this pointer, so the vector must outlive its use and has to be
            // emptied between replies.
            reader.SetLineSink(&lines);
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
                    // A moved-from vector has no guaranteed content; clear makes it empty before
                    // the reader adds the next reply's lines.
                    lines.clear();
                    replies.push_back(std::move(*next));
                }
            }
            const std::string where = testing::PrintToString(c.text.substr(0, 40)) +
                                      " in blocks of " + std::to_string(chunk);
            ASSERT_EQ(replies.size(), 2u) << where;
            EXPECT_EQ(linesOf[0], SplitResultLines(FromWire(c.text))) << where;
            // Taken counts the wire bytes already removed as lines, breaks included. Together with
            // what is left in Data it gives the full text, for example 6 for "a\r\nb\r\n" at each
            // block size.
            EXPECT_EQ(replies[0].Taken + replies[0].Data.size(), c.text.size()) << where;
            // The kind of reply has to be known before lines are handed out: an M error or a U411
            // reply must arrive with its text untouched.
            if (c.whole) {
                EXPECT_EQ(replies[0].Taken, 0u) << where;
                EXPECT_EQ(replies[0].Data, c.text) << where;
            }
            EXPECT_EQ(linesOf[1], (std::vector<std::string>{"next", "reply"})) << where;
            EXPECT_EQ(reader.Buffered(), 0u) << where;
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
    // No reply is complete, yet this call is followed by two finished lines in the sink. "thr"
    // stays behind because its break has not come.
    EXPECT_FALSE(reader.Next());
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
    // All 15 bytes count: 2 count bytes, 5 for each finished line with its break, and 3 for the
    // unfinished one.
    EXPECT_EQ(reader.Buffered(), start.size());
}

TEST(SplitResultLinesTest, Breaks) {
    using Lines = std::vector<std::string>;
    struct Case {
        std::string text;
        Lines lines;
    };
    // CR LF is one break, and a CR or LF alone is one too. LF CR is therefore two breaks and gives
    // an empty line between them. A break at the very end closes the last line without starting
    // another, so "a\r\n" would be one line and "" is none.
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
    // Lengths from 0 to 69 with breaks of one or two bytes move the line starts across many
    // offsets, so a break falls on both sides of 16- and 64-byte edges.
    for (int length = 0; length < 70; ++length) {
        std::string line;
        for (int i = 0; i < length; ++i) {
            // The letters shift with the length, so a line cut at the wrong place or taken from
            // its neighbour does not compare equal.
            line += static_cast<char>('a' + (i + length) % 26);
        }
        lines.push_back(line);
        text += line + breaks[length % 3];
    }
    EXPECT_EQ(SplitResultLines(text), lines);
    // Without a closing break the remaining text still counts as a line.
    text += "no break at the end";
    lines.push_back("no break at the end");
    EXPECT_EQ(SplitResultLines(text), lines);
}

}  // namespace
}  // namespace kestrine

/*
 * Checks that a request reader cuts a byte stream into requests however the bytes are sliced on
 * arrival, and that it rejects bad framing with a readable error. The table-driven tests go
 * through FeedInChunks, which feeds one reader piece by piece, drains it after each piece and
 * gathers the results in an Outcome. ValidCases pairs wire bytes with the fields expected from
 * them, and ExpectRequest compares the two. Bytes go in through Feed first, then Next is asked
 * until it stops answering Complete. The last test covers the conversion between wire bytes and
 * UTF-8.
 */
#include "sim/request_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/code_page.h"
#include "tests/support/sim_raw_client.h"

namespace kestrine::sim {
namespace {

using test::RawConnectRequest;
using test::RawDisconnectRequest;
using test::RawParam;
using test::RawRpcRequest;

// Feeds `bytes` in chunks of `chunk` bytes and collects every outcome.
struct Outcome {
    std::vector<SimRequest> Requests;
    bool Malformed = false;
    std::string Error;
    int IncompleteBeforeLast = 0;  // "incomplete" answers seen before the last chunk
};

// One reader serves the whole input, so bytes left over from one piece must still be there for the
// next. Feeding ends at the first Malformed; requests completed before it stay in the outcome.
Outcome FeedInChunks(const std::string& bytes, std::size_t chunk) {
    RequestReader reader;
    Outcome out;
    for (std::size_t at = 0; at < bytes.size() && !out.Malformed; at += chunk) {
        reader.Feed(std::string_view(bytes).substr(at, chunk));
        // A single piece may finish several requests, so Next is asked again after each Complete.
        for (;;) {
            SimRequest request;
            const auto status = reader.Next(request);
            if (status == RequestReader::Status::Complete) {
                out.Requests.push_back(std::move(request));
                continue;
            }
            if (status == RequestReader::Status::Malformed) {
                out.Malformed = true;
                out.Error = reader.Error();
            } else if (at + chunk < bytes.size()) {
                // Counts only while more bytes are still to come. The 16-byte "ABCD" command in
                // pieces of 5 arrives as 5, 5, 5 and 1 bytes: three Incomplete answers count, and
                // the one after the finished request does not.
                ++out.IncompleteBeforeLast;
            }
            break;
        }
    }
    return out;
}

// The small sizes put cuts inside the prefix, the counts and the values. The last one is larger
// than all the valid cases joined, so everything arrives in one Feed.
const std::size_t kChunks[] = {1, 2, 3, 5, 7, 13, 64, 100000};

struct ValidCase {
    const char* Name;
    std::string Bytes;
    std::string Kind, Procedure, Version;
    std::vector<RawParam> Params;  // as the reader must report them
};

std::vector<ValidCase> ValidCases() {
    // A RawParam is given as type code, value and list entries; the codes used here run from 0 to
    // 5.
    const RawParam lit{0, "abc", {}};
    const RawParam emptyLit{0, "", {}};
    const RawParam ref{1, "^TMP(\"X\")", {}};
    // The reader must hand on \x01 as it was sent. Turning it into an empty value is left to
    // ReadRecordList.
    const RawParam list{2, "", {{"A", "\x01"}, {"B", "two"}}};
    // 999 bytes is the longest value a three-digit count can state.
    const RawParam glob{3, "", {{"0", std::string(999, 'g')}}};
    const RawParam noEntries{2, "", {}};
    const RawParam empty{4, "", {}};
    // The line break and the \x04 inside the value show whether the reader goes by the stated
    // length or wrongly stops at the first end byte.
    const RawParam stream{5, std::string("line1\r\nline2\x04tail"), {}};
    // A literal value that looks like framing: end byte, "f", "t" and a false prefix inside.
    const RawParam tricky{0, std::string("f\x04t[ZNV]11"), {}};
    // A request built without a version must report "0", a command an empty one. A one-digit count
    // reaches 9, hence the nine characters; a name follows a single length byte, hence 255 as the
    // longest. "ABCD" stands in its own literal because A to D are hex digits and the \x04 escape
    // before them would swallow them.
    return {
        {"keep-alive, no parameters",
         RawRpcRequest("ZNV IM HERE", {}, "1.106"),
         "rpc",
         "ZNV IM HERE",
         "1.106",
         {}},
        {"every parameter type",
         RawRpcRequest("ZZSIM ECHO", {lit, ref, list, glob, empty, stream, noEntries}),
         "rpc",
         "ZZSIM ECHO",
         "0",
         {lit, ref, list, glob, empty, stream, noEntries}},
        {"empty literal", RawRpcRequest("X", {emptyLit}), "rpc", "X", "0", {emptyLit}},
        {"framing bytes inside a value",
         RawRpcRequest("X", {tricky, lit}),
         "rpc",
         "X",
         "0",
         {tricky, lit}},
        {"count width 1",
         RawRpcRequest("X", {RawParam{0, "123456789", {}}}, "0", 1),
         "rpc",
         "X",
         "0",
         {RawParam{0, "123456789", {}}}},
        {"count width 9", RawRpcRequest("X", {list}, "0", 9), "rpc", "X", "0", {list}},
        {"255-character name",
         RawRpcRequest(std::string(255, 'N'), {lit}),
         "rpc",
         std::string(255, 'N'),
         "0",
         {lit}},
        {"connect command",
         RawConnectRequest("10.1.2.3", "WS01"),
         "connect",
         "TCPConnect",
         "",
         {RawParam{0, "10.1.2.3", {}}, RawParam{0, "0", {}}, RawParam{0, "WS01", {}}}},
        {"disconnect command", RawDisconnectRequest(), "disconnect", "#BYE#", "", {}},
        {"other command",
         "[ZNV]1030"
         "4"
         "\x04"
         "ABCD"
         "\x04",
         "command",
         "ABCD",
         "",
         {}},
    };
}

// RawBytes must equal the case's own bytes, so in a run of requests each keeps its own share and
// nothing of its neighbours. The ASSERT on the parameter count guards the indexing below it, but
// it leaves only this helper; the calling test goes on.
void ExpectRequest(const ValidCase& c, const SimRequest& got, const std::string& where) {
    EXPECT_EQ(got.Kind, c.Kind) << where;
    EXPECT_EQ(got.Procedure, c.Procedure) << where;
    EXPECT_EQ(got.Version, c.Version) << where;
    EXPECT_EQ(got.RawBytes, c.Bytes) << where;
    ASSERT_EQ(got.Params.size(), c.Params.size()) << where;
    for (std::size_t i = 0; i < c.Params.size(); ++i) {
        EXPECT_EQ(got.Params[i].Type, c.Params[i].Type) << where << " param " << i;
        EXPECT_EQ(got.Params[i].Value, c.Params[i].Value) << where << " param " << i;
        EXPECT_EQ(got.Params[i].Mult, c.Params[i].Mult) << where << " param " << i;
    }
}

TEST(RequestReader, ValidRequestsInEveryChunkSize) {
    for (const ValidCase& c : ValidCases()) {
        for (std::size_t chunk : kChunks) {
            const std::string where = std::string(c.Name) + ", chunk " + std::to_string(chunk);
            const Outcome out = FeedInChunks(c.Bytes, chunk);
            EXPECT_FALSE(out.Malformed) << where << ": " << out.Error;
            ASSERT_EQ(out.Requests.size(), 1u) << where;
            ExpectRequest(c, out.Requests[0], where);
            // A request that fits in one piece has no earlier answer to count, hence the
            // condition.
            if (chunk < c.Bytes.size()) {
                EXPECT_GT(out.IncompleteBeforeLast, 0) << where;
            }
        }
    }
}

TEST(RequestReader, BackToBackRequestsAreReadInOrder) {
    std::string all;
    const auto cases = ValidCases();
    for (const ValidCase& c : cases) {
        all += c.Bytes;
    }
    // Nothing separates the requests, and pieces straddle their borders, so after completing one
    // request the reader has to keep the start of the next.
    for (std::size_t chunk : kChunks) {
        const Outcome out = FeedInChunks(all, chunk);
        ASSERT_FALSE(out.Malformed) << "chunk " << chunk << ": " << out.Error;
        ASSERT_EQ(out.Requests.size(), cases.size()) << "chunk " << chunk;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            ExpectRequest(cases[i], out.Requests[i], "chunk " + std::to_string(chunk));
        }
    }
}

TEST(RequestReader, TruncatedRequestWaitsWithoutFailing) {
    const std::string full = RawRpcRequest("ZZSIM ECHO", {RawParam{0, "abc", {}}});
    RequestReader reader;
    // Holds back just the last byte. The substring is a temporary that is gone before Next runs,
    // so the reader must own a copy of what it was fed.
    reader.Feed(full.substr(0, full.size() - 1));
    SimRequest request;
    EXPECT_EQ(reader.Next(request), RequestReader::Status::Incomplete);
    reader.Feed(full.substr(full.size() - 1));
    EXPECT_EQ(reader.Next(request), RequestReader::Status::Complete);
    EXPECT_EQ(request.Params.at(0).Value, "abc");
}

TEST(RequestReader, WireTextArrivesAsUtf8) {
    const Outcome out = FeedInChunks(
        RawRpcRequest("X", {RawParam{0, "caf\xE9 \x80", {}}, RawParam{2, "", {{"\xFC", "\x9D"}}}}),
        3);
    ASSERT_EQ(out.Requests.size(), 1u);
    EXPECT_EQ(out.Requests[0].Params[0].Value, "caf\u00E9 \u20AC");
    EXPECT_EQ(out.Requests[0].Params[1].Mult.at(0).first, "\u00FC");
    EXPECT_EQ(out.Requests[0].Params[1].Mult.at(0).second, "\u009D");
}

struct BadCase {
    const char* Name;
    std::string Bytes;
    const char* ErrorHas;
};

TEST(RequestReader, MalformedRequestsFailWithAClearTextAsSoonAsTheFaultArrives) {
    // Complete by itself, so the case with junk behind it first yields a request and fails only on
    // the extra bytes.
    const std::string good = RawRpcRequest("X", {RawParam{0, "abc", {}}});
    // Read "[ZNV]11302" as the prefix "[ZNV]1", message type 1, count width 3, a fixed 0 and kind
    // 2; type 0 goes with kind 4 instead. Version and name follow, each after a length byte, then
    // the section mark 5 and the parameters. In 52001A001Bx, a type 2 list holds the entry A with
    // value B, and x is neither t nor f. Several cases stop at the bad byte, so the reader may not
    // wait for an end byte. Literals are cut after \x01 because \x010 would be one escape.
    const BadCase cases[] = {
        {"not the prefix", "GET / HTTP/1.1\r\n\r\n", "does not begin with \"[ZNV]1\""},
        {"unknown message type",
         "[ZNV]12302\x01"
         "0\x01X54f\x04",
         "unknown message type '2'"},
        {"count width zero",
         "[ZNV]11002\x01"
         "0\x01X54f\x04",
         "count width '0'"},
        {"count width not a digit", "[ZNV]11x02", "count width 'x'"},
        {"fixed digit", "[ZNV]11312", "expected '0' after the count width"},
        {"message kind", "[ZNV]11309", "expected message kind '2'"},
        {"command kind", "[ZNV]10302", "expected message kind '4'"},
        {"no parameter section",
         "[ZNV]11302\x01"
         "0\x01X"
         "\x04",
         "parameter section '5'"},
        {"empty section",
         "[ZNV]11302\x01"
         "0\x01X5\x04",
         "holds no parameter"},
        {"type code out of range",
         "[ZNV]11302\x01"
         "0\x01X57",
         "type code '7' out of range"},
        {"type code not a digit",
         "[ZNV]11302\x01"
         "0\x01X5A",
         "type code 'A' out of range"},
        {"length not digits",
         "[ZNV]11302\x01"
         "0\x01X500a3abcf\x04",
         "where a digit belongs"},
        {"length runs past the limit",
         "[ZNV]11902\x01"
         "0\x01X50999999999",
         "exceeds the limit"},
        {"missing f",
         "[ZNV]11302\x01"
         "0\x01X50003abcX",
         "expected 'f' at the end of parameter 1"},
        {"bad list separator",
         "[ZNV]11302\x01"
         "0\x01X52001A001Bx",
         "expected 't' or 'f'"},
        {"empty subscript after t",
         "[ZNV]11302\x01"
         "0\x01X52001A001Bt000",
         "empty subscript"},
        {"command with junk after the name", RawDisconnectRequest().substr(0, 16) + "Z",
         "expected the parameter section or the end byte"},
        {"bytes after the end byte", good + "junk", "do not start a new request"},
    };
    for (const BadCase& c : cases) {
        for (std::size_t chunk : {std::size_t{1}, std::size_t{4}, std::size_t{100000}}) {
            const std::string where = std::string(c.Name) + ", chunk " + std::to_string(chunk);
            const Outcome out = FeedInChunks(c.Bytes, chunk);
            EXPECT_TRUE(out.Malformed) << where;
            EXPECT_NE(out.Error.find(c.ErrorHas), std::string::npos) << where << ": " << out.Error;
            // With position 0, rfind can match only at the start, which makes this a prefix test.
            EXPECT_EQ(out.Error.rfind("Malformed request: ", 0), 0u) << where;
        }
    }
}

TEST(RequestReader, StaysFailedOnceTheFramingIsLost) {
    RequestReader reader;
    // The x sits where the count width belongs. From there on the reader cannot tell where another
    // request would begin, so the valid one fed next must not be accepted.
    reader.Feed("[ZNV]11x");
    SimRequest request;
    EXPECT_EQ(reader.Next(request), RequestReader::Status::Malformed);
    reader.Feed(RawRpcRequest("ZNV IM HERE"));
    EXPECT_EQ(reader.Next(request), RequestReader::Status::Malformed);
}

TEST(RequestReader, OversizedRequestFailsInsteadOfGrowingWithoutBound) {
    // A width-9 length field may ask for a huge field; many fields below the field limit may
    // add up beyond the request limit. Both fail before the bytes are all there.
    RequestReader reader;
    // One more than the field limit, zero-filled to nine digits. The limit may have at most nine
    // digits, or 9 - size() would wrap around. No byte of the field itself is fed, so the stated
    // length alone has to cause the failure.
    std::string length = std::to_string(kMaxFieldBytes + 1);
    length.insert(0, 9 - length.size(), '0');
    reader.Feed(
        "[ZNV]11902\x01"
        "0\x01X50" +
        length);
    SimRequest request;
    EXPECT_EQ(reader.Next(request), RequestReader::Status::Malformed);

    RequestReader many;
    many.Feed(
        "[ZNV]11902\x01"
        "0\x01X5");
    const std::string field(kMaxFieldBytes, 'v');
    std::size_t fed = 0;
    RequestReader::Status status = RequestReader::Status::Incomplete;
    // The bound of twice the request limit ends the loop even for a reader that never refuses.
    while (status == RequestReader::Status::Incomplete && fed <= kMaxRequestBytes * 2) {
        // Each field is exactly at the field limit, so none is refused for its own size, and no
        // end byte is sent.
        many.Feed("0" + test::RawLPack(field, 9) + "f");
        fed += field.size();
        status = many.Next(request);
    }
    EXPECT_EQ(status, RequestReader::Status::Malformed);
    // The refusal may come no later than the field that crosses the request limit. With limits of
    // 4 per field and 10 per request, fed would go 4, 8, 12 and stop there, within 14.
    EXPECT_LE(fed, kMaxRequestBytes + kMaxFieldBytes);
}

TEST(CodePage, RoundTripsEveryByteAndReplacesWhatItCannotHold) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    // Bytes without a character in code page 1252 must survive the round trip too.
    EXPECT_EQ(Utf8ToWire(WireToUtf8(all)), all);
    EXPECT_EQ(Utf8ToWire("\u20AC\u2122 \u00E9"), "\x80\x99 \xE9");
    EXPECT_EQ(Utf8ToWire("\u4E2D|\xFF|\xC3"), "?|?|?");  // not in 1252, invalid, cut short
    // These are the first two bytes of a three-byte character. Each stray byte becomes its own
    // question mark, while the whole character two lines up became one.
    EXPECT_EQ(Utf8ToWire("\xE2\x82"), "??");
    // Long runs of ASCII around the others, at every place in a group of eight.
    for (std::size_t at = 0; at < 20; ++at) {
        const std::string ascii(at, 'a');
        EXPECT_EQ(Utf8ToWire(ascii + "\u00E9" + ascii + "\xC3"), ascii + "\xE9" + ascii + "?");
    }
}

}  // namespace
}  // namespace kestrine::sim

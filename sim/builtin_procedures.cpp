/*
 * Supplies the procedures a SimServer answers by name, with the text helpers they share. A handler
 * receives its connection and request, checks required parameters through Literal and returns a
 * SimReply. The echo builds its whole answer in memory, while the bulk reply hands back a
 * DataSource that produces blocks as the sender asks for them. The fault handlers keep a reference
 * to the server, which must therefore outlive them; the set and get handlers work on the calling
 * connection alone.
 */
#include "sim/builtin_procedures.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "sim/sim_server.h"

namespace kestrine::sim {
namespace {

// Bytes of 0x80 and above pass through unchanged, so UTF-8 text stays intact. For example "a^b"
// becomes "a\x5Eb".
std::string Escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, a byte of 0x80 or more would be negative and count as below 0x20
        // without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '\\' || c == '^' || c == '=') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// The result refers into the request, so it is valid only while the request lives. A missing
// parameter and one of another type both throw; the index in the message counts from 0.
const std::string& Literal(const SimRequest& request, std::size_t index, const char* what) {
    if (index >= request.Params.size() || request.Params[index].Type != kTypeLiteral) {
        throw std::invalid_argument(request.Procedure + ": parameter " + std::to_string(index) +
                                    " (" + what + ") must be a literal");
    }
    return request.Params[index].Value;
}

// Unlike Literal this does not look at the type, and a missing parameter gives an empty text.
std::string OptionalLiteral(const SimRequest& request, std::size_t index) {
    return index < request.Params.size() ? request.Params[index].Value : std::string();
}

std::size_t Count(const std::string& text, std::size_t limit, const char* what) {
    // Digits only, so signs and spaces are refused. At most nine of them keeps the value below
    // 1,000,000,000, which stoul can hold; zero is accepted.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        throw std::invalid_argument(std::string("ZZSIM BULK: ") + what + " '" + text +
                                    "' is not a number");
    }
    const std::size_t value = std::stoul(text);
    if (value > limit) {
        throw std::invalid_argument(std::string("ZZSIM BULK: ") + what + " above " +
                                    std::to_string(limit));
    }
    return value;
}

SimReply Text(std::string data) {
    SimReply reply;
    reply.Data = std::move(data);
    return reply;
}

}  // namespace

std::string EchoLine(std::size_t index, const SimParam& param) {
    std::string line = std::to_string(index) + "^" + TypeName(param.Type);
    switch (param.Type) {
        case kTypeList:
        case kTypeGlobal:
            for (const auto& [subscript, value] : param.Mult) {
                line += "^" + Escaped(subscript) + "=" + Escaped(value);
            }
            break;
        case kTypeEmpty:
            break;
        default:
            line += "^" + Escaped(param.Value);
            break;
    }
    return line;
}

namespace {

// Writes n in decimal, at least `digits` wide with leading zeros; returns the end.
char* PutNumber(char* p, unsigned long n, int digits = 1) {
    // The longest 64-bit value has 20 digits, so the conversion always fits and its error code
    // need not be read.
    char text[24];
    char* end = std::to_chars(text, text + sizeof text, n).ptr;
    // The width is a minimum: 7 with two digits gives "07", while 123 with two digits is written
    // whole.
    for (int pad = digits - static_cast<int>(end - text); pad > 0; --pad) {
        *p++ = '0';
    }
    const std::size_t size = static_cast<std::size_t>(end - text);
    std::memcpy(p, text, size);
    return p + size;
}

// N counts the literal's closing zero byte, hence N - 1. Nothing checks the space left, so the
// caller's buffer must have room.
template <std::size_t N>
char* Put(char* p, const char (&text)[N]) {
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}

}  // namespace

// Built in a fixed buffer: this runs once per line of replies of tens of megabytes.
void AppendBulkOrderLine(std::string& out, std::size_t index, std::size_t width) {
    const unsigned long i = index;
    char line[320];  // the pieces take at most about 200 bytes
    char* p = line;
    // Everything derives from the index, so the same index gives the same line. Index 0 starts
    // "01/01/2018^0.00^AGENT,000^2237-000000^0.00^1^PURCHASE ORDER^800000". Days stop at 28, so
    // every month and day pair is a real date.
    p = PutNumber(p, i % 12 + 1, 2);
    p = Put(p, "/");
    p = PutNumber(p, i % 28 + 1, 2);
    p = Put(p, "/2018^");
    p = PutNumber(p, (i * 37) % 100000);
    p = Put(p, ".");
    p = PutNumber(p, i % 100, 2);
    p = Put(p, "^AGENT,");
    p = PutNumber(p, i % 1000, 3);
    p = Put(p, "^2237-");
    p = PutNumber(p, i % 1000000, 6);
    p = Put(p, "^");
    p = PutNumber(p, (i * 13) % 10000);
    p = Put(p, ".");
    p = PutNumber(p, (i * 7) % 100, 2);
    p = Put(p, "^");
    p = PutNumber(p, i + 1);
    p = Put(p, "^PURCHASE ORDER^8");
    p = PutNumber(p, i % 100000, 5);
    p = Put(p, "^VENDOR ");
    p = PutNumber(p, i % 5000);
    p = Put(p, "^");
    p = PutNumber(p, i % 17 + 1);
    p = Put(p, "^660^DESTINATION^PURCHASE CARD^660-C");
    p = PutNumber(p, i % 100000, 5);
    p = Put(p, "^ORDERED^");
    p = PutNumber(p, i % 1000, 3);
    p = Put(p, "^WAREHOUSE ");
    p = PutNumber(p, i % 20);
    p = Put(p, "^HOLDER ");
    p = PutNumber(p, i % 3000);
    p = Put(p, "^^^");
    const std::size_t length = static_cast<std::size_t>(p - line);
    out.append(line, length);
    // The filler follows the final "^", so it adds no piece. A line already longer than the width
    // is not cut.
    if (length < width) {
        out.append(width - length, 'X');
    }
}

std::string BulkOrderLine(std::size_t index, std::size_t width) {
    std::string out;
    AppendBulkOrderLine(out, index, width);
    return out;
}

void RegisterBuiltinProcedures(SimServer& server) {
    server.RegisterProcedure("ZNV IM HERE",
                             [](SimConnection&, const SimRequest&) { return Text("1"); });
}

void RegisterAdminProcedures(SimServer& server) {
    server.RegisterProcedure("ZZSIM ECHO", [](SimConnection&, const SimRequest& request) {
        std::string data;
        for (std::size_t i = 0; i < request.Params.size(); ++i) {
            data += EchoLine(i, request.Params[i]) + "\r\n";
        }
        return Text(std::move(data));
    });

    server.RegisterProcedure("ZZSIM BULK", [](SimConnection&, const SimRequest& request) {
        const std::size_t lines = Count(Literal(request, 0, "line count"), kMaxBulkLines, "lines");
        const std::size_t width = Count(Literal(request, 1, "line width"), kMaxBulkWidth, "width");
        // The position must outlast this handler, since the source runs later, while the reply is
        // sent. Being shared, it also stays one position if the function object is copied.
        auto next = std::make_shared<std::size_t>(0);
        SimReply reply;
        reply.DataSource = [next, lines, width](std::string& block) {
            // The size is tested before a line is added, so a block can pass 64 KiB by up to one
            // line.
            while (*next < lines && block.size() < 64 * 1024) {
                AppendBulkOrderLine(block, (*next)++, width);
                block += "\r\n";
            }
            // False marks the block just filled as the last one, so the sender must still send its
            // contents.
            return *next < lines;
        };
        return reply;
    });

    server.RegisterProcedure("ZZSIM FAULT", [&server](SimConnection&, const SimRequest& request) {
        std::string line = Literal(request, 0, "procedure");
        // Missing parameters become empty pieces, so the parser always gets at least five: a lone
        // "X" gives "X^^^^".
        for (std::size_t i = 1; i < 5; ++i) {
            line += "^" + OptionalLiteral(request, i);
        }
        const SimFaultLine fault = ParseFaultLine(line);
        // A refusal concerns new connections, not a procedure, so the delay serves as its duration
        // and no fault is stored.
        if (fault.Refuse) {
            server.RefuseConnectionsFor(fault.Fault.DelayMs);
        } else {
            server.SetFault(fault.Procedure, fault.Fault);
        }
        return Text("1");
    });

    server.RegisterProcedure("ZZSIM CLEAR FAULTS", [&server](SimConnection&, const SimRequest&) {
        server.ClearFaults();
        return Text("1");
    });

    server.RegisterProcedure("ZZSIM SET", [](SimConnection& connection, const SimRequest& request) {
        // Without a second parameter an empty text is stored.
        connection.SetValue(Literal(request, 0, "name"), OptionalLiteral(request, 1));
        return Text("1");
    });

    server.RegisterProcedure("ZZSIM GET", [](SimConnection& connection, const SimRequest& request) {
        return Text(connection.Value(Literal(request, 0, "name")));
    });
}

}  // namespace kestrine::sim

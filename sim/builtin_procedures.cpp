#include "sim/builtin_procedures.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "sim/sim_server.h"

namespace kestrine::sim {
namespace {

std::string Escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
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

const std::string& Literal(const SimRequest& request, std::size_t index, const char* what) {
    if (index >= request.Params.size() || request.Params[index].Type != kTypeLiteral) {
        throw std::invalid_argument(request.Procedure + ": parameter " + std::to_string(index) +
                                    " (" + what + ") must be a literal");
    }
    return request.Params[index].Value;
}

std::string OptionalLiteral(const SimRequest& request, std::size_t index) {
    return index < request.Params.size() ? request.Params[index].Value : std::string();
}

std::size_t Count(const std::string& text, std::size_t limit, const char* what) {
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

std::string BulkOrderLine(std::size_t index, std::size_t width) {
    const unsigned long i = index;
    char line[512];
    const int n = std::snprintf(
        line, sizeof line,
        "%02lu/%02lu/2018^%lu.%02lu^AGENT,%03lu^2237-%06lu^%lu.%02lu^%lu^PURCHASE ORDER^"
        "8%05lu^VENDOR %lu^%lu^660^DESTINATION^PURCHASE CARD^660-C%05lu^ORDERED^%03lu^"
        "WAREHOUSE %lu^HOLDER %lu^^^",
        i % 12 + 1, i % 28 + 1, (i * 37) % 100000, i % 100, i % 1000, i % 1000000, (i * 13) % 10000,
        (i * 7) % 100, i + 1, i % 100000, i % 5000, i % 17 + 1, i % 100000, i % 1000, i % 20,
        i % 3000);
    std::string out(line, static_cast<std::size_t>(n));
    if (out.size() < width) {
        out.append(width - out.size(), 'X');
    }
    return out;
}

void RegisterBuiltinProcedures(SimServer& server) {
    server.RegisterProcedure("ZNV IM HERE",
                             [](SimConnection&, const SimRequest&) { return Text("1"); });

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
        auto next = std::make_shared<std::size_t>(0);
        SimReply reply;
        reply.DataSource = [next, lines, width](std::string& block) {
            while (*next < lines && block.size() < 64 * 1024) {
                block += BulkOrderLine((*next)++, width);
                block += "\r\n";
            }
            return *next < lines;
        };
        return reply;
    });

    server.RegisterProcedure("ZZSIM FAULT", [&server](SimConnection&, const SimRequest& request) {
        std::string line = Literal(request, 0, "procedure");
        for (std::size_t i = 1; i < 5; ++i) {
            line += "^" + OptionalLiteral(request, i);
        }
        const SimFaultLine fault = ParseFaultLine(line);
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
        connection.SetValue(Literal(request, 0, "name"), OptionalLiteral(request, 1));
        return Text("1");
    });

    server.RegisterProcedure("ZZSIM GET", [](SimConnection& connection, const SimRequest& request) {
        return Text(connection.Value(Literal(request, 0, "name")));
    });
}

}  // namespace kestrine::sim

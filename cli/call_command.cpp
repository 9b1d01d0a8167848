#include "cli/call_command.h"

#include <charconv>
#include <ostream>

#include "broker/errors.h"
#include "broker/params.h"
#include "broker/session.h"
#include "broker/wire_format.h"
#include "cli/program.h"

namespace kestrine::cli {

namespace {

bool ParseNumber(const std::string& text, long long low, long long high, int& value) {
    long long n = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, n);
    if (text.empty() || ec != std::errc() || ptr != end || n < low || n > high) {
        return false;
    }
    value = static_cast<int>(n);
    return true;
}

// Broker messages break lines with CR LF; a terminal wants LF.
std::string ForTerminal(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                continue;
            }
            out += '\n';
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

bool ParseServer(const std::string& text, std::string& host, int& port) {
    std::string portText;
    if (!text.empty() && text[0] == '[') {
        std::size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            return false;
        }
        host = text.substr(1, close - 1);
        portText = text.substr(close + 2);
    } else {
        std::size_t colon = text.rfind(':');
        if (colon == std::string::npos || text.find(':') != colon) {
            return false;
        }
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
    }
    return !host.empty() && ParseNumber(portText, 1, 65535, port);
}

bool ParseCallArguments(const std::vector<std::string>& args, TCallOptions& options,
                        std::string& error) {
    bool haveServer = false;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a.rfind("--", 0) != 0) {
            break;
        }
        std::string name = a;
        std::string value;
        std::size_t eq = a.find('=');
        if (eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
        } else if (name == "--server" || name == "--timeout") {
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return false;
            }
            value = args[++i];
        }
        if (name == "--server") {
            if (!ParseServer(value, options.Host, options.Port)) {
                error = "--server wants HOST:PORT with a port from 1 to 65535, not '" + value + "'";
                return false;
            }
            haveServer = true;
        } else if (name == "--timeout") {
            if (!ParseNumber(value, 0, 86400, options.TimeLimit)) {
                error = "--timeout wants whole seconds from 0 to 86400, not '" + value + "'";
                return false;
            }
        } else {
            error = "unknown option '" + a + "'";
            return false;
        }
    }
    if (!haveServer) {
        error = "--server HOST:PORT is required";
        return false;
    }
    if (i >= args.size() || args[i].empty()) {
        error = "no remote procedure given";
        return false;
    }
    options.Procedure = args[i];
    options.Literals.assign(args.begin() + static_cast<long>(i) + 1, args.end());
    return true;
}

int RunCall(const TCallOptions& options, std::ostream& out, std::ostream& err) {
    TZNVWinsock session;
    TSocket socket = kInvalidSocket;
    int status = kExitOk;
    try {
        socket = session.NetworkConnect(options.Host, options.Port);
        if (!session.IsConnected()) {
            err << "kestrine-cli: the server dropped the connection at once (it answered "
                   "\"(connection lost)\")\n";
            return kExitFailed;
        }
        TParams params;
        for (std::size_t n = 0; n < options.Literals.size(); ++n) {
            params[n].SetPType(TParamType::literal);
            params[n].SetValue(options.Literals[n]);
        }
        std::string securitySegment;
        std::string applicationSegment;
        std::string text = session.tCall(socket, options.Procedure, "0", &params, securitySegment,
                                         applicationSegment, options.TimeLimit);
        if (!securitySegment.empty()) {
            // The server refused the call and said why.
            err << "kestrine-cli: " << ForTerminal(securitySegment) << "\n";
            status = kExitFailed;
        } else {
            for (const std::string& line : SplitResultLines(text)) {
                out << line << "\n";
            }
        }
    } catch (const EBrokerError& e) {
        err << "kestrine-cli: " << ForTerminal(e.what()) << "\n";
        status = kExitFailed;
    } catch (const EGeneralError& e) {
        err << "kestrine-cli: " << ForTerminal(e.what()) << "\n";
        status = kExitFailed;
    }
    session.NetworkDisconnect(socket);
    out.flush();
    return status;
}

}  // namespace kestrine::cli

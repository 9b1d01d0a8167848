/*
 * Answers the remote procedure calls that turn tokens into sign-ons and hand out application
 * handles, with the server's token ledger as the shared state. A sign-on call joins the token's
 * pieces, redeems the result in the ledger and passes the user found to AcceptToken. The other
 * registered procedures need a connection that is already signed on, and those that concern a user
 * take it from there.
 */
#include "sim/token_procedures.h"

#include <algorithm>
#include <string>
#include <vector>

#include "sim/signon_procedures.h"
#include "sim/sim_server.h"
#include "sim/token_ledger.h"
#include "sim/user_store.h"

namespace kestrine::sim {

namespace {

SimReply Lines(const std::vector<std::string>& lines) {
    SimReply reply;
    for (const std::string& line : lines) {
        reply.Data += line + "\r\n";
    }
    return reply;
}

// A parameter that is absent or of another type gives the fallback, so callers need no bounds
// check.
std::string LiteralOr(const SimRequest& request, std::size_t index, std::string fallback = "") {
    if (index < request.Params.size() && request.Params[index].Type == kTypeLiteral) {
        return request.Params[index].Value;
    }
    return fallback;
}

// The token from its pieces, in the order of their numeric subscripts.
std::string JoinedPieces(const SimParam& param) {
    std::vector<std::pair<long long, const std::string*>> pieces;
    for (const auto& [subscript, value] : param.Mult) {
        // Nine digits at most keep stoll in range. One malformed subscript voids the whole token.
        if (subscript.empty() || subscript.size() > 9 ||
            subscript.find_first_not_of("0123456789") != std::string::npos) {
            return "";
        }
        pieces.emplace_back(std::stoll(subscript), &value);
    }
    // The order must be numeric: as text "10" sorts before "2", which would scramble a token of
    // more than ten pieces.
    std::sort(pieces.begin(), pieces.end());
    std::string token;
    for (const auto& piece : pieces) {
        token += *piece.second;
    }
    return token;
}

SimReply ValidateToken(SimServer& server, SimConnection& connection, const SimRequest& request) {
    std::int64_t duz = 0;
    if (!request.Params.empty() && request.Params[0].Type == kTypeGlobal) {
        duz = server.Tokens().Redeem(SimTokenLedger::Kind::Saml, JoinedPieces(request.Params[0]));
    }
    if (duz == 0) {
        // A refused token also ends any sign-on the connection already had.
        connection.SignOn().DUZ = 0;
        return Lines({"0", "0", "0", "The token was not accepted.", "0", "0"});
    }
    return AcceptToken(server.Users(), connection, duz);
}

// The logon identifier value of a user as other applications of the context know it.
std::string LogonIdValue(SimServer& server, std::int64_t duz) {
    return std::to_string(duz) + "@" + server.Users().System().DomainName;
}

}  // namespace

std::int64_t RedeemAppHandle(SimServer& server, const SimRequest& request) {
    const std::string handle = LiteralOr(request, 0);
    return handle.empty() ? 0 : server.Tokens().Redeem(SimTokenLedger::Kind::AppHandle, handle);
}

// The handlers keep a plain pointer to the server, so it must outlive them.
void RegisterTokenProcedures(SimServer& server) {
    SimServer* s = &server;
    // Registered without an access level, since this call is itself a way to sign on.
    server.RegisterProcedure("YQS ESSO VALIDATE", [s](SimConnection& c, const SimRequest& request) {
        return ValidateToken(*s, c, request);
    });
    server.RegisterProcedure(
        "YQS IAM BIND USER",
        [s](SimConnection& c, const SimRequest& request) {
            const bool accepted =
                s->Tokens().RecordBinding(c.SignOn().DUZ, LiteralOr(request, 0),
                                          LiteralOr(request, 1), LiteralOr(request, 2));
            return Lines({accepted ? "1" : "0"});
        },
        SimAccess::SignedOn);
    server.RegisterProcedure(
        "YQS GET CCOW TOKEN",
        [s](SimConnection& c, const SimRequest&) {
            const std::int64_t duz = c.SignOn().DUZ;
            return Lines({s->Tokens().NewHandle(duz), LogonIdValue(*s, duz)});
        },
        SimAccess::SignedOn);
    server.RegisterProcedure(
        "YQS CCOW VAULT PARAM",
        [s](SimConnection&, const SimRequest&) {
            const auto& [first, second] = s->Tokens().VaultPasscode();
            return Lines({first, second});
        },
        SimAccess::SignedOn);
}

}  // namespace kestrine::sim

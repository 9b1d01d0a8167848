#include "sim/signon_procedures.h"

#include <stdexcept>
#include <vector>

#include "broker/cipher.h"
#include "broker/errors.h"
#include "sim/sim_server.h"
#include "sim/token_procedures.h"
#include "sim/user_store.h"

namespace kestrine::sim {
namespace {

constexpr const char* kNotSignedOnText = "Not signed on.";

// Each line ends with CR LF, so an empty last line is still a line.
SimReply Lines(const std::vector<std::string>& lines) {
    SimReply reply;
    for (const std::string& line : lines) {
        reply.Data += line;
        reply.Data += "\r\n";
    }
    return reply;
}

// Data stays empty, so the text travels only in the security segment.
SimReply Refusal(std::string text) {
    SimReply reply;
    reply.SecuritySegment = std::move(text);
    return reply;
}

// The index counts from 0. A missing or differently typed parameter throws, so the callers go on
// only with a real value.
std::string Literal(const SimRequest& request, std::size_t index) {
    if (index >= request.Params.size() || request.Params[index].Type != kTypeLiteral) {
        throw std::invalid_argument(request.Procedure + ": parameter " + std::to_string(index) +
                                    " must be a literal");
    }
    return request.Params[index].Value;
}

// The plain text of an enciphered parameter; nothing when it is not enciphered text. The table
// is the one the CipherTable setting names, as on the client, so both sides keep the same rows.
std::optional<std::string> Deciphered(const std::string& text) {
    try {
        return CipherDecode(text, ActiveCipherTable());
    } catch (const EGeneralError&) {
        return std::nullopt;
    }
}

// The division a connection works in before the user chooses: the default, or the only one.
std::string StartingDivision(const std::vector<SimDivision>& divisions) {
    for (const SimDivision& division : divisions) {
        if (division.Default) {
            return division.Id;
        }
    }
    // With two or more divisions and no default the result is empty, and the division stays unset
    // until the client chooses one.
    return divisions.size() == 1 ? divisions[0].Id : std::string();
}

// Clears the context, so one chosen under an earlier user does not carry over. The failure count
// is left to the callers.
void SignOnAs(SimConnection& connection, UserStore& users, std::int64_t duz) {
    SimSignOnState& state = connection.SignOn();
    state.DUZ = duz;
    state.PendingDUZ = 0;
    state.Division = StartingDivision(users.UserDivisions(duz));
    state.Context.clear();
}

// The client reads these lines by position: DUZ, give up, expired, text, a fixed "0", the number
// of message lines, then those lines. DUZ 42 with one message gives "42", "0", "0", the text, "0",
// "1" and the message.
SimReply Validation(const std::string& duz, bool giveUp, bool expired, const std::string& text,
                    const std::vector<std::string>& message = {}) {
    std::vector<std::string> lines = {
        duz, giveUp ? "1" : "0", expired ? "1" : "0", text, "0", std::to_string(message.size())};
    lines.insert(lines.end(), message.begin(), message.end());
    return Lines(lines);
}

SimReply ValidateCodes(const SimOptions& options, UserStore& users, SimConnection& connection,
                       const SimRequest& request) {
    SimSignOnState& state = connection.SignOn();
    // A new validation starts over, whoever was signed on before.
    state = SimSignOnState{0, 0, "", "", state.FailedValidations};
    if (state.FailedValidations >= kMaxFailedValidations) {
        return Validation("0", true, false, kLockedOutText);
    }
    SimCodeCheck check;
    if (const auto plain = Deciphered(Literal(request, 0))) {
        const std::size_t semicolon = plain->find(';');
        if (semicolon != std::string::npos) {
            check = users.CheckCodes(std::string_view(*plain).substr(0, semicolon),
                                     std::string_view(*plain).substr(semicolon + 1));
        }
    }
    switch (check.What) {
        case SimCodeCheck::Result::Valid: {
            SignOnAs(connection, users, check.DUZ);
            state.FailedValidations = 0;
            const std::optional<SimUser> user = users.User(check.DUZ);
            std::vector<std::string> message;
            if (check.EarlierFailures > 0) {
                message.push_back(std::to_string(check.EarlierFailures) +
                                  " invalid sign-on attempt(s) were made with your access code "
                                  "since you last signed on.");
            }
            return Validation(std::to_string(check.DUZ), false, false,
                              "Signed on as " + (user ? user->StandardName : std::string()) + ".",
                              message);
        }
        case SimCodeCheck::Result::Expired:
            state.PendingDUZ = check.DUZ;
            return Validation("0", false, true, kExpiredText);
        case SimCodeCheck::Result::LockedOut:
        case SimCodeCheck::Result::Invalid:
            break;
    }
    if (check.LockBegun) {
        WriteLog(options, "orvane-sim: user " + std::to_string(check.DUZ) + " locked out for " +
                              std::to_string(options.Lockout.LockMs / 1000) + " s after " +
                              std::to_string(options.Lockout.MaxFailures) +
                              " invalid validations within " +
                              std::to_string(options.Lockout.WindowMs / 1000) +
                              " s; until then the user's validations are refused");
    }
    ++state.FailedValidations;
    const bool giveUp = state.FailedValidations >= kMaxFailedValidations;
    return Validation("0", giveUp, false, giveUp ? kLockedOutText : kInvalidCodesText);
}

}  // namespace

SimReply AcceptToken(UserStore& users, SimConnection& connection, std::int64_t duz) {
    SimSignOnState& state = connection.SignOn();
    state = SimSignOnState{0, 0, "", "", state.FailedValidations};
    const std::optional<SimUser> user = users.User(duz);
    if (!user) {
        return Validation("0", false, false, "The token names no user of this server.");
    }
    SignOnAs(connection, users, duz);
    state.FailedValidations = 0;
    return Validation(std::to_string(duz), false, false,
                      "Signed on as " + user->StandardName + ".");
}

namespace {

// Works for a signed-on user and for one held back by an expired code. The reply is "0" on
// success, or "1" and a line with the reason; the stored code changes only after all checks have
// passed.
SimReply ChangeVerifyCode(UserStore& users, SimConnection& connection, const SimRequest& request) {
    SimSignOnState& state = connection.SignOn();
    const std::int64_t duz = state.SignedOn() ? state.DUZ : state.PendingDUZ;
    if (duz == 0) {
        return Lines({"1", kNotSignedOnText});
    }
    // old^new^confirmation, each enciphered; the cipher never produces a caret.
    const std::string text = Literal(request, 0);
    std::vector<std::string> codes;
    std::size_t from = 0;
    for (;;) {
        const std::size_t caret = text.find('^', from);
        // At the last piece caret is npos, and the oversized count makes substr stop at the end of
        // the text. "A^B^C" is cut at 0, 2 and 4 into three codes.
        const auto plain = Deciphered(text.substr(from, caret - from));
        if (!plain) {
            return Lines({"1", "The verify codes could not be read."});
        }
        codes.push_back(*plain);
        if (caret == std::string::npos) {
            break;
        }
        from = caret + 1;
    }
    if (codes.size() != 3) {
        return Lines({"1", "The verify codes could not be read."});
    }
    // The current code is checked before the new one is judged, so a caller who does not know it
    // learns nothing else.
    if (!users.VerifyCodeMatches(duz, codes[0])) {
        return Lines({"1", "The current verify code is not correct."});
    }
    // An empty text means the new code is acceptable.
    if (std::string problem = NewVerifyCodeProblem(codes[0], codes[1], codes[2]);
        !problem.empty()) {
        return Lines({"1", problem});
    }
    users.SetVerifyCode(duz, codes[1]);
    // Only a pending user is signed on here. For one already signed on, SignOnAs would reset the
    // chosen division and clear the context.
    if (!state.SignedOn()) {
        SignOnAs(connection, users, duz);
    }
    return Lines({"0"});
}

SimReply DivisionList(UserStore& users, const SimConnection& connection) {
    const std::vector<SimDivision> divisions = users.UserDivisions(connection.SignOn().DUZ);
    // A single division also answers "0", since StartingDivision has already selected it.
    if (divisions.size() < 2) {
        return Lines({"0"});  // nothing to choose
    }
    std::vector<std::string> lines = {std::to_string(divisions.size())};
    for (std::size_t i = 0; i < divisions.size(); ++i) {
        const SimDivision& d = divisions[i];
        // Numbered from 1, with the default flag last. Two divisions could give "2",
        // "1^North^500^1" and "2^South^501^0".
        lines.push_back(std::to_string(i + 1) + "^" + d.Name + "^" + d.Id + "^" +
                        (d.Default ? "1" : "0"));
    }
    return Lines(lines);
}

// Only a division in the user's own list is accepted; with another id the reply is "0" and the
// earlier choice stays.
SimReply ChooseDivision(UserStore& users, SimConnection& connection, const SimRequest& request) {
    const std::string id = Literal(request, 0);
    for (const SimDivision& division : users.UserDivisions(connection.SignOn().DUZ)) {
        if (division.Id == id) {
            connection.SignOn().Division = id;
            return Lines({"1"});
        }
    }
    return Lines({"0"});
}

SimReply UserInfo(UserStore& users, const SimConnection& connection) {
    const SimSignOnState& state = connection.SignOn();
    // Refusing on the lookup rather than on SignedOn() also covers a DUZ the store does not know.
    const std::optional<SimUser> user = users.User(state.DUZ);
    if (!user) {
        return Refusal(kNotSignedOnText);
    }
    // The order of the lines is the format. The division comes from the connection, since it is
    // the one chosen for this session.
    return Lines({std::to_string(user->DUZ), user->Name, user->StandardName, state.Division,
                  user->Title, user->ServiceSection, user->Language, user->DTime, user->Mpix});
}

SimReply CreateContext(UserStore& users, SimConnection& connection, const SimRequest& request) {
    SimSignOnState& state = connection.SignOn();
    // Cleared first, so a failed request leaves the connection with no context instead of the
    // previous one.
    state.Context.clear();
    const auto name = Deciphered(Literal(request, 0));
    if (!name) {
        return Refusal("The context name could not be read.");
    }
    // The empty context is the one every signed-on connection starts in.
    if (!name->empty() && !users.MayUseContext(state.DUZ, *name)) {
        return Refusal("The user " + std::string(kNoAccessText) + " '" + *name + "'.");
    }
    state.Context = *name;
    SimReply reply;
    reply.Data = "1";  // read as the whole reply text, so without a line break
    return reply;
}

}  // namespace

void RegisterSignOnProcedures(SimServer& server) {
    SimServer* s = &server;
    server.RegisterProcedure("YQS SIGNON SETUP", [s](SimConnection&, const SimRequest&) {
        const SimSystem system = s->Users().System();
        return Lines({system.ServerName, system.Volume, system.UCI, "", "", "0", system.DomainName,
                      system.Production ? "1" : "0"});
    });
    server.RegisterProcedure("YQS INTRO MSG", [s](SimConnection&, const SimRequest&) {
        return Lines(s->Users().System().IntroLines);
    });
    server.RegisterProcedure("YQS AV HELP", [s](SimConnection&, const SimRequest&) {
        return Lines({s->Users().System().VerifyCodeHelp});
    });
    server.RegisterProcedure("YQS AV CODE", [s](SimConnection& c, const SimRequest& request) {
        if (const std::int64_t duz = RedeemAppHandle(*s, request)) {
            return AcceptToken(s->Users(), c, duz);
        }
        return ValidateCodes(s->Options(), s->Users(), c, request);
    });
    server.RegisterProcedure("YQS CVC", [s](SimConnection& c, const SimRequest& request) {
        return ChangeVerifyCode(s->Users(), c, request);
    });
    server.RegisterProcedure("YQS GET USER INFO", [s](SimConnection& c, const SimRequest&) {
        return UserInfo(s->Users(), c);
    });
    server.RegisterProcedure("YQS DIVISION GET", [s](SimConnection& c, const SimRequest&) {
        return c.SignOn().SignedOn() ? DivisionList(s->Users(), c) : Refusal(kNotSignedOnText);
    });
    server.RegisterProcedure("YQS DIVISION SET", [s](SimConnection& c, const SimRequest& request) {
        return c.SignOn().SignedOn() ? ChooseDivision(s->Users(), c, request)
                                     : Refusal(kNotSignedOnText);
    });
    server.RegisterProcedure(
        "ZNV CREATE CONTEXT",
        [s](SimConnection& c, const SimRequest& request) {
            return CreateContext(s->Users(), c, request);
        },
        SimAccess::SignedOn);
    server.RegisterProcedure(
        "ZNV GET BROKER INFO",
        [s](SimConnection&, const SimRequest&) {
            return Lines({std::to_string(s->Users().System().BrokerTimeout)});
        },
        SimAccess::SignedOn);
}

}  // namespace kestrine::sim

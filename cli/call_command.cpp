/*
 * Takes the `call` command from its argument words to printed result lines. Parsing fills a
 * TCallOptions and refuses a request that could not be packed, so that is known before a session
 * exists. Running opens the session, creates the context if one is named, loads the procedure and
 * literals into the session's broker and makes the call. A step that fails ends the run at once,
 * so nothing is written to out unless the call succeeded.
 */
#include "cli/call_command.h"

#include <ostream>

#include "broker/carrowin.h"
#include "broker/params.h"
#include "cli/hints.h"
#include "cli/options.h"
#include "cli/program.h"
#include "cli/session.h"
#include "cli/terminal.h"

namespace kestrine::cli {

bool ParseCallArguments(const std::vector<std::string>& args, TCallOptions& options,
                        std::string& error) {
    TParsedArguments parsed;
    if (!ParseArguments(*FindCommand("call"), args, parsed, error)) {
        return false;
    }
    // ParseArguments reports success as soon as it meets --help, with operands still unread, so
    // that case has to be turned into a failure here.
    if (parsed.Help) {
        error = "--help is not a call";
        return false;
    }
    return CallOptionsFromArguments(parsed, options, error);
}

bool CallOptionsFromArguments(const TParsedArguments& parsed, TCallOptions& options,
                              std::string& error) {
    if (!ConnectionFromArguments(parsed, options, error)) {
        return false;
    }
    if (parsed.Has("--context")) {
        options.Context = parsed.Value("--context");
        // "--context=" passes the parser with an empty value, and RunCall would take an empty
        // Context as none wanted.
        if (options.Context.empty()) {
            error = "--context needs a value (NAME)";
            return false;
        }
    }
    // The parser counts operands but accepts an empty word as one, hence the second test.
    if (parsed.Operands.empty() || parsed.Operands[0].empty()) {
        error = "no remote procedure given";
        return false;
    }
    options.Procedure = parsed.Operands[0];
    options.Literals.assign(parsed.Operands.begin() + 1, parsed.Operands.end());
    error = PackingProblem(options.Procedure, options.Literals);
    return error.empty();
}

int RunCall(const TCallOptions& options, std::ostream& out, std::ostream& err) {
    TTtyTerminal terminal;
    return RunCall(options, out, err, terminal);
}

int RunCall(const TCallOptions& options, std::ostream& out, std::ostream& err,
            TTerminal& terminal) {
    TCliSession session(options, err, terminal);
    if (!session.Open()) {
        return kExitFailed;
    }
    if (!options.Context.empty() && !session.CreateContext(options.Context)) {
        return kExitFailed;
    }
    session.WarnUnsendable("the procedure name", options.Procedure);
    TCarrowin& broker = session.Broker();
    broker.SetRemoteProcedure(options.Procedure);
    // Parameters are indexed from 0, while the warning numbers literals from 1, as PackingProblem
    // does.
    for (std::size_t n = 0; n < options.Literals.size(); ++n) {
        session.WarnUnsendable("literal " + std::to_string(n + 1), options.Literals[n]);
        broker.Param()[n].SetPType(TParamType::literal);
        broker.Param()[n].SetValue(options.Literals[n]);
    }
    if (!session.Call()) {
        return kExitFailed;
    }
    for (const std::string& line : broker.Results()) {
        out << line << "\n";
    }
    out.flush();
    return kExitOk;
}

}  // namespace kestrine::cli

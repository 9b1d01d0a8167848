#include "cli/program.h"

#include <ostream>

#include "cli/call_command.h"

namespace kestrine::cli {

std::string UsageText() {
    return "usage: kestrine-cli call --server HOST:PORT [--timeout SECONDS] PROCEDURE "
           "[LITERAL ...]\n"
           "\n"
           "  call   connect to the server, run PROCEDURE with the literal parameters,\n"
           "         print each result line and disconnect\n"
           "\n"
           "  --server HOST:PORT   the server (an IPv6 address as [ADDRESS]:PORT)\n"
           "  --timeout SECONDS    how long the call may wait for the server (default 30;\n"
           "                       0 waits without limit)\n"
           "\n"
           "Exit status: 0 done, 1 the connection or the call failed, 2 bad usage.\n";
}

int RunProgram(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << UsageText();
        return kExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        out << UsageText();
        return kExitOk;
    }
    if (args[0] != "call") {
        err << "kestrine-cli: unknown command '" << args[0] << "'\n" << UsageText();
        return kExitUsage;
    }
    TCallOptions options;
    std::string error;
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (!ParseCallArguments(rest, options, error)) {
        err << "kestrine-cli: " << error << "\n" << UsageText();
        return kExitUsage;
    }
    return RunCall(options, out, err);
}

}  // namespace kestrine::cli

#include "cli/program.h"

#include <ostream>

#include "cli/call_command.h"
#include "cli/terminal.h"

namespace kestrine::cli {

std::string UsageText() {
    return "usage: kestrine-cli call [--server HOST:PORT] [--timeout SECONDS] [--context NAME]\n"
           "                        [--division ID] [--ssh | --plink] [--ssh-port PORT]\n"
           "                        [--ssh-user NAME] [--ssh-hide] PROCEDURE [LITERAL ...]\n"
           "\n"
           "  call   connect to the server, sign on, run PROCEDURE with the literal parameters,\n"
           "         print each result line and disconnect\n"
           "\n"
           "  --server HOST:PORT   the server (an IPv6 address as [ADDRESS]:PORT); without it\n"
           "                       the single or first entry of the server list\n"
           "  --timeout SECONDS    how long each call may wait for the server (default and\n"
           "                       least 30)\n"
           "  --context NAME       the application context to create before the call\n"
           "  --division ID        the division to work in, for a user with several; without\n"
           "                       it they are listed on the terminal to choose from\n"
           "  --ssh                through a secure tunnel of OpenSSH's ssh to the server\n"
           "  --plink              through a secure tunnel of PuTTY's plink (batch mode)\n"
           "  --ssh-port PORT      the tunnel's local port (default: the server's port)\n"
           "  --ssh-user NAME      the SSH user name; without it, asked on the terminal\n"
           "  --ssh-hide           the SSH client gets no terminal to ask anything on\n"
           "\n"
           "The access and verify codes are taken from the environment variables\n"
           "KESTRINE_ACCESS_CODE and KESTRINE_VERIFY_CODE, or else asked on the terminal\n"
           "without echo. They are never taken from the command line. So is plink's\n"
           "password: from KESTRINE_SSH_PASSWORD, else typed without echo.\n"
           "\n"
           "Exit status: 0 done, 1 the connection, the sign-on or the call failed, 2 bad usage.\n";
}

int RunProgram(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    TTtyTerminal terminal;
    return RunProgram(args, out, err, terminal);
}

int RunProgram(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               TTerminal& terminal) {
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
    return RunCall(options, out, err, terminal);
}

}  // namespace kestrine::cli

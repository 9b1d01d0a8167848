/*
 * Turns the command-line arguments into one command's run and its exit code. Help, version and
 * unknown first words are settled before any option is parsed; otherwise the remaining arguments
 * are parsed against the command's specification and control passes to the orders, items or call
 * code. Text that was asked for goes to out, usage errors go to err with kExitUsage.
 */
#include "cli/program.h"

#include <ostream>

#include "cli/call_command.h"
#include "cli/options.h"
#include "cli/order_commands.h"
#include "cli/terminal.h"
#include "orders/display_dates.h"

#ifndef KESTRINE_VERSION
// Without a version from the build, `--version` prints "kestrine-cli 0".
#define KESTRINE_VERSION "0"
#endif

namespace kestrine::cli {
namespace {

// With command "orders" the hint reads "(see kestrine-cli orders --help)"; an empty command points
// at the program's own help.
void UsageError(std::ostream& err, const std::string& problem, const std::string& command) {
    err << "kestrine-cli: " << problem << " (see kestrine-cli "
        << (command.empty() ? "" : command + " ") << "--help)\n";
}

}  // namespace

std::string VersionText() {
    return std::string("kestrine-cli ") + KESTRINE_VERSION + "\n";
}

std::string UsageText() {
    std::string text;
    for (const char* form : kProgramSynopsis) {
        text += std::string(text.empty() ? "usage: " : "       ") + "kestrine-cli " + form + "\n";
    }
    text += "\nCommands:\n";
    // Each command's whole summary, its further lines under the first.
    for (const TCommandSpec& command : Commands()) {
        std::string name = command.Name;
        // Pads the name to eight characters, and would cut a longer one. With the two blanks
        // before it the summary starts ten characters in, which is why its further lines are
        // indented by ten.
        name.resize(8, ' ');
        text += "  " + name;
        for (const char c : command.Summary) {
            text += c;
            if (c == '\n') {
                text += std::string(10, ' ');
            }
        }
        text += "\n";
    }
    text +=
        "\n"
        "`kestrine-cli COMMAND --help` tells a command's options.\n"
        "\n" +
        SharedNotes("") + "\n";
    return text;
}

int RunProgram(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    TTtyTerminal terminal;
    return RunProgram(args, out, err, terminal);
}

int RunProgram(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               TTerminal& terminal) {
    if (args.empty()) {
        UsageError(err, "no command given", "");
        return kExitUsage;
    }
    const std::string& first = args[0];
    if (first == "--help" || first == "-h") {
        out << UsageText();
        return kExitOk;
    }
    if (first == "--version") {
        out << VersionText();
        return kExitOk;
    }
    if (first == "help") {
        // Only the word right after `help` is looked at; further ones are ignored.
        if (args.size() < 2) {
            out << UsageText();
            return kExitOk;
        }
        if (const TCommandSpec* command = FindCommand(args[1])) {
            out << CommandHelp(*command);
            return kExitOk;
        }
        UsageError(err, "unknown command '" + args[1] + "'", "");
        return kExitUsage;
    }
    const TCommandSpec* command = FindCommand(first);
    if (command == nullptr) {
        UsageError(err,
                   first.rfind('-', 0) == 0 ? "unknown option '" + first + "'"
                                            : "unknown command '" + first + "'",
                   "");
        return kExitUsage;
    }
    TParsedArguments parsed;
    std::string error;
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (!ParseArguments(*command, rest, parsed, error)) {
        UsageError(err, error, command->Name);
        return kExitUsage;
    }
    // Looked at only once the parse has succeeded; arguments that fail it give the usage error
    // instead of the help.
    if (parsed.Help) {
        out << CommandHelp(*command);
        return kExitOk;
    }
    if (command->Name == "orders") {
        return RunOrders(parsed, out, err, terminal, UserDateLocale());
    }
    if (command->Name == "items") {
        return RunItems(parsed, out, err, terminal);
    }
    // A command other than orders and items ends up here and runs as a call, so a new entry in
    // Commands() with behaviour of its own needs a branch above.
    TCallOptions options;
    if (!CallOptionsFromArguments(parsed, options, error)) {
        UsageError(err, error, command->Name);
        return kExitUsage;
    }
    return RunCall(options, out, err, terminal);
}

}  // namespace kestrine::cli

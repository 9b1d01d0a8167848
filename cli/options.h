#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kestrine::cli {

// The forms of the whole command line, after the program's name.
inline constexpr std::array<const char*, 2> kProgramSynopsis = {
    "COMMAND [OPTION ...] [OPERAND ...]", "COMMAND --help | --help | --version"};

// One option of a command, as the option table lists it.
struct TOptionSpec {
    std::string Name;       // "--server"
    std::string ValueName;  // "HOST:PORT"; empty for a switch without a value
    std::string Help;       // one or more lines, without the option itself
    int MostTimes = 1;      // how often it may be given
};

// One command: its options and operands, and the text of its --help.
struct TCommandSpec {
    std::string Name;
    std::string Operands;  // "PROCEDURE [LITERAL ...]", for the synopsis
    std::string Summary;   // what it does, a few lines
    std::vector<TOptionSpec> Options;
    std::size_t LeastOperands = 0;
    std::size_t MostOperands = 0;
    // Options may follow the operands too (up to a "--"); false for a command whose operands
    // are free text passed on as they are, such as call's literals.
    bool OptionsAfterOperands = false;
    std::string Notes;  // after the options, before the shared notes
};

// What the arguments of one command said.
struct TParsedArguments {
    bool Help = false;
    std::map<std::string, std::vector<std::string>> Values;  // by option name
    std::set<std::string> Switches;
    std::vector<std::string> Given;  // every option's name, in the order given
    std::vector<std::string> Operands;

    // The last value given for an option, or "".
    std::string Value(const std::string& name) const;
    bool Has(const std::string& name) const;
};

// Options are given as "--name VALUE" or "--name=VALUE"; everything after "--" is an operand.
// Where the command takes options after its operands, any other argument that is not an option
// is an operand; otherwise the first one ends the options and every argument after it is an
// operand too. False with
// a one-line reason for bad usage: an unknown option (anything else beginning with "-"), a
// missing value, an option given too often, a code on the command line, a wrong number of
// operands.
bool ParseArguments(const TCommandSpec& command, const std::vector<std::string>& args,
                    TParsedArguments& parsed, std::string& error);

// What every command's help ends with (where the codes and the server come from, the exit
// statuses); "" for the general help.
std::string SharedNotes(const std::string& commandName);

// The text of `kestrine-cli COMMAND --help`.
std::string CommandHelp(const TCommandSpec& command);

// The options every command that signs on takes, in the table's order.
std::vector<TOptionSpec> ConnectionOptions();

// The commands, in the order the general help lists them.
const std::vector<TCommandSpec>& Commands();
const TCommandSpec* FindCommand(const std::string& name);

}  // namespace kestrine::cli

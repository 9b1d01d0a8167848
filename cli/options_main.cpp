// kestrine-cli-options: the option table of kestrine-cli as records for the build's generator
// of the manual page and the shell completion (scripts/program_docs.py). Not installed.
#include <iostream>
#include <string>

#include "cli/options.h"
#include "cli/program.h"

namespace {

// One record: its fields, each ended by the unit separator, then the record separator; no help
// text holds either, so nothing needs escaping.
template <typename... TFields>
void Record(const TFields&... fields) {
    ((std::cout << fields << '\x1f'), ...);
    std::cout << '\x1e';
}

}  // namespace

int main() {
    using namespace kestrine::cli;
    Record("name", "kestrine-cli",
           "the headless Kestrine client: calls, sign-on and the order queries");
    for (const char* form : kProgramSynopsis) {
        Record("synopsis", form);
    }
    Record("section", "DESCRIPTION");
    Record("text",
           "kestrine-cli connects to an Orvane server, signs on and runs one command, for\n"
           "scripts and machines without a display. Each command's options follow.");
    Record("section", "COMMANDS");
    for (const TCommandSpec& command : Commands()) {
        Record("command", command.Name, command.Operands);
        Record("text", command.Summary);
        for (const TOptionSpec& option : command.Options) {
            Record("option", option.Name, option.ValueName, option.Help);
        }
        Record("option", "--help", "", "this text");
        if (!command.Notes.empty()) {
            Record("text", command.Notes);
        }
    }
    Record("section", "ENVIRONMENT AND EXIT STATUS");
    Record("text", SharedNotes(""));
    return 0;
}

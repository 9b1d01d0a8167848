// orvane-sim-options: the option table of orvane-sim as records for the build's generator of
// the manual page (scripts/program_docs.py). Not installed.
#include <iostream>
#include <string>

#include "sim/program.h"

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
    using namespace kestrine::sim;
    Record("name", "orvane-sim", "the simulated Orvane server");
    // The help's own synopsis and description: its lines before the options.
    const std::string usage = UsageText();
    std::string description;
    std::size_t at = 0;
    while (at < usage.size()) {
        const std::size_t end = usage.find('\n', at);
        const std::string line = usage.substr(at, end - at);
        at = end == std::string::npos ? usage.size() : end + 1;
        if (line == "Options:") {
            break;
        }
        const std::size_t program = line.find("orvane-sim ");
        if (program != std::string::npos && line.find_first_not_of(' ', 6) == program) {
            Record("synopsis", line.substr(program + 11));
        } else {
            description += line + "\n";
        }
    }
    Record("section", "DESCRIPTION");
    Record("text", description);
    Record("section", "OPTIONS");
    for (const SimProgramOption& option : ProgramOptions()) {
        Record("option", option.Name, option.Value ? option.Value : "", option.Help);
    }
    Record("section", "SCENARIO FILES");
    Record("text", kScenarioHelp);
    return 0;
}

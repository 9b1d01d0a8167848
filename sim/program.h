#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "sim/sim_options.h"

namespace kestrine::sim {

inline constexpr int kDefaultPort = 9200;
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// What the command line asks for: the server's options and what the program itself does.
struct SimProgramConfig {
    SimProgramConfig() { Server.Port = kDefaultPort; }
    SimOptions Server;
    std::string Scenario;
    bool InitDemo = false;
    bool Help = false;
    bool Version = false;
};

// One command-line option. Value names the option's value in the help (nullptr: a flag without
// one). Apply stores it in the configuration and throws std::invalid_argument with a clear text
// for a value it cannot take.
struct SimProgramOption {
    const char* Name;
    const char* Value;
    const char* Help;
    std::function<void(SimProgramConfig&, const std::string& value)> Apply;
};
// Every option, in the order the help lists them (sim/program.cpp).
const std::vector<SimProgramOption>& ProgramOptions();

std::string UsageText();
// What the help tells of scenario files, after the options.
extern const char* const kScenarioHelp;
// Reads the arguments (without the program name); throws std::invalid_argument on a bad one.
SimProgramConfig ParseArguments(const std::vector<std::string>& args);

// The whole program: serves until SIGINT or SIGTERM, or writes the demo data. Returns the exit
// code.
int RunProgram(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kestrine::sim

#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kestrine::cli {

class TTerminal;

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// `items`: the order has no items ("No Data Found"), or more than 80.
inline constexpr int kExitNoData = 3;
inline constexpr int kExitMoreThan80 = 4;

std::string UsageText();
std::string VersionText();

// The whole program: args without the program name. Returns the exit code.
// Questions go to the controlling terminal, or to the one given.
int RunProgram(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunProgram(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               TTerminal& terminal);

}  // namespace kestrine::cli

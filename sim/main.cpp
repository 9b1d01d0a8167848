// orvane-sim: see `orvane-sim --help`.
#include <iostream>
#include <string>
#include <vector>

#include "sim/program.h"

// Passes the arguments after the program name to RunProgram and returns its result.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return kestrine::sim::RunProgram(args, std::cout, std::cerr);
}

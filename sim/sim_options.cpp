/*
 * Sends a log line to the configured sink, or to standard error without one.
 */
#include "sim/sim_options.h"

#include <cstdio>

namespace kestrine::sim {

void WriteLog(const SimOptions& options, const std::string& line) {
    if (options.Log) {
        options.Log(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

}  // namespace kestrine::sim

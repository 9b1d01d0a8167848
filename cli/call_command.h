#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kestrine::cli {

// `call`: connect, run one remote procedure with literal parameters, print its result lines,
// disconnect.
struct TCallOptions {
    std::string Host;
    int Port = 0;
    std::string Procedure;
    std::vector<std::string> Literals;
    int TimeLimit = 30;  // seconds
};

// HOST:PORT, or [IPV6]:PORT; the port 1 to 65535.
bool ParseServer(const std::string& text, std::string& host, int& port);

// The arguments after `call`. False with a one-line reason for bad usage.
bool ParseCallArguments(const std::vector<std::string>& args, TCallOptions& options,
                        std::string& error);

// Result lines to out, failures to err. 0 on success, 1 on any failure.
int RunCall(const TCallOptions& options, std::ostream& out, std::ostream& err);

}  // namespace kestrine::cli

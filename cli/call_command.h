#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "cli/session.h"
#include "platform/plain_text.h"  // ParseServer

namespace kestrine::cli {

class TTerminal;
struct TParsedArguments;

// `call`: connect, sign on, optionally create a context, run one remote procedure with literal
// parameters, print its result lines, disconnect.
struct TCallOptions : TConnectionOptions {
    std::string Procedure;
    std::vector<std::string> Literals;
    std::string Context;  // created after signing on when not empty
};

// Where the codes come from: never the command line.
inline constexpr const char* kAccessCodeVariable = "KESTRINE_ACCESS_CODE";
inline constexpr const char* kVerifyCodeVariable = "KESTRINE_VERIFY_CODE";
// Where plink's password comes from: never the command line either.
inline constexpr const char* kSSHPasswordVariable = "KESTRINE_SSH_PASSWORD";

// The access and verify codes from the environment, else typed on the terminal with echo off.
// False with a reason (never holding a code) when there are none to take.
bool TakeCodes(TTerminal& terminal, std::string& access, std::string& verify, std::string& problem);

// The arguments after `call`. False with a one-line reason for bad usage.
bool ParseCallArguments(const std::vector<std::string>& args, TCallOptions& options,
                        std::string& error);
bool CallOptionsFromArguments(const TParsedArguments& parsed, TCallOptions& options,
                              std::string& error);

// Result lines to out, failures to err. 0 on success, 1 on any failure. Questions go to the
// terminal (the controlling terminal unless one is given).
int RunCall(const TCallOptions& options, std::ostream& out, std::ostream& err);
int RunCall(const TCallOptions& options, std::ostream& out, std::ostream& err, TTerminal& terminal);

}  // namespace kestrine::cli

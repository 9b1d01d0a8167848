#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrine {
class EBrokerError;
}

namespace kestrine::cli {

// A plain line to print under the broker's own message for the failures a new user meets most:
// nothing listening, a name the resolver does not know, no answer in time, a reply cut short,
// a procedure the server does not have. "" when there is nothing to add. timeLimit: the seconds
// the failed exchange could wait, as the broker applied them.
std::string FailureHint(const EBrokerError& error, const std::string& host, int port,
                        int timeLimit);

// The characters of a text that Windows-1252 cannot carry (each once, in order of appearance);
// they travel as "?".
std::vector<std::string> UnsendableCharacters(std::string_view utf8);

// Why a request cannot be packed, naming the argument and the limit; "" when it can.
std::string PackingProblem(const std::string& procedure, const std::vector<std::string>& literals);

}  // namespace kestrine::cli

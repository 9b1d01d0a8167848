#include "cli/hints.h"

#include <algorithm>

#include "broker/address_text.h"
#include "broker/codepage.h"
#include "broker/errors.h"

namespace kestrine::cli {
namespace {

// Windows Sockets numbering; an error's Code must use it for the switch in FailureHint to match.
constexpr int kConnectionRefused = 10061;
constexpr int kTimedOut = 10060;
constexpr int kHostNotFound = 11001;
constexpr int kNameTryAgain = 11002;
constexpr int kNameNoData = 11004;

// The longest literal one length field of three digits can announce, and the longest name.
constexpr std::size_t kMostLiteralBytes = 999;
// The largest number a single count byte can hold, the same bound SPack has.
constexpr std::size_t kMostNameBytes = 255;

// Reads the sequence length from the top bits of the lead byte: 0xC3 >> 5 is 6, so 2 bytes; 0xE2
// >> 4 is 14, so 3. A stray continuation byte counts as 1, so the result is never 0 and a loop
// stepping by it ends.
std::size_t Utf8Length(unsigned char lead) {
    return lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 1;
}

std::string Endpoint(const std::string& host, int port) {
    return BracketedHost(host) + ":" + std::to_string(port);
}

}  // namespace

std::string FailureHint(const EBrokerError& error, const std::string& host, int port,
                        int timeLimit) {
    // Whatever code the socket was left with: the peer ended the connection.
    if (error.Action == "connection lost") {
        return "hint: the server closed the connection in the middle of a reply; it may have "
               "stopped or refused the request, or the peer at " +
               Endpoint(host, port) + " is not an Orvane server";
    }
    switch (error.Code) {
        case kConnectionRefused:
            return "hint: nothing is listening at " + Endpoint(host, port) +
                   "; is the server running there, on that port?";
        case kHostNotFound:
        case kNameTryAgain:
        case kNameNoData:
            return "hint: the name '" + host +
                   "' is not known to this machine; check its spelling, or give an address";
        case kTimedOut:
            return "hint: the server did not answer within " + std::to_string(timeLimit) +
                   " seconds; a larger --timeout may help, or the server is not the one expected";
        default:
            break;
    }
    const std::string text = error.what();
    if (text.find("Remote procedure '") != std::string::npos &&
        text.find("' not found") != std::string::npos) {
        return "hint: the server has no remote procedure of that name; check its spelling and "
               "case";
    }
    return "";
}

std::vector<std::string> UnsendableCharacters(std::string_view utf8) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i < utf8.size();) {
        // The minimum keeps a sequence cut short at the end of the text from reaching past it.
        const std::size_t size =
            std::min(Utf8Length(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
        const std::string_view character = utf8.substr(i, size);
        i += size;
        // Conversion to "?" marks a character that cannot be carried, so a genuine "?" has to be
        // ruled out first.
        if (character != "?" && ToWire(character) == "?" &&
            std::find(found.begin(), found.end(), character) == found.end()) {
            found.emplace_back(character);
        }
    }
    return found;
}

// Stops at the first problem, the name before the literals and those in order. A name of 255 wire
// bytes passes and one of 256 does not; for literals the step is from 999 to 1000.
std::string PackingProblem(const std::string& procedure, const std::vector<std::string>& literals) {
    if (WireLength(procedure) > kMostNameBytes) {
        return "the procedure name is " + std::to_string(WireLength(procedure)) +
               " bytes long; a name may have at most " + std::to_string(kMostNameBytes);
    }
    for (std::size_t n = 0; n < literals.size(); ++n) {
        const std::size_t length = WireLength(literals[n]);
        if (length > kMostLiteralBytes) {
            return "literal " + std::to_string(n + 1) + " is " + std::to_string(length) +
                   " bytes long; a literal may have at most " + std::to_string(kMostLiteralBytes);
        }
    }
    return "";
}

}  // namespace kestrine::cli

#pragma once

#include <string>
#include <vector>

#include "signon/signon_windows.h"

namespace kestrine {

// The server entries: one string value per server under this key, in the local-machine and the
// current-user root. Value name server "," port, data the SSH user name.
inline constexpr const char* kServersKey = "Software\\Orvane\\Broker\\Servers";
// The entry written and used when there is none.
inline constexpr const char* kDefaultServerEntry = "BROKERSERVER,9200";

// The pieces of an entry line server "," port "=" user (entries added in this run have no "=").
struct TServerEntry {
    std::string Server;
    std::string Port;
    std::string SSHUser;
};
TServerEntry EntryPieces(const std::string& line);

// The entry lines of the local-machine key, then those of the current-user key not already
// present (compared without regard to case). A missing key gives none.
std::vector<std::string> ReadServerPairs();

// A name of digits, ".", ":" and the capitals "A" to "F" is taken as an address as it stands.
bool IsAddressLike(const std::string& name);
// What the address panel shows for a server: the name itself when address-like, else the host
// lookup's dotted address or its message ("Unknown!", "Call in Progress", ...).
std::string ServerAddressText(const std::string& server);

// The result codes of the choice.
inline constexpr int kServerChosen = 1;
inline constexpr int kServerCancelled = 2;

// Runs the choice: no dialog for a single entry; with several, "Connect To". 1 with server and
// port (and SSH user) handed out, or 2 when cancelled, which leaves them untouched.
int GetServerInfo(std::string& server, std::string& port);
int GetServerInfo(std::string& server, std::string& port, std::string& sshUser);

// The choice's latest results, process-wide until the next choice.
struct TServerChoice {
    std::string Server;
    std::string Port;
    std::string SSHUser;
    int Result = 0;
};
const TServerChoice& LastServerChoice();

}  // namespace kestrine

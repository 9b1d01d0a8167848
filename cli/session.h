#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "broker/call_watch.h"
#include "broker/carrowin.h"
#include "broker/reply_reader.h"

namespace kestrine::cli {

class TTerminal;
class TTerminalUserInterface;
struct TParsedArguments;

// Where and how a command connects.
struct TConnectionOptions {
    std::string Host;  // "" takes the single or first entry of the server list
    int Port = 0;
    int TimeLimit = 30;  // seconds; the broker waits at least 30
    bool TimeLimitGiven = false;
    std::string Division;  // identifier for a user with several divisions; "" asks
    // The secure tunnel, as the desktop program's switches give it.
    TSecure Tunnel = secureNone;
    std::string SSHPort;  // the tunnel's local port; "" is the server's port
    std::string SSHUser;  // "" asks
    bool SSHHide = false;
    // Sign on with a token of the token service (the client certificate of the settings) in
    // place of codes.
    bool TokenSignOn = false;
    // No hints under failures (--quiet).
    bool Quiet = false;
};

// Where the server comes from when --server is not given, before the server list.
inline constexpr const char* kServerVariable = "KESTRINE_SERVER";

// The connection options of parsed arguments. False with a one-line reason.
bool ConnectionFromArguments(const TParsedArguments& parsed, TConnectionOptions& options,
                             std::string& error);

// One signed-on connection for a command: takes the codes, connects, signs on; every failure is
// written to the error stream with a plain hint under the broker's message. Disconnects when it
// ends.
class TCliSession {
  public:
    TCliSession(const TConnectionOptions& options, std::ostream& err, TTerminal& terminal);
    ~TCliSession();
    TCliSession(const TCliSession&) = delete;
    TCliSession& operator=(const TCliSession&) = delete;

    // False after the reason went to the error stream.
    bool Open();
    // False after the refusal went to the error stream.
    bool CreateContext(const std::string& name);
    // Runs the call the broker is set up for (procedure and parameters); false after the
    // failure went to the error stream.
    bool Call();
    // The same, the reply's lines handed to lines as they arrive, a read's lines at a time and
    // the rest at the end; watch is told as each block comes.
    bool StreamCall(TCallWatch& watch, TLineBlockSink& lines);
    // Writes the warning for text Windows-1252 cannot carry; `what` names the argument.
    void WarnUnsendable(const std::string& what, const std::string& text);
    // Reports an error of the broker or of packing as the commands do.
    void Report(const std::exception& error);

    TCarrowin& Broker() { return *FBroker; }

  private:
    // The sign-on step of every connect: codes taken again when the broker has none, the
    // broker's copy wiped once the step has used it.
    bool SignOn(TCarrowin& broker);

    TConnectionOptions FOptions;
    std::ostream& FErr;
    TTerminal& FTerminal;
    std::unique_ptr<TTerminalUserInterface> FUi;
    struct TScope;
    std::unique_ptr<TScope> FScope;
    std::unique_ptr<TCarrowin> FBroker;
    // The sign-on step installed before this session's, put back when it ends.
    std::function<bool(TCarrowin&)> FSignOn;
};

}  // namespace kestrine::cli

#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "signon/division.h"
#include "signon/shared_context.h"
#include "signon/sign_on.h"
#include "signon/token_sign_on.h"
#include "signon/tunnel.h"

namespace kestrine {

class TSignonUserInterface;

// The secure tunnel's part. Each broker owns the tunnel it started last, and only that broker
// ends it; an earlier one still running is ended with the rest when the state is reset or the
// program exits, so no tunnel outlives the program.
struct TTunnelState {
    // The program's own arguments, where the tunnel switches are read.
    std::vector<std::string> Arguments;
    TTunnelClients Clients;
    std::map<const TCarrowin*, std::unique_ptr<TChildProcess>> ByBroker;
    std::vector<std::unique_ptr<TChildProcess>> Earlier;
};

// What the sign-on keeps for the whole process. ResetProcessState (broker/process_state.h)
// resets it together with the broker's state. Main thread only.
struct TSignonProcessState {
    // The sign-on's attempts that other parts of the program supply (declared in sign_on.h):
    // shared-context token, token-service token, identity binding.
    TSignOnHooks SignOnHooks;
    // The division count, lines and choice of the latest division check.
    TDivisionState Division;
    // The installed sign-on windows; nullptr is the headless default.
    TSignonUserInterface* UserInterface = nullptr;
    TTunnelState Tunnel;
    // The token request's transport (nullptr: none, so no token), the token text of the current
    // request, and a computer name given in place of the system's (token_sign_on.h).
    TTokenTransport* TokenTransport = nullptr;
    std::string TokenRequestText;
    std::function<std::string()> ComputerNameSource;
    // What the server last gave for the shared context, and the control factory
    // (shared_context.h).
    TSharedContextState SharedContext;
};

TSignonProcessState& SignonProcessState();

}  // namespace kestrine

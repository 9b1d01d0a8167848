#pragma once

#include "signon/division.h"
#include "signon/sign_on.h"

namespace kestrine {

class TSignonUserInterface;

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
};

TSignonProcessState& SignonProcessState();

}  // namespace kestrine

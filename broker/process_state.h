#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "broker/carrowin.h"
#include "broker/name_resolver.h"

namespace kestrine {

class TUserInterface;

// A sorted list that accepts duplicates: the key and the broker of each entry.
using TConnectionList = std::multimap<std::string, TCarrowin*>;

// The registry of connected brokers (see broker_connections.h): each list exists only while a
// broker is registered.
struct TConnectionRegistry {
    std::unique_ptr<TConnectionList> BySocket;
    std::unique_ptr<TConnectionList> ByServer;
};

// Everything the broker keeps for the whole process. The accessors of each piece (CallState,
// ConnectHooks, ContextToken, UserInterface, the connection registry's functions) read and write
// it here. Main thread only.
struct TProcessState {
    // The call in flight (session.h).
    TCallState Call;
    // The steps of a connect that libraries above the broker supply (declared in carrowin.h):
    // tunnel, shared-context publication, sign-on.
    TConnectHooks ConnectHooks;
    // The token taken from the shared context at sign-on.
    std::string ContextToken;
    // The installed user interface; nullptr is the headless default.
    TUserInterface* UserInterface = nullptr;
    TConnectionRegistry Connections;
    // The name service of the transport and the host lookup; empty is the system's.
    TNameResolver NameResolver;
};

TProcessState& ProcessState();

// Back to the state of a fresh process in one step: the broker's state above and the state of
// every library that added a reset (the sign-on's hooks, windows and division state). Tests call
// it before and after each case.
void ResetProcessState();

// For libraries above the broker: reset runs at every ResetProcessState, after the broker's
// own state is reset, in the order added.
void AddProcessStateReset(std::function<void()> reset);

// A process-wide value kept beside its accessor (a library above the broker, a private piece of
// the broker), put back to its start value at every ResetProcessState. For a value a reset must do
// more to (a window to close), the library adds its own reset instead.
template <typename T>
class TProcessWide {
  public:
    template <typename... TStart>
    explicit TProcessWide(TStart&&... start) : FValue(std::forward<TStart>(start)...) {
        AddProcessStateReset([this, first = FValue] { FValue = first; });
    }
    TProcessWide(const TProcessWide&) = delete;
    TProcessWide& operator=(const TProcessWide&) = delete;

    T& operator*() { return FValue; }
    T* operator->() { return &FValue; }

  private:
    T FValue;
};

}  // namespace kestrine

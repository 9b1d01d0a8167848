#pragma once

#include <cstddef>
#include <string>

namespace kestrine {

class TCarrowin;

// The process-wide registry of connected brokers: one list keyed by the socket as decimal text,
// one keyed by Server + "/" + ListenerPort, both sorted and accepting duplicates, created at the
// first registration and dropped when they become empty. Brokers that join an existing
// connection (CreateContext) register under the same socket; the connection is closed only
// when the last of them leaves. Main thread only.

// Adds the broker to both lists under its current Socket, Server and ListenerPort. Raises the
// session failure "store connection" (20005) when the lists cannot be made.
void RegisterConnection(TCarrowin& broker);

// Removes the broker's entries from both lists and tells whether another broker is still
// registered under the same socket text.
bool UnregisterConnection(TCarrowin& broker);

// How many brokers are registered under a socket, or under a server and port.
std::size_t ConnectionsOnSocket(int socket);
std::size_t ConnectionsToServer(const std::string& server, int port);
// False once both lists are gone (no broker registered).
bool BrokerConnectionsExist();

// Drops both lists; for tests that must start from an empty registry.
void ResetBrokerConnections();

}  // namespace kestrine

/*
 * Tracks connected brokers by address in two lists held in the process state, so that a broker
 * leaving a socket can learn whether others still use it. RegisterConnection enters a broker in
 * both lists and UnregisterConnection takes it out of both. The lists don't own the brokers, so
 * each must be unregistered before it is destroyed.
 */
#include "broker/broker_connections.h"

#include <memory>
#include <new>

#include "broker/carrowin.h"
#include "broker/errors.h"
#include "broker/process_state.h"

namespace kestrine {

namespace {

TConnectionRegistry& Lists() {
    return ProcessState().Connections;
}

std::string SocketKey(int socket) {
    return std::to_string(socket);
}

std::string ServerKey(const std::string& server, int port) {
    return server + "/" + std::to_string(port);
}

// Removes every entry of the broker, whatever its key; the registration keys may have been
// written under values the broker no longer has.
void RemoveBroker(TConnectionList& list, const TCarrowin* broker) {
    // Compares addresses and not keys; erase returns the next entry, so the walk goes on from
    // there.
    for (auto it = list.begin(); it != list.end();) {
        if (it->second == broker) {
            it = list.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

void RegisterConnection(TCarrowin& broker) {
    TConnectionRegistry& lists = Lists();
    try {
        // Either list may be absent, since the last broker to leave drops it.
        if (!lists.BySocket) {
            lists.BySocket = std::make_unique<TConnectionList>();
        }
        if (!lists.ByServer) {
            lists.ByServer = std::make_unique<TConnectionList>();
        }
        lists.BySocket->emplace(SocketKey(broker.Socket()), &broker);
        lists.ByServer->emplace(ServerKey(broker.Server(), broker.ListenerPort()), &broker);
    } catch (const std::bad_alloc&) {
        broker.ZNVWinsock().NetError("store connection", kErrConnectionsList);
    }
}

bool UnregisterConnection(TCarrowin& broker) {
    TConnectionRegistry& lists = Lists();
    bool shared = false;
    if (lists.BySocket) {
        RemoveBroker(*lists.BySocket, &broker);
        // Counted after the broker's own entries are gone and before an empty list is dropped.
        // With two brokers on socket 7 the first to leave gets true, the second false. Socket()
        // must still give the shared number here.
        shared = lists.BySocket->count(SocketKey(broker.Socket())) > 0;
        if (lists.BySocket->empty()) {
            lists.BySocket.reset();
        }
    }
    if (lists.ByServer) {
        RemoveBroker(*lists.ByServer, &broker);
        if (lists.ByServer->empty()) {
            lists.ByServer.reset();
        }
    }
    return shared;
}

std::size_t ConnectionsOnSocket(int socket) {
    const TConnectionRegistry& lists = Lists();
    return lists.BySocket ? lists.BySocket->count(SocketKey(socket)) : 0;
}

std::size_t ConnectionsToServer(const std::string& server, int port) {
    const TConnectionRegistry& lists = Lists();
    return lists.ByServer ? lists.ByServer->count(ServerKey(server, port)) : 0;
}

bool BrokerConnectionsExist() {
    // Relies on UnregisterConnection dropping a list as it empties.
    return Lists().BySocket != nullptr || Lists().ByServer != nullptr;
}

void ResetBrokerConnections() {
    Lists().BySocket.reset();
    Lists().ByServer.reset();
}

}  // namespace kestrine

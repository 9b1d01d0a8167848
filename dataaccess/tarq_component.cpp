/*
 * Keeps a list of clients, without null or duplicate entries, and tells each one when the
 * component is destroyed.
 */
#include "dataaccess/tarq_component.h"

#include <algorithm>

namespace kestrine {

TTarqComponent::~TTarqComponent() {
    // A client may remove itself while it is told.
    while (!FClients.empty()) {
        TTarqFreeNotify* client = FClients.back();
        // Removed before the call, so the loop ends even if the client does not unregister itself.
        FClients.pop_back();
        client->ComponentFreed(*this);
    }
}

void TTarqComponent::FreeNotification(TTarqFreeNotify* client) {
    if (client && std::find(FClients.begin(), FClients.end(), client) == FClients.end()) {
        FClients.push_back(client);
    }
}

void TTarqComponent::RemoveFreeNotification(TTarqFreeNotify* client) {
    FClients.erase(std::remove(FClients.begin(), FClients.end(), client), FClients.end());
}

}  // namespace kestrine

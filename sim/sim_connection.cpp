/*
 * Looks up one connection's named values without adding an entry for a missing key.
 */
#include "sim/sim_connection.h"

namespace kestrine::sim {

std::string SimConnection::Value(const std::string& key) const {
    const auto it = values_.find(key);
    return it == values_.end() ? std::string() : it->second;
}

}  // namespace kestrine::sim

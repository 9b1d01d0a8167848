#include "sim/sim_connection.h"

namespace kestrine::sim {

SimConnection::~SimConnection() {
    while (!atClose_.empty()) {
        std::function<void()> action = std::move(atClose_.back());
        atClose_.pop_back();
        action();
    }
}

std::string SimConnection::Value(const std::string& key) const {
    const auto it = values_.find(key);
    return it == values_.end() ? std::string() : it->second;
}

}  // namespace kestrine::sim

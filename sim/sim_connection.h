#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kestrine::sim {

// Who signed on over a connection and what they chose. Only the server's sign-on procedures
// (or a test's own procedure) write it; no request can set it directly.
struct SimSignOnState {
    std::int64_t DUZ = 0;         // signed on; 0: not
    std::int64_t PendingDUZ = 0;  // right codes, but the verify code must be changed first
    std::string Division;
    std::string Context;
    int FailedValidations = 0;
    bool SignedOn() const { return DUZ != 0; }
};

// The state of one connection, seen only by that connection's thread.
class SimConnection {
  public:
    SimConnection(int id, std::string peer) : id_(id), peer_(std::move(peer)) {}
    // Runs the actions given to AtClose, newest first.
    ~SimConnection();
    SimConnection(const SimConnection&) = delete;
    SimConnection& operator=(const SimConnection&) = delete;

    // Something to do when the connection ends (what it holds on the server is let go).
    void AtClose(std::function<void()> action) { atClose_.push_back(std::move(action)); }

    int Id() const { return id_; }
    const std::string& Peer() const { return peer_; }
    // A named value of this connection ("" when not set).
    std::string Value(const std::string& key) const;
    void SetValue(const std::string& key, std::string value) { values_[key] = std::move(value); }
    const std::map<std::string, std::string>& Values() const { return values_; }
    SimSignOnState& SignOn() { return signOn_; }
    const SimSignOnState& SignOn() const { return signOn_; }

  private:
    int id_;
    std::string peer_;
    std::map<std::string, std::string> values_;
    SimSignOnState signOn_;
    std::vector<std::function<void()>> atClose_;
};

}  // namespace kestrine::sim

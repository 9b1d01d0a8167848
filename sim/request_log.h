#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "sim/sim_options.h"
#include "sim/sim_request.h"

namespace kestrine::sim {

// The record of requests received, for tests to look at. Keeps nothing unless enabled; then
// keeps the latest requests within the count and byte bounds, dropping the oldest first. A
// request larger than the byte bound alone is kept without its raw bytes and parameters
// (Trimmed set).
class RequestLog {
  public:
    explicit RequestLog(SimRecording bounds) : bounds_(bounds) {}

    void SetBounds(SimRecording bounds);
    bool Enabled() const;
    void Add(SimRequest request);
    std::vector<SimRequest> All() const;
    std::vector<SimRequest> Of(const std::string& procedure) const;
    void Clear();
    // Bytes the records hold now, as counted against the bound.
    std::size_t Bytes() const;

    // What one record counts against the byte bound.
    static std::size_t SizeOf(const SimRequest& request);

  private:
    void Shrink();  // with the lock held

    mutable std::mutex mutex_;
    SimRecording bounds_;
    std::deque<SimRequest> requests_;
    std::size_t bytes_ = 0;
};

}  // namespace kestrine::sim

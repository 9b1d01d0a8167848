#pragma once

#include <atomic>
#include <cstddef>

namespace kestrine::sim {

// Memory shared by every request being read on any connection: each reader holds a share of it
// and gives the share back when its request is done or its connection ends. Thread-safe.
class MemoryBudget {
  public:
    explicit MemoryBudget(std::size_t limit) : limit_(limit) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    std::size_t Limit() const { return limit_; }
    // What all shares hold together now.
    std::size_t InUse() const { return inUse_.load(); }

    // One reader's part of the budget. Without a budget it only counts.
    class Share {
      public:
        explicit Share(MemoryBudget* budget = nullptr) : budget_(budget) {}
        ~Share() { Resize(0); }
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;

        // Makes the share hold bytes. Growing fails, leaving the share as it was, when all shares
        // together would hold more than the limit; shrinking always succeeds.
        bool Resize(std::size_t bytes);
        std::size_t Held() const { return held_; }
        // The shared limit; 0 without a budget.
        std::size_t Limit() const { return budget_ != nullptr ? budget_->Limit() : 0; }

      private:
        MemoryBudget* budget_;
        std::size_t held_ = 0;
    };

  private:
    bool Take(std::size_t bytes);
    void Give(std::size_t bytes) { inUse_.fetch_sub(bytes); }

    const std::size_t limit_;
    std::atomic<std::size_t> inUse_{0};
};

}  // namespace kestrine::sim

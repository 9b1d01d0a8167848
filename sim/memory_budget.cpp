/*
 * Counts bytes against one limit without a lock; Resize takes or gives back only the difference.
 */
#include "sim/memory_budget.h"

namespace kestrine::sim {

bool MemoryBudget::Take(std::size_t bytes) {
    std::size_t now = inUse_.load();
    do {
        // Subtracts because now + bytes could wrap. A failed exchange reloads now, so the limit is
        // checked again.
        if (bytes > limit_ || now > limit_ - bytes) {
            return false;
        }
    } while (!inUse_.compare_exchange_weak(now, now + bytes));
    return true;
}

bool MemoryBudget::Share::Resize(std::size_t bytes) {
    if (budget_ != nullptr) {
        if (bytes > held_ && !budget_->Take(bytes - held_)) {
            return false;
        }
        if (bytes < held_) {
            budget_->Give(held_ - bytes);
        }
    }
    held_ = bytes;
    return true;
}

}  // namespace kestrine::sim

/*
 * Keeps the broker's process-wide state in function-local statics, built on first use; a reset
 * assigns a fresh state first, then runs the added resets, which stay registered.
 */
#include "broker/process_state.h"

#include <vector>

namespace kestrine {

namespace {

std::vector<std::function<void()>>& LayerResets() {
    static std::vector<std::function<void()>> resets;
    return resets;
}

}  // namespace

TProcessState& ProcessState() {
    static TProcessState state;
    return state;
}

void ResetProcessState() {
    ProcessState() = TProcessState{};
    for (const std::function<void()>& reset : LayerResets()) {
        reset();
    }
}

void AddProcessStateReset(std::function<void()> reset) {
    LayerResets().push_back(std::move(reset));
}

}  // namespace kestrine

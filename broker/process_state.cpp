#include "broker/process_state.h"

#include <mutex>
#include <vector>

namespace kestrine {

namespace {

// Added from whichever thread first touches a library's value, so guarded.
struct TLayerResets {
    std::mutex Mutex;
    std::vector<std::function<void()>> Resets;
};

TLayerResets& LayerResets() {
    static TLayerResets resets;
    return resets;
}

}  // namespace

TProcessState& ProcessState() {
    static TProcessState state;
    return state;
}

void ResetProcessState() {
    ProcessState() = TProcessState{};
    // A reset may touch a value not yet made, which then adds its own reset to the list.
    for (std::size_t i = 0;; ++i) {
        std::function<void()> reset;
        {
            std::lock_guard guard(LayerResets().Mutex);
            if (i >= LayerResets().Resets.size()) {
                break;
            }
            reset = LayerResets().Resets[i];
        }
        reset();
    }
}

void AddProcessStateReset(std::function<void()> reset) {
    std::lock_guard guard(LayerResets().Mutex);
    LayerResets().Resets.push_back(std::move(reset));
}

}  // namespace kestrine

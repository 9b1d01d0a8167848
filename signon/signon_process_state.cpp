/*
 * Builds the sign-on's one state object on first use and registers a reset that assigns defaults
 * to it in place.
 */
#include "signon/signon_process_state.h"

#include "broker/process_state.h"

namespace kestrine {

TSignonProcessState& SignonProcessState() {
    static TSignonProcessState& state = []() -> TSignonProcessState& {
        static TSignonProcessState created;
        AddProcessStateReset([] { created = TSignonProcessState{}; });
        return created;
    }();
    return state;
}

}  // namespace kestrine

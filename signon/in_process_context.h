#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "signon/shared_context.h"

namespace kestrine {

// A context manager inside the process: one shared context that every control created from it
// reads and changes, so every broker of the process follows the same user. A control must
// join (Run) before it reads or changes the context.
class TInProcessContextManager {
  public:
    // A new control of this manager, not joined yet.
    std::unique_ptr<TContextorControl> CreateControl();

    // When not empty, joining needs exactly this pass code; any pass code that is not empty
    // joins otherwise.
    void SetPasscode(std::string passcode);
    // The committed context.
    TContextItemCollection Context() const;
    // Empties the context and the pass code.
    void Clear();

    // For the controls.
    void Join(const std::string& passcode) const;
    // Items of a committed change replace those of the same name; the others stay.
    void Commit(const TContextItemCollection& items);

  private:
    mutable std::mutex FMutex;
    std::string FPasscode;
    TContextItemCollection FContext;
};

// The process's manager.
TInProcessContextManager& SharedContextManager();

}  // namespace kestrine

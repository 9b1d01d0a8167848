#pragma once

#include "broker/process_state.h"

namespace kestrine::test {

// Resets the process-wide state when made and when destroyed. Declared before any member that
// installs itself there (a user interface, a broker), so it runs before they are made and after
// they are gone.
class ProcessStateScope {
  public:
    ProcessStateScope() { ResetProcessState(); }
    ~ProcessStateScope() { ResetProcessState(); }
    ProcessStateScope(const ProcessStateScope&) = delete;
    ProcessStateScope& operator=(const ProcessStateScope&) = delete;
};

}  // namespace kestrine::test

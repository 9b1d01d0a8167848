#pragma once

#include "broker/session.h"

namespace kestrine::test {

// Lowers the least time limit a call can have (and the connect command's limit) for the scope,
// so a test reaches a time-out in a second or two.
class TLeastTimeLimitScope {
  public:
    explicit TLeastTimeLimitScope(int seconds) : FSaved(CallState().LeastTimeLimit) {
        CallState().LeastTimeLimit = seconds;
    }
    ~TLeastTimeLimitScope() { CallState().LeastTimeLimit = FSaved; }
    TLeastTimeLimitScope(const TLeastTimeLimitScope&) = delete;
    TLeastTimeLimitScope& operator=(const TLeastTimeLimitScope&) = delete;

  private:
    int FSaved;
};

}  // namespace kestrine::test

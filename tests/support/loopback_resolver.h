#pragma once

#include <string>

#include "broker/name_resolver.h"

namespace kestrine::test {

// A name service that knows only this machine: address texts stand for themselves and
// "localhost" is 127.0.0.1 (and ::1 where any family is asked for); every other name is not
// found (EAI_NONAME), without asking the network.
TNameLookup LoopbackResolve(const std::string& name, const std::string& port, int family,
                            bool canonical);

// Installs LoopbackResolve for its lifetime, the system's resolver back afterwards.
class LoopbackNames {
  public:
    LoopbackNames() { SetNameResolver(LoopbackResolve); }
    ~LoopbackNames() { SetNameResolver(nullptr); }
    LoopbackNames(const LoopbackNames&) = delete;
    LoopbackNames& operator=(const LoopbackNames&) = delete;
};

}  // namespace kestrine::test

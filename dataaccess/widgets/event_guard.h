#pragma once

#include <exception>
#include <functional>

namespace kestrine {

// Runs the reaction of a control to a window event. An exception cannot pass through the
// toolkit's event loop: it is shown in an error box instead (a broker failure, a component
// without its broker or properties, a malformed reply).
void GuardEvent(const std::function<void()>& reaction);

}  // namespace kestrine

/*
 * Runs the reaction and turns a std::exception into an error box with its what() text.
 */
#include "dataaccess/widgets/event_guard.h"

#include "broker/user_interface.h"

namespace kestrine {

void GuardEvent(const std::function<void()>& reaction) {
    try {
        reaction();
    } catch (const std::exception& e) {
        UserInterface().ShowErrorBox(e.what());
    }
}

}  // namespace kestrine

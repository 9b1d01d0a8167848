#include "dataaccess/tarq_control.h"

namespace kestrine {

TTarqControl::~TTarqControl() = default;

bool TTarqControl::Validate() { return false; }

bool TTarqControl::FieldCheck() const { return !FTarqRequired || !FTarqCtrlInternal.empty(); }

std::shared_ptr<TTarqHelpObj> TTarqControl::GetHelp() {
    return FHelpObject;
}

void TTarqControl::GetAndDisplayHelp() {
    if (!FHelpObject) {
        FHelpObject = GetHelp();
    }
    if (FHelpObject) {
        FHelpObject->DisplayHelp();
    }
}

void TTarqControl::ComponentFreed(TTarqComponent&) {}

}  // namespace kestrine

/*
 * Completes entry-number strings, finds a record's field objects by field number, and passes error
 * and help objects to the user interface in force at the time of display.
 */
#include "dataaccess/tarq_objects.h"

#include "dataaccess/tarq_user_interface.h"

namespace kestrine {

std::string NormalIENS(const std::string& iens) {
    if (!iens.empty() && iens.back() != ',') {
        return iens + ",";
    }
    return iens;
}

void TTarqErrorObj::DisplayError(bool hlpBtn, const TTarqHelpList& hlpLst) const {
    TarqUserInterface().ShowErrorWindow(*this, hlpBtn, hlpLst);
}

std::shared_ptr<TTarqFieldObj> TTarqRecordObj::GetField(const std::string& fld) const {
    const int index = FTarqFLDValues.IndexOf(fld);
    if (index < 0) {
        return nullptr;
    }
    // Null also results when the line has no field object attached.
    return std::dynamic_pointer_cast<TTarqFieldObj>(FTarqFLDValues.Objects(index));
}

void TTarqHelpObj::DisplayHelp() const {
    TarqUserInterface().ShowHelpWindow(*this);
}

}  // namespace kestrine

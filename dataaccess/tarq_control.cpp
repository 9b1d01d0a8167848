#include "dataaccess/tarq_control.h"

#include "dataaccess/tarq_filer.h"
#include "dataaccess/tarq_gets.h"
#include "dataaccess/tarq_help.h"
#include "dataaccess/tarq_lister.h"
#include "dataaccess/tarq_validator.h"

namespace kestrine {

TTarqControl::~TTarqControl() {
    if (FTarqGets) {
        FTarqGets->RemoveCtrl(this, FTarqField);
    }
    if (FTarqFiler) {
        FTarqFiler->RemoveChgdControl(this);
        FTarqFiler->RemoveCtrl(this);
    }
    // The pointers are copied out and the fields cleared first because Unlink counts the fields:
    // with all of them null the count is 0 and the notification is really withdrawn.
    const TTarqComponent* linked[] = {FTarqGets, FTarqFiler, FTarqValidator, FTarqHelp,
                                      FTarqLister};
    FTarqGets = nullptr;
    FTarqFiler = nullptr;
    FTarqValidator = nullptr;
    FTarqHelp = nullptr;
    FTarqLister = nullptr;
    for (const TTarqComponent* component : linked) {
        Unlink(const_cast<TTarqComponent*>(component));
    }
}

void TTarqControl::Link(TTarqComponent* component) {
    if (component) {
        component->FreeNotification(this);
    }
}

void TTarqControl::Unlink(TTarqComponent* component) {
    // Another link may still refer to the same component.
    if (!component) {
        return;
    }
    // Setting the same validator again gives a count of 1 here, so its notification is kept.
    int refs = 0;
    for (TTarqComponent* c : std::initializer_list<TTarqComponent*>{
             FTarqGets, FTarqFiler, FTarqValidator, FTarqHelp, FTarqLister}) {
        refs += c == component ? 1 : 0;
    }
    if (refs == 0) {
        component->RemoveFreeNotification(this);
    }
}

void TTarqControl::SetTarqGets(TTarqGets* gets) {
    if (gets == FTarqGets) {
        return;
    }
    TTarqGets* old = FTarqGets;
    if (old) {
        old->RemoveCtrl(this, FTarqField);
    }
    // The field must change before Unlink, which would otherwise still count the old component as
    // linked.
    FTarqGets = gets;
    Unlink(old);
    if (gets) {
        Link(gets);
        // Set the field number before linking: AddCtrl requests the one current now, and
        // SetTarqField tells the component nothing.
        gets->AddCtrl(this, FTarqField);
        FTarqFile = gets->FileNumber();
    }
}

void TTarqControl::SetTarqFiler(TTarqFiler* filer) {
    if (filer == FTarqFiler) {
        return;
    }
    TTarqFiler* old = FTarqFiler;
    if (old) {
        // A pending change is dropped from the old filer and is not handed to the new one.
        old->RemoveChgdControl(this);
        old->RemoveCtrl(this);
    }
    FTarqFiler = filer;
    Unlink(old);
    if (filer) {
        Link(filer);
        filer->AddCtrl(this);
    }
}

void TTarqControl::SetTarqValidator(TTarqValidator* validator) {
    TTarqValidator* old = FTarqValidator;
    FTarqValidator = validator;
    Unlink(old);
    Link(validator);
}

void TTarqControl::SetTarqHelp(TTarqHelp* help) {
    TTarqHelp* old = FTarqHelp;
    FTarqHelp = help;
    Unlink(old);
    Link(help);
}

void TTarqListControl::SetTarqLister(TTarqLister* lister) {
    TTarqLister* old = FTarqLister;
    FTarqLister = lister;
    Unlink(old);
    Link(lister);
}

// Only clears pointers and calls nothing on the component, which is being destroyed.
void TTarqControl::ComponentFreed(TTarqComponent& component) {
    if (FTarqGets == &component) {
        FTarqGets = nullptr;
    }
    if (FTarqFiler == &component) {
        FTarqFiler = nullptr;
    }
    if (FTarqValidator == &component) {
        FTarqValidator = nullptr;
    }
    if (FTarqHelp == &component) {
        FTarqHelp = nullptr;
    }
    if (FTarqLister == &component) {
        FTarqLister = nullptr;
    }
}

bool TTarqControl::Validate() {
    if (!FTarqValidator) {
        return false;
    }
    // The validator takes the field before the value.
    FTarqValidator->SetUp(FTarqFile, FIENS, FTarqField, ValueToValidate());
    if (!FTarqValidator->Validate()) {
        return false;
    }
    // Reached only on success, so a rejected value leaves the previous internal and external
    // values in place.
    FTarqCtrlInternal = FTarqValidator->Results()[0];
    FTarqCtrlExternal = FTarqValidator->Results()[1];
    return true;
}

bool TTarqControl::FieldCheck() const {
    return !FTarqRequired || !FTarqCtrlInternal.empty();
}

std::shared_ptr<TTarqHelpObj> TTarqControl::GetHelp() {
    if (FHelpObject || !FTarqHelp) {
        return FHelpObject;
    }
    // The help component is pointed at this control's field before each request. The result is not
    // stored here; GetAndDisplayHelp does that, which lets ShowHelpOnEntering use it later.
    FTarqHelp->SetFileNumber(FTarqFile);
    FTarqHelp->SetFieldNumber(FTarqField);
    return FTarqHelp->GetHelp();
}

void TTarqControl::GetAndDisplayHelp() {
    if (!FHelpObject) {
        FHelpObject = GetHelp();
    }
    if (FHelpObject) {
        FHelpObject->DisplayHelp();
    }
}

void TTarqControl::ShowHelpOnEntering() {
    if (FHelpObject && FTarqHelp) {
        FTarqHelp->DisplyHlp(FHelpObject.get());
    }
}

void TTarqControl::ClearHelpOnLeaving() {
    if (FTarqHelp && FTarqHelp->DisplayPanel()) {
        FTarqHelp->DisplayPanel()->SetCaption("");
    }
}

std::string TTarqControl::ForDisplayName() const {
    return FTarqDisplayName.empty() ? std::string() : " for " + FTarqDisplayName;
}

}  // namespace kestrine

#pragma once

#include <memory>
#include <set>
#include <string>

#include "dataaccess/tarq_component.h"
#include "dataaccess/tarq_objects.h"
#include "dataaccess/tarq_strings.h"

namespace kestrine {

class TTarqGets;
class TTarqFiler;
class TTarqValidator;
class TTarqHelp;
class TTarqLister;

enum TCntrlOption { coValOnExit };
using TCntrlOptions = std::set<TCntrlOption>;

enum class TTarqControlKind { Edit, ComboBox, LookUp, Label };

// What every data-aware control holds, as the access components see it: which field of which
// record it shows, its value in both forms, as loaded and as it stands now, and its links to
// the components that load, check, save and explain it. The window controls derive from this
// and supply the platform's side (text, items, focus).
class TTarqControl : public TTarqFreeNotify {
  public:
    TTarqControl() = default;
    ~TTarqControl() override;
    TTarqControl(const TTarqControl&) = delete;
    TTarqControl& operator=(const TTarqControl&) = delete;

    virtual TTarqControlKind Kind() const = 0;

    const std::string& TarqFile() const { return FTarqFile; }
    void SetTarqFile(std::string value) { FTarqFile = std::move(value); }
    const std::string& TarqField() const { return FTarqField; }
    void SetTarqField(std::string value) { FTarqField = std::move(value); }
    bool TarqRequired() const { return FTarqRequired; }
    void SetTarqRequired(bool value) { FTarqRequired = value; }
    const std::string& TarqDisplayName() const { return FTarqDisplayName; }
    void SetTarqDisplayName(std::string value) { FTarqDisplayName = std::move(value); }
    const TCntrlOptions& TarqCtrlOptions() const { return FTarqCtrlOptions; }
    void SetTarqCtrlOptions(TCntrlOptions value) { FTarqCtrlOptions = std::move(value); }

    const std::string& TarqCtrlInternal() const { return FTarqCtrlInternal; }
    void SetTarqCtrlInternal(std::string value) { FTarqCtrlInternal = std::move(value); }
    const std::string& TarqCtrlExternal() const { return FTarqCtrlExternal; }
    void SetTarqCtrlExternal(std::string value) { FTarqCtrlExternal = std::move(value); }
    const std::string& TarqDBInternal() const { return FTarqDBInternal; }
    void SetTarqDBInternal(std::string value) { FTarqDBInternal = std::move(value); }
    const std::string& TarqDBExternal() const { return FTarqDBExternal; }
    void SetTarqDBExternal(std::string value) { FTarqDBExternal = std::move(value); }
    const std::string& IENS() const { return FIENS; }
    virtual void SetIENS(const std::string& value) { FIENS = NormalIENS(value); }

    TTarqGets* TarqGets() const { return FTarqGets; }
    // Registers the control with the component (and unregisters it from the one before); the
    // control takes its file number from it.
    virtual void SetTarqGets(TTarqGets* gets);
    TTarqFiler* TarqFiler() const { return FTarqFiler; }
    virtual void SetTarqFiler(TTarqFiler* filer);
    TTarqValidator* TarqValidator() const { return FTarqValidator; }
    void SetTarqValidator(TTarqValidator* validator);
    TTarqHelp* TarqHelp() const { return FTarqHelp; }
    void SetTarqHelp(TTarqHelp* help);

    // The user changed the value since entering the control.
    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }
    // The help object obtained for the field, or none.
    const std::shared_ptr<TTarqHelpObj>& HelpObject() const { return FHelpObject; }
    void SetHelpObject(std::shared_ptr<TTarqHelpObj> help) { FHelpObject = std::move(help); }

    // Checks the value with the linked validator; false without one.
    virtual bool Validate();
    // True unless a value is required and the internal value is empty.
    virtual bool FieldCheck() const;
    // The stored help object, or none without a linked help component.
    virtual std::shared_ptr<TTarqHelpObj> GetHelp();
    virtual void GetAndDisplayHelp();
    // Validates a changed value when the user leaves (only with the links set up for it).
    virtual void AutoValidate() = 0;

    // The platform's side.
    // The text the control shows (the caption of a label).
    virtual std::string ControlText() const = 0;
    // Shows a loaded value; not a change made by the user.
    virtual void ShowLoadedText(const std::string& text) = 0;
    virtual bool CanTakeFocus() const = 0;
    virtual void TakeFocus() = 0;

    void ComponentFreed(TTarqComponent& component) override;

  protected:
    // After the control's own entering: the stored field help, on the help component's panel.
    void ShowHelpOnEntering();
    // Before the control's own leaving: the help panel is cleared.
    void ClearHelpOnLeaving();
    // " for " + TarqDisplayName, or empty without a name.
    std::string ForDisplayName() const;
    void Link(TTarqComponent* component);
    void Unlink(TTarqComponent* component);

    // The value a validation checks: the text, or the external value of a drop-down box.
    virtual std::string ValueToValidate() const { return ControlText(); }

  protected:
    std::string FTarqFile;
    std::string FTarqField;
    bool FTarqRequired = false;
    std::string FTarqDisplayName;
    TCntrlOptions FTarqCtrlOptions;
    std::string FTarqCtrlInternal;
    std::string FTarqCtrlExternal;
    std::string FTarqDBInternal;
    std::string FTarqDBExternal;
    std::string FIENS;

  protected:
    TTarqGets* FTarqGets = nullptr;
    TTarqFiler* FTarqFiler = nullptr;
    TTarqValidator* FTarqValidator = nullptr;
    TTarqHelp* FTarqHelp = nullptr;
    TTarqLister* FTarqLister = nullptr;

  private:
    bool FModified = false;
    std::shared_ptr<TTarqHelpObj> FHelpObject;
};

// A drop-down box as the access components see it: its items and their selection, its lister.
class TTarqListControl : public TTarqControl {
  public:
    virtual TTarqStrings& Items() = 0;
    virtual int ItemIndex() const = 0;
    virtual void SetItemIndex(int index) = 0;
    virtual bool Sorted() const = 0;
    virtual void SortResults() = 0;
    TTarqLister* TarqLister() const { return FTarqLister; }
    void SetTarqLister(TTarqLister* lister);
};

}  // namespace kestrine

#pragma once

#include <string>

#include "signon/signon_windows.h"

namespace kestrine {

class TCarrowin;

// The verify-code change: shows the change window and runs its rules. The window only
// forwards its controls' events to this object.
class TVCEdit : public TVCEditWindowActions {
  public:
    TVCEdit() = default;
    explicit TVCEdit(TCarrowin* broker) : FCarrowin(broker) {}

    // The broker the change is sent through.
    TCarrowin* Carrowin() const { return FCarrowin; }
    void SetCarrowin(TCarrowin* broker) { FCarrowin = broker; }

    // The change with the old code known: it is shown pre-filled and locked when it has at
    // least 8 characters. True when the window closed with OK.
    bool ChangeVCKnowOldVC(const std::string& oldVC);
    // Shows the change window; true when it closed with OK. An error on the way goes to the
    // broker's failure handling and gives false.
    bool ChangeVC();

    // The change window's controls.
    void btnOKClick() override;
    void btnCancelClick() override;
    void btnHelpClick() override;
    void FieldChanged() override;
    void edtNewVCExit() override;

    int ConfirmFailCnt() const { return FConfirmFailCnt; }
    const std::string& Help() const { return FHelp; }
    bool OldVCSet() const { return FOldVCSet; }

  private:
    void SendChange();
    void Refuse(const std::string& reason);

    TCarrowin* FCarrowin = nullptr;
    std::string FOldVC;
    // Consecutive confirmation mismatches.
    int FConfirmFailCnt = 0;
    // Built on first use and kept.
    std::string FHelp;
    bool FOldVCSet = false;
    // The change window while it is shown.
    TVCEditWindow* FWindow = nullptr;
};

}  // namespace kestrine

/*
 * A Qt dialog that is also a TVCEditWindow, so code that knows only that interface can read and
 * set the three codes, move the focus and close the window. ShowModal takes the
 * TVCEditWindowActions to report to, and Forward takes a pointer to one of its methods, so one
 * helper can serve several controls.
 */
#pragma once

#include <QDialog>

#include "signon/signon_windows.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrine {

// "Change Orvane Verify Code": three masked fields; every control forwards to the change's
// rules (TVCEdit), which decide what happens.
class TfrmVCEdit : public QDialog, public TVCEditWindow {
    Q_OBJECT

  public:
    explicit TfrmVCEdit(QWidget* parent = nullptr);

    QLineEdit* edtOldVC = nullptr;
    QLineEdit* edtNewVC = nullptr;
    QLineEdit* edtConfirmVC = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnHelp = nullptr;

    // TVCEditWindow
    std::string OldVC() const override;
    void SetOldVC(const std::string& code) override;
    std::string NewVC() const override;
    void SetNewVC(const std::string& code) override;
    std::string ConfirmVC() const override;
    void SetConfirmVC(const std::string& code) override;
    bool NewVCModified() const override;
    void LockOldVC() override;
    void SetOkDefault(bool isDefault) override;
    void FocusNewVC() override;
    void FocusConfirmVC() override;
    void Close(TModalResult result) override;
    TModalResult ShowModal(TVCEditWindowActions& actions) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Forward(void (TVCEditWindowActions::*action)());

    // Null after construction: there is no target for Forward until one is assigned.
    TVCEditWindowActions* FVCEdit = nullptr;
    // Starts as mrCancel, so the result reads as a cancel until another is stored.
    TModalResult FResult = mrCancel;
};

}  // namespace kestrine

#pragma once

#include <QMainWindow>

#include <memory>
#include <string>

#include "broker/carrowin.h"
#include "dataaccess/tarq_filer.h"
#include "dataaccess/tarq_gets.h"
#include "dataaccess/tarq_help.h"
#include "dataaccess/tarq_lister.h"
#include "dataaccess/tarq_validator.h"
#include "dataaccess/widgets/tarq_windows.h"

class QLabel;
class QPushButton;

namespace kestrine {

class TTarqEdit;
class TTarqComboBoxLookUp;
class TTarqLabel;

// The vendor file's number on the server.
inline constexpr const char* kRecordsVendorFile = "440";
inline constexpr const char* kRecordsCostCenterFile = "420.1";
// The placeholder a new vendor is filed under.
inline constexpr const char* kNewVendor = "+1";

// Looks vendors up, shows their fields, validates changes as the user leaves a field, shows
// field help, and files changes or a new vendor; server errors in the error window.
class TfrmRecords : public QMainWindow, public TOwnerForm {
    Q_OBJECT

  public:
    explicit TfrmRecords(QWidget* parent = nullptr);
    ~TfrmRecords() override;

    std::string Caption() const override;
    void SetCaption(const std::string& caption) override;

    TCarrowin brkrRPC;
    // Signs on to host:port (the Connect To dialog asks when host is empty); false when the
    // user cancelled or the sign-on failed.
    bool SignOn(const std::string& host = "", int port = 0);

    // Components.
    TTarqLister TarqLister1;  // vendors for the look-up box
    TTarqLister TarqLister2;  // cost centers
    TTarqGets TarqGets1;
    TTarqValidator TarqValidator1;
    TTarqFiler TarqFiler1;
    TTarqHelp TarqHelp1;

    // Controls.
    TTarqComboBoxLookUp* cbxVendor = nullptr;
    TTarqLabel* lblName = nullptr;
    QLabel* lblIENS = nullptr;
    TTarqEdit* edtName = nullptr;
    TTarqEdit* edtCity = nullptr;
    TTarqEdit* edtState = nullptr;
    TTarqEdit* edtZip = nullptr;
    TTarqEdit* edtPhone = nullptr;
    TTarqEdit* edtStatus = nullptr;
    TTarqEdit* edtDiscount = nullptr;
    TTarqEdit* edtEstablished = nullptr;
    TTarqComboBoxLookUp* cbxCostCenter = nullptr;
    QPushButton* btnShow = nullptr;
    QPushButton* btnNew = nullptr;
    QPushButton* btnFile = nullptr;
    QPushButton* btnHelp = nullptr;
    TTarqHelpPanel* pnlHelp = nullptr;
    QLabel* lblStatus = nullptr;

    // Handlers.
    void btnShowClick();
    void btnNewClick();
    void btnFileClick();
    void btnHelpClick();
    void cbxVendorClick();

    // The record shown: its IENS ("+1," while a new vendor is typed), empty before any.
    std::string ShownIENS() const { return TarqGets1.IENS(); }

  private:
    void ShowVendor(const std::string& ien);
    void SetStatus(const QString& text);
    TTarqEdit* AddEdit(const char* field, const char* name, bool required);

    TTarqFormOwner FOwner{*this};
};

}  // namespace kestrine

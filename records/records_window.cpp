/*
 * Builds the vendor window and carries a vendor through look-up, display, editing and filing. The
 * constructor ties the field controls to one shared set of components, which all talk to the
 * server through brkrRPC, so SignOn has a single connection to renew. Choosing a vendor leads to
 * ShowVendor, which drops pending changes and fills the controls; filing sends the changes and
 * then comes back through ShowVendor to read the entry again. The IENS held by TarqGets1 is the
 * shared state that tells the handlers which entry they work on and whether it is new.
 */
#include "records/records_window.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "broker/errors.h"
#include "broker/pieces.h"
#include "broker/user_interface.h"
#include "broker/widgets/dialog_answers.h"
#include "dataaccess/widgets/event_guard.h"
#include "dataaccess/widgets/tarq_combo_box.h"
#include "dataaccess/widgets/tarq_edit.h"
#include "dataaccess/widgets/tarq_label.h"
#include "signon/server_list.h"

namespace kestrine {

namespace {

// kProgramTitle in records/program.cpp holds the same text; change both together.
const QString kTitle = QStringLiteral("Kestrine Records");

void Message(QWidget* parent, const QString& text) {
    ShowMessage(parent, text, kTitle, QMessageBox::Information, QMessageBox::Ok);
}

}  // namespace

TfrmRecords::TfrmRecords(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(kTitle + QStringLiteral(" - not signed on"));
    resize(560, 470);
    brkrRPC.SetName("brkrRPC");
    brkrRPC.SetOwnerForm(this);
    brkrRPC.LogIn().SetMode(lmAVCodes);

    TarqLister1.SetName("TarqLister1");
    TarqLister1.SetFileNumber(kRecordsVendorFile);
    TarqLister1.SetNumber("20");
    TarqLister1.SetTarqIndex("B");
    TarqLister1.SetListerOptions({loPackedResults});
    TarqLister2.SetName("TarqLister2");
    TarqLister2.SetFileNumber(kRecordsCostCenterFile);
    TarqLister2.SetListerOptions({loPackedResults});
    TarqGets1.SetName("TarqGets1");
    TarqGets1.SetFileNumber(kRecordsVendorFile);
    TarqGets1.SetGetsOptions({goDDHelp});
    TarqValidator1.SetName("TarqValidator1");
    TarqFiler1.SetName("TarqFiler1");
    TarqFiler1.SetOwner(&FOwner);
    TarqFiler1.SetFilerFlags({ffLock});
    TarqFiler1.SetFilerOptions({foProcessProblemList});
    TarqHelp1.SetName("TarqHelp1");
    // The list's type is spelled out because the pointers are of different classes, from which no
    // common element type can be deduced.
    for (TTarqAccess* component : std::initializer_list<TTarqAccess*>{
             &TarqLister1, &TarqLister2, &TarqGets1, &TarqValidator1, &TarqFiler1, &TarqHelp1}) {
        component->SetCarrowin(&brkrRPC);
    }

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* signOn = file->addAction(QStringLiteral("&Sign On..."));
    signOn->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    // The lambda drops the signal's checked flag and calls SignOn with its defaults. The empty
    // host means this menu item asks for a server even when one was given on the command line.
    connect(signOn, &QAction::triggered, this, [this] { SignOn(); });
    QAction* exit = file->addAction(QStringLiteral("E&xit"));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    auto* client = new QWidget(this);
    setCentralWidget(client);
    auto* layout = new QVBoxLayout(client);

    auto* find = new QHBoxLayout;
    auto* vendorLabel = new QLabel(QStringLiteral("&Vendor:"), client);
    find->addWidget(vendorLabel);
    cbxVendor = new TTarqComboBoxLookUp(client);
    vendorLabel->setBuddy(cbxVendor);
    cbxVendor->setObjectName("cbxVendor");
    cbxVendor->SetTarqLister(&TarqLister1);
    // The box's finder gets the same index and number as TarqLister1 above, so typed look-ups and
    // the opened list are set up alike.
    cbxVendor->SetTarqFinderIndex("B");
    cbxVendor->SetTarqFinderNumber("20");
    cbxVendor->setToolTip(
        QStringLiteral("Type the beginning of a name and press Enter, or "
                       "open the list"));
    cbxVendor->setMinimumWidth(300);
    find->addWidget(cbxVendor, 1);
    btnShow = new QPushButton(QStringLiteral("S&how"), client);
    find->addWidget(btnShow);
    layout->addLayout(find);

    auto* heading = new QHBoxLayout;
    lblName = new TTarqLabel(client);
    lblName->setObjectName("lblName");
    QFont bold = lblName->font();
    bold.setBold(true);
    lblName->setFont(bold);
    // The heading reads the same field as edtName but has no filer: it displays the name and takes
    // no part in filing.
    lblName->SetTarqField(".01");
    lblName->SetTarqGets(&TarqGets1);
    heading->addWidget(lblName, 1);
    lblIENS = new QLabel(client);
    heading->addWidget(lblIENS);
    layout->addLayout(heading);

    auto* form = new QFormLayout;
    auto add = [&](TTarqEdit* edit, const char* label) { form->addRow(label, edit); };
    add(edtName = AddEdit(".01", "Name", true), "&Name:");
    add(edtCity = AddEdit("1", "City", false), "&City:");
    add(edtState = AddEdit("2", "State", false), "S&tate:");
    add(edtZip = AddEdit("3", "ZIP Code", false), "&ZIP code:");
    add(edtPhone = AddEdit("4", "Phone", false), "&Phone:");
    add(edtStatus = AddEdit("5", "Status", true), "St&atus:");
    add(edtDiscount = AddEdit("6", "Discount Percent", false), "&Discount %:");
    add(edtEstablished = AddEdit("7", "Date Established", false), "&Established:");
    // Set up by hand in place of AddEdit because it is a combo box: it gets a lister for its
    // choices, and neither a validator nor the required mark.
    cbxCostCenter = new TTarqComboBoxLookUp(client);
    cbxCostCenter->setObjectName("cbxCostCenter");
    cbxCostCenter->SetTarqField("8");
    cbxCostCenter->SetTarqDisplayName("Cost Center");
    cbxCostCenter->SetTarqCtrlOptions({coValOnExit});
    cbxCostCenter->SetTarqLister(&TarqLister2);
    cbxCostCenter->SetTarqHelp(&TarqHelp1);
    cbxCostCenter->SetTarqGets(&TarqGets1);
    cbxCostCenter->SetTarqFiler(&TarqFiler1);
    form->addRow(QStringLiteral("C&ost center:"), cbxCostCenter);
    layout->addLayout(form);

    pnlHelp = new TTarqHelpPanel(client);
    pnlHelp->setObjectName("pnlHelp");
    pnlHelp->setMinimumHeight(40);
    TarqHelp1.SetDisplayPanel(pnlHelp);
    layout->addWidget(pnlHelp);

    auto* buttons = new QHBoxLayout;
    btnNew = new QPushButton(QStringLiteral("Ne&w Vendor"), client);
    btnFile = new QPushButton(QStringLiteral("F&ile Changes"), client);
    btnHelp = new QPushButton(QStringLiteral("Field He&lp"), client);
    btnHelp->setFocusPolicy(Qt::NoFocus);  // the help is for the field that has the focus
    buttons->addWidget(btnNew);
    buttons->addStretch();
    buttons->addWidget(btnHelp);
    buttons->addWidget(btnFile);
    layout->addLayout(buttons);

    lblStatus = new QLabel(this);
    statusBar()->addWidget(lblStatus, 1);

    connect(btnShow, &QPushButton::clicked, this, [this] { btnShowClick(); });
    connect(btnNew, &QPushButton::clicked, this, [this] { btnNewClick(); });
    connect(btnFile, &QPushButton::clicked, this, [this] { btnFileClick(); });
    connect(btnHelp, &QPushButton::clicked, this, [this] { btnHelpClick(); });
    connect(cbxVendor, &TTarqComboBoxLookUp::Clicked, this, [this] { cbxVendorClick(); });
}

TfrmRecords::~TfrmRecords() {
    // brkrRPC is a member and is destroyed after this body, so it lets go of the form while the
    // form is still whole.
    brkrRPC.SetOwnerForm(nullptr);
}

// Makes one field control and ties it to the shared components. It needs the central widget to be
// set already, as that becomes the parent. The object name comes from the display name without
// spaces, so "ZIP Code" gives "edtZIPCode", which is not the member's name edtZip.
TTarqEdit* TfrmRecords::AddEdit(const char* field, const char* name, bool required) {
    auto* edit = new TTarqEdit(centralWidget());
    edit->setObjectName(QStringLiteral("edt") + QString::fromLatin1(name).remove(' '));
    edit->SetTarqField(field);
    edit->SetTarqDisplayName(name);
    edit->SetTarqRequired(required);
    edit->SetTarqCtrlOptions({coValOnExit});
    edit->SetTarqValidator(&TarqValidator1);
    edit->SetTarqHelp(&TarqHelp1);
    edit->SetTarqGets(&TarqGets1);
    edit->SetTarqFiler(&TarqFiler1);
    return edit;
}

std::string TfrmRecords::Caption() const {
    return windowTitle().toStdString();
}

void TfrmRecords::SetCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
}

void TfrmRecords::SetStatus(const QString& text) {
    lblStatus->setText(text);
}

bool TfrmRecords::SignOn(const std::string& host, int port) {
    // The old connection is dropped before anything is asked, so cancelling leaves the window
    // signed off, and the title has to say so from here on.
    brkrRPC.SetConnected(false);
    setWindowTitle(kTitle + QStringLiteral(" - not signed on"));
    // Both values are copies that GetServerInfo can fill. A given port goes through text as well,
    // so both ways share the conversion below.
    std::string server = host;
    std::string portText = std::to_string(port);
    if (server.empty() && GetServerInfo(server, portText) == kServerCancelled) {
        return false;
    }
    try {
        brkrRPC.SetServer(server);
        brkrRPC.SetListenerPort(StrToInt(portText));
        brkrRPC.SetRPCTimeLimit(120);
        brkrRPC.SetConnected(true);
    } catch (const std::exception& e) {
        SetStatus(QStringLiteral("Not signed on."));
        UserInterface().ShowErrorBox(e.what());
        return false;
    }
    // The lack of an exception does not prove a sign-on, so the connection is checked before the
    // user's name is read for the title.
    if (!brkrRPC.Connected()) {
        return false;
    }
    setWindowTitle(kTitle + QStringLiteral(" - ") + QString::fromStdString(brkrRPC.User().Name()) +
                   QStringLiteral(" on ") + QString::fromStdString(server));
    SetStatus(QStringLiteral("Signed on. Open the vendor list or type a name and press Enter."));
    return true;
}

// Takes the entry number without the closing comma, as in "12". The filer is cleared first, or
// changes typed for the previous vendor could be filed later along with this one's. SetIENS must
// come before GetAndFill, which reads the entry it names.
void TfrmRecords::ShowVendor(const std::string& ien) {
    GuardEvent([&] {
        TarqFiler1.Clear();
        TarqGets1.SetIENS(ien);
        TarqGets1.GetAndFill();
        if (!TarqGets1.ErrorList().empty()) {
            TarqGets1.DisplayErrors();
            return;
        }
        lblIENS->setText(QStringLiteral("Entry ") + QString::fromStdString(ien));
        SetStatus(QStringLiteral("Vendor ") + QString::fromStdString(ien) +
                  QStringLiteral(" shown. Changes are checked as you leave a field."));
    });
}

void TfrmRecords::cbxVendorClick() {
    const std::string ien = cbxVendor->GetX();
    // Choosing the entry already shown does nothing, since ShowVendor would throw away unfiled
    // changes. GetX gives "12" where ShownIENS gives "12,", hence the added comma.
    if (!ien.empty() && ien + "," != ShownIENS()) {
        ShowVendor(ien);
    }
}

void TfrmRecords::btnShowClick() {
    const std::string ien = cbxVendor->GetX();
    if (ien.empty()) {
        Message(this, QStringLiteral("Choose a vendor from the list first."));
        return;
    }
    // Unlike a choice in the list, the button has no check for the entry already shown: pressing
    // it again reads the vendor anew and discards unfiled changes.
    ShowVendor(ien);
}

// Pending changes go first, as in ShowVendor. Setting the IENS to the placeholder is what later
// makes btnFileClick treat the filing as an addition. The heading is set by hand because there is
// no filed name to fetch yet.
void TfrmRecords::btnNewClick() {
    TarqFiler1.Clear();
    TarqGets1.SetUpNewEntry(kNewVendor);
    TarqGets1.SetIENS(kNewVendor);
    lblName->SetCaption("New vendor");
    lblIENS->setText(QString());
    SetStatus(QStringLiteral("Type the new vendor's fields, then File Changes."));
    edtName->setFocus(Qt::OtherFocusReason);
}

void TfrmRecords::btnFileClick() {
    if (ShownIENS().empty()) {
        Message(this, QStringLiteral("Show a vendor or start a new one first."));
        return;
    }
    // The checks run from cheap to final: nothing changed, then required fields left empty, then
    // the update itself. DataProblemCheck returning true means there are problems, so filing
    // stops.
    GuardEvent([this] {
        if (!TarqFiler1.AnythingToFile()) {
            SetStatus(QStringLiteral("Nothing to file."));
            return;
        }
        if (TarqFiler1.DataProblemCheck()) {
            SetStatus(QStringLiteral("Some required fields are empty: see the problem list."));
            return;
        }
        // Worked out before ShowVendor replaces the IENS; asked afterwards, "+1," would be gone
        // and a new vendor would be reported as changed.
        const bool adding = ShownIENS() == std::string(kNewVendor) + ",";
        // A refused update returns without ShowVendor, so this handler neither clears the filer
        // nor refills the fields, and the user can correct the entry and file again.
        if (!TarqFiler1.Update()) {
            SetStatus(QStringLiteral("The server did not file the changes."));
            TarqFiler1.DisplayErrors();
            return;
        }
        // A new vendor's number is looked up under its placeholder, before ShowVendor clears the
        // filer. For an existing one, the first comma piece of "12," gives "12", the form
        // ShowVendor takes.
        const std::string ien =
            adding ? TarqFiler1.FindIen(kNewVendor) : GetPiece(ShownIENS(), ",", 1);
        ShowVendor(ien);
        // Set after ShowVendor, whose own status text would otherwise replace this one.
        SetStatus(adding
                      ? QStringLiteral("New vendor filed as entry ") + QString::fromStdString(ien)
                      : QStringLiteral("Changes filed."));
    });
}

void TfrmRecords::btnHelpClick() {
    // Null when no data control is active. The lookup works after a click because the button takes
    // no focus from the field.
    TTarqControl* control = FOwner.ActiveTarqControl();
    if (!control) {
        Message(this, QStringLiteral("Put the cursor in a field first."));
        return;
    }
    GuardEvent([control] { control->GetAndDisplayHelp(); });
}

}  // namespace kestrine

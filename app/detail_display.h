#pragma once

#include <QDialog>

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/result_grid.h"
#include "grid/widgets/sort_grid.h"
#include "orders/display_dates.h"
#include "orders/display_logic.h"
#include "orders/workbook_writer.h"

class QAction;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;

namespace kestrine {

class TCarrowin;
class EBrokerError;
class TTarqComboBoxLookUp;
class TTarqLabel;
class TOrderFilter;
class TOrderTotals;
class TSortMenu;
class TWindowLayout;

// The detail display: purchase orders for a date range and up to three custom choices in the
// main grid, the line items of the selected order below, export to CSV and printing. Every call
// goes through the main menu's broker; while one runs, the window keeps painting, shows what has
// arrived and offers Cancel.
class TfrmDataTool : public QDialog {
    Q_OBJECT

  public:
    explicit TfrmDataTool(TCarrowin& broker, QWidget* parent = nullptr);
    ~TfrmDataTool() override;

    QMenuBar* mnuMain = nullptr;
    QMenu* mnuFile = nullptr;
    QPushButton* btnGetStarted = nullptr;
    QLineEdit* edtBegDate = nullptr;
    QDateEdit* dtpkrBegDate = nullptr;
    QPushButton* btnEnding = nullptr;
    QLabel* lblDir = nullptr;
    QLineEdit* edtEndDate = nullptr;
    QDateEdit* dtpkrEndDate = nullptr;
    QLabel* lblSelectCustomDataBanner = nullptr;
    std::array<TTarqLabel*, 3> lblCustomData{};
    std::array<TTarqComboBoxLookUp*, 3> cbxCustomData{};
    QPushButton* btnExcel = nullptr;
    QPushButton* btnDisplay = nullptr;
    TResultGrid* GrdMain = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* lblRecFound = nullptr;
    QLabel* lblDisRecFound = nullptr;
    // The filter box over the order grid, and the totals line under it.
    QLabel* lblFilter = nullptr;
    QLineEdit* edtFilter = nullptr;
    QLabel* lblTotals = nullptr;
    TResultGrid* grdItem = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnPrint = nullptr;
    QPushButton* btnHelp = nullptr;
    QStatusBar* stsbrMain = nullptr;
    // While a call runs: what has arrived, and the button that ends the call.
    QLabel* lblProgress = nullptr;
    QPushButton* btnCancelCall = nullptr;

    QAction* mnuItemBegDate = nullptr;
    QAction* mnuItemEndDate = nullptr;
    QAction* mnuItmGetStarted = nullptr;
    QAction* mnuItemDisplay = nullptr;
    QAction* mnuItemExcel = nullptr;
    QAction* mnuItemExit = nullptr;
    QAction* mnuItmMainGrid = nullptr;
    std::array<QAction*, 3> mnuItmCustomSort{};
    QAction* mnuItmItemDetailGrid = nullptr;
    QAction* mnuItemContents = nullptr;
    QAction* mnuItemAbout = nullptr;
    // The File menu's own shortcut, Ctrl+F: it opens the menu.
    QAction* mnuFileShortcut = nullptr;

    // The window's state, as the handlers leave it.
    const std::string& BegDateInternal() const { return FBegDateInternal; }
    const std::string& EndDateInternal() const { return FEndDateInternal; }
    const std::array<std::string, 3>& CustomHeadings() const { return FCustomHeading; }
    const std::array<std::string, 3>& CustomValues() const { return FCustomValue; }
    const std::string& SelectedOrderIEN() const { return FSelectedOrderIEN; }
    // The file the current folder, dates and export kind name ("" without a folder).
    std::string ExportFile() const;
    bool CallRunning() const { return FBusy; }
    // The dates as the window reads and writes them; the toolkit's locale unless set.
    const TDateLocale& DateLocale() const { return FLocale; }
    void SetDateLocale(const TDateLocale& locale) { FLocale = locale; }
    // The layout kept per user (owned by the window).
    TWindowLayout& Layout() { return *FLayout; }
    // The About box the Help menu shows (not owned).
    void SetAboutBox(QDialog* about) { FAbout = about; }

    // Handlers, as the controls and menu items call them.
    void FormCreate();
    void FormActivate();
    void FormClose();
    void btnGetStartedClick();
    void btnEndingClick();
    void dtpkrBegDateEnter();
    void dtpkrBegDateKeyDown();
    void dtpkrEndDateEnter();
    void dtpkrEndDateKeyDown();
    void dtpkrBegDateChange();
    void dtpkrEndDateChange();
    void edtBegDateChange();
    void edtEndDateChange();
    void btnDisplayClick();
    void cbxCustomDataDropDown(int box);
    void cbxCustomDataEnter(int box);
    void cbxCustomDataExit(int box);
    void GrdMainClick();
    void btnClearItemClick();
    void Btn442Click();
    void btnCloseClick();
    void btnExcelClick();
    void btnExcelExit();
    void btnPrintClick();
    void btnCancelCallClick();
    void mnuItemAboutClick();
    void mnuItemContentsClick();

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class TWatch;
    class TGridPrinting;
    // A control's place as laid out, and the shares of the extra width and height it moves
    // (Left, Top) and grows (Width, Height) by when the window is larger than laid out.
    struct TAnchor {
        QWidget* Control;
        QRect Design;
        double Left, Top, Width, Height;
    };

    void BuildLayout();
    void BuildMenu();
    void Connect();
    void AnchorControls();
    void PlaceControls();
    // A key of a menu command, pressed in one of this window's controls.
    bool IsCommandKey(QObject* watched, const QKeyEvent& key) const;
    // A key pressed in a picker while its calendar is closed: F4, Alt+Down and Down open the
    // calendar; keys that would move the hidden date are dropped. True when taken.
    bool PickerKey(QDateEdit* picker, const QKeyEvent& key);
    // F4, Alt+Down or Down while the picker's calendar is closed.
    static bool OpensCalendar(const QDateEdit* picker, const QKeyEvent& key);
    void DropCalendar(QDateEdit* picker);
    // A day chosen in a calendar, also the one it already showed.
    void CalendarChosen(QDateEdit* picker);
    // A drop-down list closed: unless an item was chosen, the box as it was before.
    void CustomListClosed(int box);
    // Before a call: a connection that was lost is made again, after the user is told why.
    // False when it could not be.
    bool Reconnect();
    void ShowBrokerError(const EBrokerError& error);
    // Runs the call the broker is set up for with the progress display and Cancel; a broker
    // error is shown as the window shows it. False when the call failed.
    bool RunCall(const std::function<void()>& call);
    void ShowProgress(std::size_t bytes, std::size_t lines);
    void SetBusy(bool busy);
    void Message(const TDisplayMessage& message);
    void WriteOrderHeadings();
    void WriteItemHeadings();
    void FillOrders(std::string reply);
    void OpenCalendar(QDateEdit* picker);
    void PickedDate(QDateEdit* picker, QLineEdit* edit, std::string& internal);
    void DeleteExportFile();
    bool HoldsData() const;
    // Connected, or the connection was lost (the next call signs on again).
    bool SignedOn();
    // Export and print: false (with the message that says why, unless a call runs) when the
    // window is not signed on or holds no data.
    bool ReadyForOutput(const TDisplayMessage& notSignedOn, const TDisplayMessage& noData);

    TCarrowin& FBroker;
    std::unique_ptr<TWatch> FWatch;
    std::unique_ptr<TGridPrinting> FGridPrinting;
    TDateLocale FLocale;
    std::string FBegDateInternal;
    std::string FEndDateInternal;
    std::array<std::string, 3> FCustomHeading;
    std::array<std::string, 3> FCustomValue;
    std::string FSelectedOrderIEN;
    std::size_t FLastReplyBytes = 0;  // of the last order reply
    TExportKind FExportKind;          // as last chosen in the folder dialog
    bool FBusy = false;
    bool FCancelledConnection = false;
    QWidget* FClient = nullptr;
    std::vector<TAnchor> FAnchors;
    std::vector<QAction*> FCommands;
    // Each custom data box's text when it was dropped down, and whether an item was chosen.
    std::array<QString, 3> FTextBeforeDropDown;
    std::array<bool, 3> FDroppedDown{};
    std::array<bool, 3> FChosen{};
    bool FRewriting = false;
    QDialog* FAbout = nullptr;
    TOrderFilter* FFilter = nullptr;
    TSortMenu* FSortMenu = nullptr;
    std::unique_ptr<TOrderTotals> FTotals;
    // "Total Records Found" and the totals for the rows the filter shows.
    void ShowRowsFound();
    TWindowLayout* FLayout = nullptr;
};

}  // namespace kestrine

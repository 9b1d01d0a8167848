#include "app/detail_display.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPrinter>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "app/display_platform.h"
#include "app/help_manager.h"
#include "app/main_menu.h"
#include "broker/call_watch.h"
#include "broker/carrowin.h"
#include "broker/errors.h"
#include "broker/widgets/app_front.h"
#include "broker/widgets/dialog_answers.h"
#include "broker/wire_format.h"
#include "dataaccess/widgets/tarq_combo_box.h"
#include "dataaccess/widgets/tarq_label.h"
#include "grid/widgets/grid_platform.h"

namespace kestrine {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

QFont FontOf(const char* family, int points, bool bold) {
    QFont font(QString::fromLatin1(family));
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

void SetTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

QPushButton* Button(QWidget* parent, const char* name, const char* text, const char* hint,
                    const QRect& geometry) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setStatusTip(QString::fromUtf8(hint));
    button->setToolTip(QString::fromUtf8(hint));
    button->setGeometry(geometry);
    return button;
}

QLabel* Label(QWidget* parent, const char* name, const char* text, const QPoint& at, bool bold) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font = label->font();
    font.setBold(bold);
    label->setFont(font);
    label->move(at);
    label->adjustSize();
    return label;
}

TDateSerial SerialOf(const QDate& date) {
    return EncodeDate(date.year(), date.month(), date.day());
}

void SetUpGrid(TSortGrid& grid, int cols, int rows, bool moving) {
    grid.SetColCount(cols);
    grid.SetRowCount(rows);
    grid.SetFixedRows(1);
    grid.SetFixedCols(0);
    grid.SetDefaultRowHeight(17);
    grid.setFont(FontOf("Tahoma", 8, false));
    TGridOptions options = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine |
                           goColSizing | goRowSelect | goThumbTracking | goFixedRowClick;
    if (moving) {
        options |= goColMoving;
    }
    grid.SetOptions(options);
    TSortOptions& sort = grid.SortOptions();
    sort.SetCanSort(true);
    sort.SetSortStyle(ssNormal);
    sort.SetSortCaseSensitive(false);
    sort.SetSortCol(0);
    sort.SetSortDirection(sdAscending);
    sort.SetUpdateOnSizeChange(false);
    sort.SetKeepSelection(moving);
    TPrintOptions& print = grid.PrintOptions();
    print.SetCopies(0);
    print.SetPrintRange(prAllPages);
    print.SetFromRow(moving ? 1 : 0);
    print.SetToRow(0);
    print.SetPreviewPage(0);
    grid.SetAlignmentHorz(taLeftJustify);
    grid.SetAlignmentVert(taTopJustify);
    grid.SetBevelStyle(cbNone);
    grid.SetProportionalScrollBars(false);
}

// The C library, once a large block is freed, serves blocks up to that size from its heap,
// where freed memory stays with the process: after one Display every later reply's buffers and
// the text they replace would pile up there. Its starting threshold, kept fixed, gives each
// large block a mapping of its own, returned to the system when freed.
void KeepLargeBlocksMapped() {
#if defined(__GLIBC__)
    static const bool once = [] { return mallopt(M_MMAP_THRESHOLD, 128 * 1024) == 1; }();
    (void)once;
#endif
}

constexpr const char* kDisplayCaption = "&Display";
// A custom data box's text with no custom data chosen.
constexpr const char* kNoCustomChoice = "None -";
// The client area as laid out.
constexpr QSize kClientSize(888, 523);
constexpr TDisplayMessage kMsgConnectionLost = {
    "The connection to the server was lost. Sign on again to continue.", "Connection Lost"};
constexpr TDisplayMessage kMsgCancelEndedConnection = {
    "Cancelling the call ended the connection to the server. Sign on again to continue.",
    "Connection Lost"};
constexpr const char* kSearchingCaption = "Searching";

}  // namespace

void TResultGrid::ColumnMoved(int FromIndex, int ToIndex) {
    order_.Move(FromIndex, ToIndex);
    TSortGrid::ColumnMoved(FromIndex, ToIndex);
}

void TResultGrid::ClearDataRows() {
    for (int r = 1; r < RowCount(); ++r) {
        MutableModel().ClearRow(r);
    }
    InvalidateGrid();
}

void TResultGrid::FillRows(
    std::span<const std::string_view> lines,
    const std::function<void(std::string_view, std::vector<std::string>&)>& cellsOf) {
    std::vector<std::string> cells;
    TGridModel& model = MutableModel();
    const int rows = std::min<int>(static_cast<int>(lines.size()), RowCount() - 1);
    for (int i = 0; i < rows; ++i) {
        cellsOf(lines[static_cast<std::size_t>(i)], cells);
        model.SetRowCells(i + 1, cells);
    }
    InvalidateGrid();
}

int TResultGrid::FillRows(std::string reply, std::span<const int> pieces,
                          const std::function<const std::string&(std::string_view)>& dateOf) {
    const int rows = SetRowsFromText(1, std::move(reply), pieces, '^');
    TGridModel& model = MutableModel();
    for (int r = 1; r <= rows; ++r) {
        // The piece as it came is in the cell; a date no longer than it is written in its place.
        model.SetCells(kDateColumn, r, dateOf(model.CellView(kDateColumn, r)));
    }
    InvalidateGrid();
    return rows;
}

// The desktop's printing, with a PDF file counting as a printer: a machine without any printer
// still prints to a file.
class TfrmDataTool::TGridPrinting : public TGridPlatform {
  public:
    explicit TGridPrinting(TSortGrid& grid) : FGrid(grid) {}
    void ShowError(QWidget* parent, const std::string& text) override {
        ShowMessage(parent, QString::fromStdString(text), QString(), QMessageBox::Critical,
                    QMessageBox::Ok);
    }
    bool PrinterInstalled() override {
        return FGrid.Printer().outputFormat() == QPrinter::PdfFormat ||
               TGridPlatform::Desktop().PrinterInstalled();
    }
    bool ExecutePrintDialog(QWidget* parent, QPrinter& printer, TPrintRange& range,
                            uint32_t& copies) override {
        return TGridPlatform::Desktop().ExecutePrintDialog(parent, printer, range, copies);
    }

  private:
    TSortGrid& FGrid;
};

// Reports the reply as it comes in, and keeps the window painting and answering Cancel.
class TfrmDataTool::TWatch : public TCallWatch {
  public:
    explicit TWatch(TfrmDataTool& window) : FWindow(window) { FSince.start(); }
    void Progress(const TCallProgress& progress) override {
        // A reply pours in many blocks a second: the window hears of it often enough to paint
        // and answer Cancel, not at every block.
        if (FSince.elapsed() < kEveryMs) {
            return;
        }
        FSince.restart();
        FWindow.ShowProgress(progress.Bytes, progress.Lines);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

  private:
    static constexpr qint64 kEveryMs = 40;
    TfrmDataTool& FWindow;
    QElapsedTimer FSince;
};

TfrmDataTool::TfrmDataTool(TCarrowin& broker, QWidget* parent)
    : QDialog(parent),
      FBroker(broker),
      FWatch(std::make_unique<TWatch>(*this)),
      FLocale(UserDateLocale()) {
    KeepLargeBlocksMapped();
    BuildLayout();
    BuildMenu();
    Connect();
    FormCreate();
    // The window sees keys before its controls.
    qApp->installEventFilter(this);
}

TfrmDataTool::~TfrmDataTool() {
    // The help viewer's quit command, as the window leaves for good.
    ApplicationHelpCommand(kHelpQuit);
}

void TfrmDataTool::BuildLayout() {
    setObjectName(QStringLiteral("frmDataTool"));
    setWindowTitle(QStringLiteral("Logistics Detail Display"));
    setFont(FontOf("MS Sans Serif", 8, false));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    mnuMain = new QMenuBar(this);
    mnuMain->setObjectName(QStringLiteral("mnuMain"));
    layout->setMenuBar(mnuMain);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("pnlClient"));
    // The layout's size is the least; a larger window gives the grids the room.
    client->setMinimumSize(kClientSize);
    client->installEventFilter(this);
    FClient = client;
    client->setAutoFillBackground(true);
    QPalette aqua = client->palette();
    aqua.setColor(QPalette::Window, QColor(0, 255, 255));
    client->setPalette(aqua);
    layout->addWidget(client);

    btnGetStarted = Button(client, "btnGetStarted", "Get Started by Selecting a Beginning Date",
                           "Press to Select a Beginning Date", QRect(21, 12, 241, 25));
    edtBegDate = new QLineEdit(client);
    edtBegDate->setObjectName(QStringLiteral("edtBegDate"));
    edtBegDate->setGeometry(265, 14, 89, 21);
    edtBegDate->setReadOnly(true);
    edtBegDate->setFocusPolicy(Qt::ClickFocus);
    edtBegDate->setStatusTip(QStringLiteral("Press the DOWN ARROW and select the Starting Date"));
    dtpkrBegDate = new QDateEdit(client);
    dtpkrBegDate->setObjectName(QStringLiteral("dtpkrBegDate"));
    dtpkrBegDate->setGeometry(353, 14, 17, 21);
    dtpkrBegDate->setStatusTip(QStringLiteral("Press to display Begining Date Calendar"));
    btnEnding = Button(client, "btnEnding", "Select Ending Date", "Press to Select an Ending Date",
                       QRect(440, 12, 127, 25));
    lblDir = Label(client, "lblDir", "", QPoint(464, 40), false);
    edtEndDate = new QLineEdit(client);
    edtEndDate->setObjectName(QStringLiteral("edtEndDate"));
    edtEndDate->setGeometry(569, 13, 89, 21);
    edtEndDate->setReadOnly(true);
    edtEndDate->setFocusPolicy(Qt::ClickFocus);
    edtEndDate->setStatusTip(QStringLiteral("Press the DOWN ARROW and select the Ending Date"));
    dtpkrEndDate = new QDateEdit(client);
    dtpkrEndDate->setObjectName(QStringLiteral("dtpkrEndDate"));
    dtpkrEndDate->setGeometry(657, 13, 17, 21);
    dtpkrEndDate->setStatusTip(QStringLiteral("Press to display Ending Date Calendar"));
    for (QDateEdit* picker : {dtpkrBegDate, dtpkrEndDate}) {
        picker->setCalendarPopup(true);
        picker->setFocusPolicy(Qt::ClickFocus);
        picker->setDate(QDate::currentDate());
        picker->installEventFilter(this);
        // The month view's background in the info colour.
        QPalette info = picker->calendarWidget()->palette();
        info.setColor(QPalette::Base, info.color(QPalette::ToolTipBase));
        picker->calendarWidget()->setPalette(info);
    }

    lblSelectCustomDataBanner =
        Label(client, "lblSelectCustomDataBanner", "Select custom data...", QPoint(6, 42), true);
    const QPoint labelAt[] = {{8, 64}, {161, 64}, {314, 64}};
    const QPoint boxAt[] = {{24, 60}, {178, 60}, {331, 61}};
    for (int i = 0; i < 3; ++i) {
        auto* label = new TTarqLabel(QString::number(i + 1) + QStringLiteral(":"), client);
        label->setObjectName(QStringLiteral("lblCustomData%1").arg(i + 1));
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        label->move(labelAt[i]);
        label->adjustSize();
        lblCustomData[i] = label;
        auto* box = new TTarqComboBoxLookUp(client);
        box->setObjectName(QStringLiteral("cbxCustomData%1").arg(i + 1));
        box->setGeometry(boxAt[i].x(), boxAt[i].y(), 125, 21);
        box->setStatusTip(QStringLiteral("Press to select custom data"));
        box->setToolTip(QStringLiteral("Press to select custom data"));
        box->SetSorted(false);
        box->SetTarqFinderNumber("*");
        box->addItem(i == 0 ? QString::fromLatin1(kNoCustomChoice) : QString());
        box->setEditText(QString::fromLatin1(kNoCustomChoice));
        cbxCustomData[i] = box;
    }

    btnExcel = Button(client, "btnExcel", "E&xcel", "Press to save as CVS file and use Excel",
                      QRect(574, 55, 87, 26));
    btnExcel->setFont(FontOf("MS Sans Serif", 8, true));
    btnExcel->installEventFilter(this);
    btnDisplay = Button(client, "btnDisplay", kDisplayCaption, "Press to retrieve records",
                        QRect(670, 55, 91, 26));
    btnDisplay->setFont(FontOf("MS Sans Serif", 8, true));
    btnCancelCall = Button(client, "btnCancelCall", "Cancel", "End the call that is running",
                           QRect(766, 55, 70, 26));
    btnCancelCall->hide();

    GrdMain = new TResultGrid(client);
    GrdMain->setObjectName(QStringLiteral("GrdMain"));
    GrdMain->setGeometry(8, 88, 880, 236);
    SetUpGrid(*GrdMain, kOrderColumns, 12, true);
    FGridPrinting = std::make_unique<TGridPrinting>(*GrdMain);
    GrdMain->SetPlatform(FGridPrinting.get());
    for (int c = 0; c < kOrderColumns; ++c) {
        GrdMain->SetColWidths(c, OrderColumns()[c].Width);
    }
    Label1 =
        Label(client, "Label1",
              "Select Record on Main Grid to Display Item Detail Below:", QPoint(15, 331), true);
    lblProgress = Label(client, "lblProgress", "", QPoint(682, 8), false);
    lblProgress->setWordWrap(true);
    lblProgress->setFixedSize(200, 34);
    lblRecFound = Label(client, "lblRecFound", "Total Records Found :", QPoint(574, 331), true);
    lblRecFound->setFont(FontOf("Tahoma", 8, true));
    lblRecFound->adjustSize();
    lblDisRecFound = Label(client, "lblDisRecFound", "0", QPoint(732, 331), true);
    lblDisRecFound->setFixedWidth(120);

    grdItem = new TResultGrid(client);
    grdItem->setObjectName(QStringLiteral("grdItem"));
    grdItem->setGeometry(8, 363, 879, 110);
    grdItem->setFocusPolicy(Qt::ClickFocus);
    SetUpGrid(*grdItem, kItemColumns, 5, false);
    for (int c = 0; c < kItemColumns; ++c) {
        grdItem->SetColWidths(c, ItemColumns()[c].Width);
    }

    btnClose = Button(client, "btnClose", "&Close", "Close Detail Screen", QRect(680, 480, 65, 24));
    btnClose->setFont(FontOf("MS Sans Serif", 8, true));
    btnClose->setFocusPolicy(Qt::ClickFocus);
    // Shown, unlike the layout it comes from, so that printing can be reached.
    btnPrint = Button(client, "btnPrint", "&Print", "Press to print data", QRect(28, 479, 88, 26));
    btnHelp = Button(client, "btnHelp", "&Help", "Display Help", QRect(584, 480, 75, 25));
    btnHelp->hide();

    stsbrMain = new QStatusBar(this);
    stsbrMain->setObjectName(QStringLiteral("stsbrMain"));
    stsbrMain->setFixedHeight(19);
    stsbrMain->setSizeGripEnabled(false);
    layout->addWidget(stsbrMain);

    setTabOrder(btnGetStarted, btnEnding);
    setTabOrder(btnEnding, btnDisplay);
    setTabOrder(btnDisplay, btnExcel);
    setTabOrder(btnExcel, cbxCustomData[0]);
    setTabOrder(cbxCustomData[0], cbxCustomData[1]);
    setTabOrder(cbxCustomData[1], cbxCustomData[2]);
    setTabOrder(cbxCustomData[2], GrdMain);
    setTabOrder(GrdMain, grdItem);
    AnchorControls();
}

void TfrmDataTool::AnchorControls() {
    // The item grid keeps its share of the height the two grids have together.
    const double mainShare = 236.0 / (236.0 + 110.0);
    const struct {
        QWidget* Control;
        double Left, Top, Width, Height;
    } anchors[] = {
        {GrdMain, 0, 0, 1, mainShare},
        {Label1, 0, mainShare, 0, 0},
        {lblRecFound, 1, mainShare, 0, 0},
        {lblDisRecFound, 1, mainShare, 0, 0},
        {grdItem, 0, mainShare, 1, 1 - mainShare},
        {btnClose, 1, 1, 0, 0},
        {btnHelp, 1, 1, 0, 0},
        {btnPrint, 0, 1, 0, 0},
    };
    for (const auto& a : anchors) {
        FAnchors.push_back({a.Control, a.Control->geometry(), a.Left, a.Top, a.Width, a.Height});
    }
}

void TfrmDataTool::PlaceControls() {
    const int extraWidth = std::max(0, FClient->width() - kClientSize.width());
    const int extraHeight = std::max(0, FClient->height() - kClientSize.height());
    for (const TAnchor& a : FAnchors) {
        const int left = a.Design.left() + static_cast<int>(extraWidth * a.Left);
        const int top = a.Design.top() + static_cast<int>(extraHeight * a.Top);
        const int width = a.Design.width() + static_cast<int>(extraWidth * a.Width);
        const int height = a.Design.height() + static_cast<int>(extraHeight * a.Height);
        a.Control->setGeometry(left, top, width, height);
    }
}

void TfrmDataTool::BuildMenu() {
    auto add = [this](QMenu* menu, const char* text, const char* hint, QKeySequence shortcut) {
        QAction* action = menu->addAction(QString::fromUtf8(text));
        action->setStatusTip(QString::fromUtf8(hint));
        if (!shortcut.isEmpty()) {
            action->setShortcut(shortcut);
            FCommands.push_back(action);
        }
        return action;
    };
    auto addMenu = [this](const char* title, const char* hint) {
        QMenu* menu = mnuMain->addMenu(QString::fromUtf8(title));
        menu->menuAction()->setStatusTip(QString::fromUtf8(hint));
        // A highlighted item without a hint of its own leaves the bar empty, not the last hint.
        connect(menu, &QMenu::hovered, this,
                [this](QAction* action) { stsbrMain->showMessage(action->statusTip()); });
        connect(menu, &QMenu::aboutToHide, this, [this] { stsbrMain->clearMessage(); });
        return menu;
    };
    QMenu* file = addMenu("&File", "Program Activities");
    mnuFile = file;
    mnuFileShortcut = new QAction(this);
    mnuFileShortcut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    addAction(mnuFileShortcut);
    FCommands.push_back(mnuFileShortcut);
    mnuItemBegDate = add(file, "Select &Beginning Date", "Select Begining Date",
                         QKeySequence(Qt::CTRL | Qt::Key_B));
    mnuItemEndDate =
        add(file, "Select &Ending Date", "Select Ending Date", QKeySequence(Qt::CTRL | Qt::Key_E));
    mnuItmGetStarted =
        add(file, "Get Started", "Get started by selecting a beginning date", QKeySequence());
    file->addSeparator();
    mnuItemDisplay = add(file, "&Display", "Display the data", QKeySequence(Qt::CTRL | Qt::Key_D));
    mnuItemExcel = add(file, "E&xcel", "Convert data to Excel", QKeySequence(Qt::CTRL | Qt::Key_X));
    file->addSeparator();
    mnuItemExit = add(file, "&Close", "Exit the application", QKeySequence(Qt::CTRL | Qt::Key_C));
    QMenu* view = addMenu("&View", "");
    mnuItmMainGrid = add(view, "Main &Grid", "", QKeySequence(Qt::CTRL | Qt::Key_G));
    const Qt::Key sortKeys[] = {Qt::Key_H, Qt::Key_I, Qt::Key_J};
    for (int i = 0; i < 3; ++i) {
        mnuItmCustomSort[i] = add(view, ("Custom Sort " + std::to_string(i + 1)).c_str(), "",
                                  QKeySequence(Qt::CTRL | sortKeys[i]));
    }
    view->addSeparator();
    mnuItmItemDetailGrid = add(view, "Item Detail Grid", "", QKeySequence(Qt::CTRL | Qt::Key_L));
    QMenu* help = addMenu("&Help", "Displays help and information");
    mnuItemContents =
        add(help, "Contents and Help", "Display application Help files", QKeySequence(Qt::Key_F1));
    help->addSeparator();
    mnuItemAbout = add(help, "&About", "", QKeySequence(Qt::CTRL | Qt::Key_A));
}

void TfrmDataTool::Connect() {
    // Every handler's error goes to the application's error report, not into the event loop.
    auto forward = [this](auto* sender, auto signal, std::function<void()> handler) {
        connect(sender, signal, this, [this, handler] { RunHandler(this, handler); });
    };
    forward(btnGetStarted, &QPushButton::clicked, [this] { btnGetStartedClick(); });
    forward(mnuItmGetStarted, &QAction::triggered, [this] { btnGetStartedClick(); });
    forward(mnuItemBegDate, &QAction::triggered, [this] { btnGetStartedClick(); });
    forward(btnEnding, &QPushButton::clicked, [this] { btnEndingClick(); });
    forward(mnuItemEndDate, &QAction::triggered, [this] { btnEndingClick(); });
    forward(btnDisplay, &QPushButton::clicked, [this] { btnDisplayClick(); });
    forward(mnuItemDisplay, &QAction::triggered, [this] { btnDisplayClick(); });
    forward(btnExcel, &QPushButton::clicked, [this] { btnExcelClick(); });
    forward(mnuItemExcel, &QAction::triggered, [this] { btnExcelClick(); });
    forward(btnClose, &QPushButton::clicked, [this] { btnCloseClick(); });
    forward(mnuItemExit, &QAction::triggered, [this] { btnCloseClick(); });
    forward(btnPrint, &QPushButton::clicked, [this] { btnPrintClick(); });
    forward(btnCancelCall, &QPushButton::clicked, [this] { btnCancelCallClick(); });
    forward(mnuItemAbout, &QAction::triggered, [this] { mnuItemAboutClick(); });
    forward(mnuItemContents, &QAction::triggered, [this] { mnuItemContentsClick(); });
    connect(mnuFileShortcut, &QAction::triggered, this,
            [this] { mnuMain->setActiveAction(mnuFile->menuAction()); });
    connect(mnuItmMainGrid, &QAction::triggered, this, [this] { GrdMain->setFocus(); });
    connect(mnuItmItemDetailGrid, &QAction::triggered, this, [this] { grdItem->setFocus(); });
    for (int i = 0; i < 3; ++i) {
        connect(mnuItmCustomSort[i], &QAction::triggered, this,
                [this, i] { cbxCustomData[i]->setFocus(); });
        TTarqComboBoxLookUp* box = cbxCustomData[i];
        forward(box, &TTarqComboBoxLookUp::DropDown, [this, i] { cbxCustomDataDropDown(i); });
        forward(box, &TTarqComboBox::Entered, [this, i] { cbxCustomDataEnter(i); });
        forward(box, &TTarqComboBox::Exited, [this, i] { cbxCustomDataExit(i); });
    }
    for (int i = 0; i < 3; ++i) {
        connect(cbxCustomData[i], &QComboBox::activated, this, [this, i] { FChosen[i] = true; });
        cbxCustomData[i]->view()->window()->installEventFilter(this);
    }
    for (QDateEdit* picker : {dtpkrBegDate, dtpkrEndDate}) {
        auto chosen = [this, picker] {
            RunHandler(this, [this, picker] { CalendarChosen(picker); });
        };
        connect(picker->calendarWidget(), &QCalendarWidget::activated, this, chosen);
        connect(picker->calendarWidget(), &QCalendarWidget::clicked, this, chosen);
    }
    forward(dtpkrBegDate, &QDateEdit::dateChanged, [this] { dtpkrBegDateChange(); });
    forward(dtpkrEndDate, &QDateEdit::dateChanged, [this] { dtpkrEndDateChange(); });
    forward(edtBegDate, &QLineEdit::textChanged, [this] { edtBegDateChange(); });
    forward(edtEndDate, &QLineEdit::textChanged, [this] { edtEndDateChange(); });
    GrdMain->SetOnClick([this](QObject*) { RunHandler(this, [this] { GrdMainClick(); }); });
}

void TfrmDataTool::FormCreate() {
    for (QWidget* w : {static_cast<QWidget*>(lblRecFound), static_cast<QWidget*>(btnDisplay),
                       static_cast<QWidget*>(btnExcel)}) {
        SetTextColor(w, Qt::black);
    }
    GrdMain->SetFixedColor(Qt::white);
    // A heading click sorts by the type of the column, wherever the user moved it, and the
    // dates are read as this window writes them.
    GrdMain->SetCellDates(&FLocale);
    GrdMain->SetOnGetSortStyle([this](QObject*, int col, TSortStyle& style) {
        style = OrderColumns()[GrdMain->Order().ColumnAt(col)].Sort;
    });
    grdItem->SetCellDates(&FLocale);
    grdItem->SetOnGetSortStyle(
        [](QObject*, int col, TSortStyle& style) { style = ItemColumns()[col].Sort; });
    grdItem->setFocus();
}

void TfrmDataTool::FormActivate() {
    setWindowTitle(Q(std::string(kSignedOnCaptionPrefix) + FBroker.Server()));
    WriteOrderHeadings();
    WriteItemHeadings();
}

void TfrmDataTool::WriteOrderHeadings() {
    const std::vector<std::string> headings = OrderHeadings(FCustomHeading);
    // Each heading over its column's data, wherever the user moved the column.
    for (int c = 0; c < kOrderColumns; ++c) {
        GrdMain->SetCells(GrdMain->Order().PositionOf(c), 0, headings[c]);
    }
}

void TfrmDataTool::WriteItemHeadings() {
    const std::vector<std::string> headings = ItemHeadings();
    for (int c = 0; c < kItemColumns; ++c) {
        grdItem->SetCells(c, 0, headings[c]);
    }
}

void TfrmDataTool::FormClose() {
    DeleteExportFile();
}

bool TfrmDataTool::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) {
        RunHandler(this, [this] { FormActivate(); });
    }
    if (e->type() == QEvent::StatusTip) {
        // Hints of the controls under the mouse and of highlighted menu items.
        stsbrMain->showMessage(static_cast<QStatusTipEvent*>(e)->tip());
        return true;
    }
    return QDialog::event(e);
}

void TfrmDataTool::closeEvent(QCloseEvent* e) {
    if (FBusy) {
        // The call ends first; the window stays until it has.
        btnCancelCallClick();
        e->ignore();
        return;
    }
    FormClose();
    QDialog::closeEvent(e);
}

void TfrmDataTool::keyPressEvent(QKeyEvent* e) {
    if ((e->modifiers() & Qt::ControlModifier) && e->key() == Qt::Key_C) {
        btnClose->click();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Ctrl, Shift, Alt and the like pressed on their own, as before a command's letter.
static bool IsModifierKey(const QKeyEvent& key) {
    switch (key.key()) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
        case Qt::Key_AltGr:
            return true;
        default:
            return false;
    }
}

bool TfrmDataTool::IsCommandKey(QObject* watched, const QKeyEvent& key) const {
    const auto* widget = qobject_cast<const QWidget*>(watched);
    if (widget == nullptr || widget->window() != this) {
        return false;
    }
    const QKeySequence pressed(key.keyCombination());
    return std::any_of(FCommands.begin(), FCommands.end(), [&](const QAction* command) {
        return command->isEnabled() && command->shortcut() == pressed;
    });
}

bool TfrmDataTool::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride &&
        IsCommandKey(watched, *static_cast<QKeyEvent*>(e))) {
        // A command's key is the command's, whichever control has the focus.
        e->ignore();
        return true;
    }
    if (watched == FClient && e->type() == QEvent::Resize) {
        PlaceControls();
    }
    if (e->type() == QEvent::Hide) {
        for (int i = 0; i < 3; ++i) {
            if (watched == cbxCustomData[i]->view()->window()) {
                CustomListClosed(i);
            }
        }
    }
    if (watched == dtpkrBegDate || watched == dtpkrEndDate) {
        auto* picker = static_cast<QDateEdit*>(watched);
        const bool beg = picker == dtpkrBegDate;
        if (e->type() == QEvent::FocusIn) {
            beg ? dtpkrBegDateEnter() : dtpkrEndDateEnter();
        } else if (e->type() == QEvent::KeyPress) {
            // A key that drops the calendar down, or a command's key with its Ctrl before it,
            // opens it where entering put it: the ending calendar at the beginning date.
            const auto& key = *static_cast<QKeyEvent*>(e);
            if (!OpensCalendar(picker, key) && !IsCommandKey(watched, key) && !IsModifierKey(key)) {
                beg ? dtpkrBegDateKeyDown() : dtpkrEndDateKeyDown();
            }
            if (PickerKey(picker, *static_cast<QKeyEvent*>(e))) {
                return true;
            }
        } else if (e->type() == QEvent::Wheel && !picker->calendarWidget()->isVisible()) {
            return true;  // the date behind the button stays
        }
    } else if (watched == btnExcel && e->type() == QEvent::FocusOut) {
        // Only a move of the focus inside the window: the spreadsheet coming up takes the
        // window's activation, not the button's focus.
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            btnExcelExit();
        }
    }
    return QDialog::eventFilter(watched, e);
}

// ---- dates

void TfrmDataTool::OpenCalendar(QDateEdit* picker) {
    picker->setFocus(Qt::OtherFocusReason);
    if (!picker->hasFocus()) {
        // A window that is not active gets no focus; the calendar is entered all the same.
        picker == dtpkrBegDate ? dtpkrBegDateEnter() : dtpkrEndDateEnter();
    }
    QKeyEvent down(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_F4, Qt::NoModifier);
    QCoreApplication::sendEvent(picker, &down);
    QCoreApplication::sendEvent(picker, &up);
}

void TfrmDataTool::DropCalendar(QDateEdit* picker) {
    // This toolkit's date picker drops its month view down from its button, not from F4.
    const QPointF arrow(picker->width() - 4, picker->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, arrow, picker->mapToGlobal(arrow), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(picker, &press);
}

bool TfrmDataTool::OpensCalendar(const QDateEdit* picker, const QKeyEvent& key) {
    return !picker->calendarWidget()->isVisible() &&
           (key.key() == Qt::Key_F4 || key.key() == Qt::Key_Down);  // Alt+Down too
}

bool TfrmDataTool::PickerKey(QDateEdit* picker, const QKeyEvent& key) {
    if (OpensCalendar(picker, key)) {
        DropCalendar(picker);
        return true;
    }
    if (picker->calendarWidget()->isVisible()) {
        return false;
    }
    switch (key.key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Escape:
            return false;
        default:
            // Only the button shows: a key that stepped or typed the date would move it unseen.
            return true;
    }
}

void TfrmDataTool::CalendarChosen(QDateEdit* picker) {
    // Choosing the day the calendar already shows changes no date, so no change reports it.
    const std::string& internal = picker == dtpkrBegDate ? FBegDateInternal : FEndDateInternal;
    if (internal != InternalDateText(SerialOf(picker->date()))) {
        picker == dtpkrBegDate ? dtpkrBegDateChange() : dtpkrEndDateChange();
    }
}

void TfrmDataTool::btnGetStartedClick() {
    OpenCalendar(dtpkrBegDate);
}

void TfrmDataTool::btnEndingClick() {
    OpenCalendar(dtpkrEndDate);
}

// Presets from code are not picks: they raise no change.
static void PresetDate(QDateEdit* picker, const QDate& date) {
    const QSignalBlocker quiet(picker);
    picker->setDate(date);
}

void TfrmDataTool::dtpkrBegDateEnter() {
    if (edtBegDate->text().isEmpty()) {
        PresetDate(dtpkrBegDate, QDate::currentDate());
    }
}

void TfrmDataTool::dtpkrBegDateKeyDown() {
    dtpkrBegDateEnter();
}

void TfrmDataTool::dtpkrEndDateEnter() {
    if (edtEndDate->text().isEmpty()) {
        PresetDate(dtpkrEndDate, dtpkrBegDate->date());
    }
}

void TfrmDataTool::dtpkrEndDateKeyDown() {
    if (edtEndDate->text().isEmpty()) {
        PresetDate(dtpkrEndDate, QDate::currentDate());
    }
}

void TfrmDataTool::PickedDate(QDateEdit* picker, QLineEdit* edit, std::string& internal) {
    const TDateSerial date = SerialOf(picker->date());
    internal.clear();
    internal = InternalDateText(date);
    edit->setText(Q(DisplayedDateText(date, FLocale)));
}

void TfrmDataTool::dtpkrBegDateChange() {
    PickedDate(dtpkrBegDate, edtBegDate, FBegDateInternal);
}

void TfrmDataTool::dtpkrEndDateChange() {
    PickedDate(dtpkrEndDate, edtEndDate, FEndDateInternal);
}

void TfrmDataTool::edtBegDateChange() {
    if (!FRewriting && !edtBegDate->text().isEmpty()) {
        FRewriting = true;
        edtBegDate->setText(Q(DisplayedDateText(SerialOf(dtpkrBegDate->date()), FLocale)));
        FRewriting = false;
    }
}

void TfrmDataTool::edtEndDateChange() {
    if (!FRewriting && !edtEndDate->text().isEmpty()) {
        FRewriting = true;
        edtEndDate->setText(Q(DisplayedDateText(SerialOf(dtpkrEndDate->date()), FLocale)));
        FRewriting = false;
    }
}

// ---- calls

void TfrmDataTool::Message(const TDisplayMessage& message) {
    ShowMessage(this, QString::fromUtf8(message.Text), QString::fromUtf8(message.Caption),
                QMessageBox::NoIcon, QMessageBox::Ok);
}

void TfrmDataTool::SetBusy(bool busy) {
    FBusy = busy;
    btnCancelCall->setVisible(busy);
    btnCancelCall->setEnabled(busy);
    for (QWidget* w : {static_cast<QWidget*>(btnDisplay), static_cast<QWidget*>(btnExcel),
                       static_cast<QWidget*>(btnPrint), static_cast<QWidget*>(btnClose)}) {
        w->setEnabled(!busy);
    }
    for (QAction* a : {mnuItemDisplay, mnuItemExcel, mnuItemExit}) {
        a->setEnabled(!busy);
    }
    if (busy) {
        lblProgress->setText(QStringLiteral("Waiting for the server..."));
    }
}

void TfrmDataTool::ShowProgress(std::size_t bytes, std::size_t lines) {
    const QLocale locale;
    lblProgress->setText(QStringLiteral("Received %1 bytes,\n%2 lines")
                             .arg(locale.toString(static_cast<qulonglong>(bytes)),
                                  locale.toString(static_cast<qulonglong>(lines))));
}

bool TfrmDataTool::SignedOn() {
    FBroker.CheckConnection();
    return FBroker.Connected() || FBroker.ConnectionLost();
}

bool TfrmDataTool::Reconnect() {
    FBroker.CheckConnection();
    if (FBroker.Connected() || !FBroker.ConnectionLost()) {
        return true;  // connected, or never was: the call itself connects
    }
    // Without a word the user would meet the sign-on window, or an error of the old connection.
    Message(FCancelledConnection ? kMsgCancelEndedConnection : kMsgConnectionLost);
    FCancelledConnection = false;
    FBroker.SetConnected(true);
    return FBroker.Connected();
}

void TfrmDataTool::ShowBrokerError(const EBrokerError& error) {
    ShowMessage(this, QString::fromUtf8(kBrokerErrorPrefix) + QString::fromStdString(error.what()),
                QApplication::applicationDisplayName(), QMessageBox::NoIcon, QMessageBox::Ok);
}

bool TfrmDataTool::RunCall(const std::function<void()>& call) {
    try {
        if (!Reconnect()) {
            return false;
        }
    } catch (const EBrokerError& e) {
        ShowBrokerError(e);
        return false;
    }
    SetBusy(true);
    FWatch->Rearm();
    FBroker.SetCallWatch(FWatch.get());
    struct TEnd {
        TfrmDataTool* W;
        ~TEnd() {
            W->FBroker.SetCallWatch(nullptr);
            W->SetBusy(false);
        }
    } end{this};
    try {
        call();
        FCancelledConnection = false;
        lblProgress->clear();
        return true;
    } catch (const EBrokerError& e) {
        if (e.Code == kErrCallCancelled) {
            // Ending the call dropped the connection; the next call makes a new one, saying so.
            FCancelledConnection = true;
            lblProgress->setText(QStringLiteral("Cancelled"));
            return false;
        }
        lblProgress->clear();
        ShowBrokerError(e);
        return false;
    }
}

void TfrmDataTool::btnCancelCallClick() {
    if (FBusy) {
        FWatch->Cancel();
        btnCancelCall->setEnabled(false);
    }
}

void TfrmDataTool::btnDisplayClick() {
    if (FBusy) {
        return;
    }
    lblDisRecFound->setText(QStringLiteral("0"));
    if (!SignedOn()) {
        Message(kMsgNotSignedOn);
        return;
    }
    if (const TDisplayMessage* problem = DateOrderProblem(FBegDateInternal, FEndDateInternal)) {
        Message(*problem);
        return;
    }
    GrdMain->ClearDataRows();
    if (GrdMain->RowCount() > 1) {
        GrdMain->SetRow(1);
        GrdMain->SetCells(0, 1, "");
    }
    if (OverLimit(SerialOf(dtpkrBegDate->date()), SerialOf(dtpkrEndDate->date()))) {
        Message(kMsgOverLimit);
        return;
    }
    btnDisplay->setText(QString::fromLatin1(kSearchingCaption));
    // The grid keeps each reply's text, so every reply needs memory of its own: room for one
    // like the last arrives without the buffer growing and being copied on the way.
    std::string reply;
    reply.reserve(FLastReplyBytes + FLastReplyBytes / 8);
    RunCall([&] {
        FBroker.CreateContext(kContextName);
        PrepareOrderQuery(FBroker, FBegDateInternal, FEndDateInternal, FCustomValue);
        FBroker.strCall(reply);
    });
    btnDisplay->setText(QString::fromLatin1(kDisplayCaption));
    FLastReplyBytes = reply.size();
    FillOrders(std::move(reply));
    WriteItemHeadings();
}

void TfrmDataTool::FillOrders(std::string reply) {
    if (reply.empty()) {
        // An empty reply is no lines.
        lblDisRecFound->setText(QStringLiteral("0"));
        return;
    }
    // Every column is written in its own position again.
    GrdMain->Order().Reset();
    GrdMain->BeginUpdate();
    WriteOrderHeadings();
    // The grid takes the reply over, each row pointing at its line; then the date pieces become
    // dates. Order lines come in date order, so the last date read is mostly the next one too.
    std::vector<int> pieces;
    for (const TDisplayColumn& column : OrderColumns()) {
        pieces.push_back(column.Piece);
    }
    TDateCache dates;
    const int lines = GrdMain->FillRows(std::move(reply), pieces,
                                        [&](std::string_view piece) -> const std::string& {
                                            return OrderDateText(piece, FLocale, dates);
                                        });
    lblDisRecFound->setText(QString::number(lines));
    if (lines > 1) {
        GrdMain->SetRowCount(lines + 1);
        GrdMain->SetOptions(GrdMain->Options() | goColMoving);
    }
    GrdMain->WidenColumnsToData();
    GrdMain->EndUpdate();
}

void TfrmDataTool::cbxCustomDataDropDown(int box) {
    if (FBusy) {
        return;
    }
    TTarqComboBoxLookUp* combo = cbxCustomData[box];
    FTextBeforeDropDown[box] = combo->currentText();
    FDroppedDown[box] = true;
    FChosen[box] = false;
    combo->clear();
    combo->setEditText(QString());
    btnClearItemClick();
    RunCall([&] {
        FBroker.CreateContext(kContextName);
        PrepareCustomListQuery(FBroker);
        FBroker.Call();
    });
    // Through the box's own list, which selects nothing by itself; "None -" first, so that a
    // filter can be taken back.
    combo->Items().AddObject(kNoCustomChoice, nullptr);
    for (const std::string& line : FBroker.Results()) {
        combo->Items().AddObject(CustomChoiceText(line), nullptr);
    }
    if (FBroker.Results().size() == 1) {
        combo->setCurrentIndex(1);  // the one choice there is
    }
}

void TfrmDataTool::CustomListClosed(int box) {
    if (!FDroppedDown[box]) {
        return;
    }
    FDroppedDown[box] = false;
    if (FChosen[box]) {
        return;
    }
    TTarqComboBoxLookUp* combo = cbxCustomData[box];
    combo->setCurrentIndex(combo->findText(FTextBeforeDropDown[box]));
    combo->setEditText(FTextBeforeDropDown[box]);
}

void TfrmDataTool::cbxCustomDataEnter(int box) {
    cbxCustomData[box]->view()->setMinimumWidth(300);
}

void TfrmDataTool::cbxCustomDataExit(int box) {
    const TCustomChoice choice = SplitCustomChoice(cbxCustomData[box]->Text());
    FCustomHeading[box] = choice.Heading;
    FCustomValue[box] = choice.Value;
    // A choice wider than the box shows its heading, not its tail.
    if (QLineEdit* edit = cbxCustomData[box]->lineEdit()) {
        edit->setCursorPosition(0);
    }
}

void TfrmDataTool::GrdMainClick() {
    if (FBusy) {
        return;
    }
    const int row = GrdMain->Row();
    // A sort moves the selection along with its order: no new order is selected.
    if (row < 1 || GrdMain->Sorting()) {
        return;
    }
    // The order number from the "IEN 442" column wherever the user moved it.
    FSelectedOrderIEN = GrdMain->Cells(GrdMain->Order().PositionOf(kIenColumn), row);
    btnClearItemClick();
    Btn442Click();
}

void TfrmDataTool::btnClearItemClick() {
    grdItem->ClearDataRows();
    if (grdItem->RowCount() > 1) {
        grdItem->SetRow(1);
        grdItem->SetCells(0, 1, "");
    }
    grdItem->SetRowCount(5);
}

void TfrmDataTool::Btn442Click() {
    if (FSelectedOrderIEN.empty() || FBusy) {
        return;
    }
    if (!RunCall([&] {
            PrepareItemQuery(FBroker, FSelectedOrderIEN);
            FBroker.Call();
        })) {
        return;
    }
    const std::vector<std::string>& results = FBroker.Results();
    const TItemAnswer answer = ClassifyItemAnswer(results);
    if (answer == TItemAnswer::NoData) {
        Message(kMsgNoDataFound);
    }
    if (answer == TItemAnswer::MoreThan80) {
        Message(kMsgMoreThan80);
        return;
    }
    if (answer == TItemAnswer::None) {
        return;
    }
    std::vector<std::string_view> lines(results.begin(), results.end());
    grdItem->SetRowCount(static_cast<int>(lines.size()) + 1);
    grdItem->FillRows(lines, [](std::string_view line, std::vector<std::string>& cells) {
        ItemCells(line, cells);
    });
    grdItem->WidenColumnsToData();
}

// ---- export and print

std::string TfrmDataTool::ExportFile() const {
    return ExportFileName(lblDir->text().toStdString(), edtBegDate->text().toStdString(),
                          edtEndDate->text().toStdString());
}

void TfrmDataTool::DeleteExportFile() {
    const std::string file = ExportFile();
    if (!file.empty()) {
        // A file the spreadsheet still holds open stays, without a word.
        QFile::remove(Q(file));
    }
}

bool TfrmDataTool::HoldsData() const {
    return !GrdMain->CellView(kDateColumn, 1).empty();
}

void TfrmDataTool::btnCloseClick() {
    DeleteExportFile();
    close();
}

void TfrmDataTool::btnExcelExit() {
    DeleteExportFile();
}

bool TfrmDataTool::ReadyForOutput(const TDisplayMessage& notSignedOn,
                                  const TDisplayMessage& noData) {
    if (FBusy) {
        return false;
    }
    if (!SignedOn()) {
        Message(notSignedOn);
        return false;
    }
    if (!HoldsData()) {
        Message(noData);
        return false;
    }
    return true;
}

void TfrmDataTool::btnExcelClick() {
    if (!ReadyForOutput(kMsgExportNotSignedOn, kMsgExportNoData)) {
        return;
    }
    DeleteExportFile();
    lblDir->clear();
    Message(kMsgSecurityReminder);
    const std::optional<QString> folder = TDisplayPlatform::Current().ChooseFolder(
        this, Q(DefaultExportFolder(QDir::homePath().toStdString())));
    if (folder && !folder->isEmpty()) {
        lblDir->setText(*folder);
        lblDir->adjustSize();
    }
    if (!lblDir->text().isEmpty() && HoldsData()) {
        const std::string file = ExportFile();
        // The file is opened by a spreadsheet: a server's text must not run there as a formula.
        GrdMain->SaveToCSV(file, TCsvCells::FormulasGuarded);
        if (!TDisplayPlatform::Current().OpenDocument(Q(file))) {
            // The user would otherwise wait for a spreadsheet that never comes.
            ShowMessage(this, QString::fromUtf8(kNoCsvProgramText).arg(Q(file)),
                        QString::fromUtf8(kNoCsvProgramCaption), QMessageBox::Warning,
                        QMessageBox::Ok);
        }
    } else if (lblDir->text().isEmpty() && HoldsData()) {
        Message(kMsgNoDirectory);
    }
}

void TfrmDataTool::btnPrintClick() {
    if (!ReadyForOutput(kMsgNotSignedOn, kMsgPrintNoData)) {
        return;
    }
    QPrinter& printer = GrdMain->Printer();
    const QPageLayout::Orientation noted = printer.pageLayout().orientation();
    printer.setPageOrientation(QPageLayout::Landscape);
    struct TRestore {
        QPrinter& P;
        QPageLayout::Orientation O;
        ~TRestore() { P.setPageOrientation(O); }
    } restore{printer, noted};
    if (TDisplayPlatform::Current().ConfirmPrint(this, printer)) {
        GrdMain->PrintOptions().SetPageTitle(PrintTitle(
            FBroker.Server(), edtBegDate->text().toStdString(), edtEndDate->text().toStdString(),
            DateToText(SerialOf(QDate::currentDate()), FLocale)));
        GrdMain->PrintOptions().SetToRow(static_cast<uint32_t>(GrdMain->RowCount()));
        GrdMain->Print();
    }
}

void TfrmDataTool::mnuItemAboutClick() {
    if (FAbout != nullptr) {
        ExecModal(*FAbout);
    }
}

void TfrmDataTool::mnuItemContentsClick() {
    // The main menu's help may never have been asked for, so the file is prepared here too.
    SetApplicationHelpFile(QString::fromLatin1(kHelpFileName));
    VerifyHelpFile(ApplicationHelpFile(), false);
    ApplicationHelpCommand(kHelpContents);
}

}  // namespace kestrine

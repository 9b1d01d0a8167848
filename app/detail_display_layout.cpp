/*
 * Builds the detail window's controls, menus and signal connections, and refits the lower controls
 * when the window grows. BuildLayout comes first: it creates the widgets at fixed places on the
 * client panel and ends by noting some of those places in FAnchors, which PlaceControls reads to
 * spread extra room. BuildMenu hangs its menus on the menu bar and its sort menu on the main grid,
 * so it needs both to exist. Connect comes after the two, because it ties their buttons, menu
 * actions, boxes and pickers to the handlers; a button and a menu action often share one handler.
 */
#include "app/detail_display.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCalendarWidget>
#include <QColor>
#include <QDate>
#include <QDateEdit>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>

#include "app/detail_display_parts.h"
#include "app/order_filter.h"
#include "app/order_totals.h"
#include "app/sort_menu.h"
#include "broker/widgets/app_front.h"
#include "dataaccess/widgets/tarq_combo_box.h"
#include "dataaccess/widgets/tarq_label.h"
#include "grid/widgets/grid_copy.h"

namespace kestrine {

namespace {

QFont FontOf(const char* family, int points, bool bold) {
    QFont font(QString::fromLatin1(family));
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

// The parent widget owns the new button and deletes it, so the window's members are plain
// pointers. One hint serves both as status bar text and as tooltip. An ampersand in the text marks
// the letter that works with Alt, as in "&Close".
QPushButton* Button(QWidget* parent, const char* name, const char* text, const char* hint,
                    const QRect& geometry) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setStatusTip(QString::fromUtf8(hint));
    button->setToolTip(QString::fromUtf8(hint));
    button->setGeometry(geometry);
    return button;
}

// The font has to be set before adjustSize, which measures the text in the label's current font. A
// label made with empty text gets next to no width here, so a caller that fills it later must fix
// its size or call adjustSize again, as the export does for lblDir.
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

// Gives both grids the same look and behaviour; moving is true for the main grid and false for the
// item grid. Besides letting the user drag columns, it keeps the selection through a sort and
// starts the printed range at row 1 instead of row 0, the heading row.
void SetUpGrid(TSortGrid& grid, int cols, int rows, bool moving) {
    grid.SetColCount(cols);
    grid.SetRowCount(rows);
    // Row 0 is the heading and stays in view while the rest scrolls, so the data starts at row 1.
    // HoldsData relies on this when it looks at row 1 for a first record.
    grid.SetFixedRows(1);
    grid.SetFixedCols(0);
    grid.SetDefaultRowHeight(17);
    grid.setFont(FontOf("Tahoma", 8, false));
    TGridOptions options = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine |
                           goColSizing | goRowSelect | goThumbTracking | goFixedRowClick;
    // Shift with a click or an arrow selects several rows, for copying and the totals.
    options |= goRangeSelect;
    // Only a grid with movable columns can show a column at a place other than its own index. Code
    // that works with the main grid's headings must therefore go through Order(), as the sort menu
    // does in BuildMenu.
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
    // The end of the print range is only a starting value. btnPrintClick sets it to the row count
    // of the moment before it prints, because the number of rows changes with the data.
    print.SetToRow(0);
    print.SetPreviewPage(0);
    grid.SetAlignmentHorz(taLeftJustify);
    grid.SetAlignmentVert(taTopJustify);
    grid.SetBevelStyle(cbNone);
    grid.SetProportionalScrollBars(false);
    new TGridCopy(grid);
}

// The client area as laid out.
constexpr QSize kClientSize(888, 523);

}  // namespace

// Creates the widgets in an order that matters in places: the filter needs the main grid and its
// edit box, the totals need the grid and their label, and AnchorControls needs the final geometry
// of the controls it lists.
void TfrmDataTool::BuildLayout() {
    setObjectName(QStringLiteral("frmDataTool"));
    setWindowTitle(QStringLiteral("Logistics Detail Display"));
    setFont(FontOf("MS Sans Serif", 8, false));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    mnuMain = new QMenuBar(this);
    mnuMain->setObjectName(QStringLiteral("mnuMain"));
    // The bar is given to the layout as its menu bar, so it takes its height from the top of the
    // window and the client panel starts below it.
    layout->setMenuBar(mnuMain);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("pnlClient"));
    // The layout's size is the least; a larger window gives the grids the room.
    client->setMinimumSize(kClientSize);
    client->installEventFilter(this);
    FClient = client;
    // A plain QWidget does not paint its palette's window colour by itself; without this call the
    // colour set below would not show.
    client->setAutoFillBackground(true);
    QPalette aqua = client->palette();
    aqua.setColor(QPalette::Window, QColor(0, 255, 255));
    client->setPalette(aqua);
    layout->addWidget(client);

    btnGetStarted = Button(client, "btnGetStarted", "Get Started by Selecting a Beginning Date",
                           "Press to Select a Beginning Date", QRect(21, 12, 241, 25));
    // The date is shown in a read-only box and chosen in the picker next to it. The box covers x
    // 265 to 354 and the picker starts at 353 with a width of 17, so little more than its
    // drop-down arrow is seen and the two look like one control. The ending date is built the same
    // way, with the box ending at 658 and the picker starting at 657.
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
        // The popup has to be switched on before calendarWidget() is called below, because a date
        // edit without a calendar popup returns a null pointer there.
        picker->setCalendarPopup(true);
        picker->setFocusPolicy(Qt::ClickFocus);
        // Both pickers start at today. This happens before Connect ties dateChanged to the
        // handlers, so setting the first date does not run them as if the user had picked it.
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
    // The three label and box pairs share one index: element i of lblCustomData, cbxCustomData,
    // mnuItmCustomSort and FChosen belong together. Object names and captions count from 1, so
    // index 0 is cbxCustomData1 with the caption "1:".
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
        // Only the first box has the "None -" text as a list entry; the other two start with one
        // blank entry. The edit text set next makes all three read "None -" at the start, whatever
        // their lists hold.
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
    // Starts hidden, since no call is running while the window is being built.
    btnCancelCall->hide();

    GrdMain = new TResultGrid(client);
    GrdMain->setObjectName(QStringLiteral("GrdMain"));
    GrdMain->setGeometry(8, 88, 880, 236);
    SetUpGrid(*GrdMain, kOrderColumns, 12, true);
    // The window owns this object and the grid gets only the bare pointer, so FGridPrinting has to
    // stay alive for as long as the grid may print or show an error through it.
    FGridPrinting = std::make_unique<TGridPrinting>(*GrdMain);
    GrdMain->SetPlatform(FGridPrinting.get());
    // The widths are set after SetUpGrid, which fixes the number of columns; before that the
    // columns addressed here would not be there.
    for (int c = 0; c < kOrderColumns; ++c) {
        GrdMain->SetColWidths(c, OrderColumns()[c].Width);
    }
    Label1 =
        Label(client, "Label1",
              "Select Record on Main Grid to Display Item Detail Below:", QPoint(15, 331), true);
    lblProgress = Label(client, "lblProgress", "", QPoint(682, 8), false);
    lblProgress->setWordWrap(true);
    // The label is still empty, so its natural size would be no use for later text. The fixed 200
    // by 34 area together with word wrap gives progress text room for more than one line.
    lblProgress->setFixedSize(200, 34);
    lblRecFound = Label(client, "lblRecFound", "Total Records Found :", QPoint(574, 331), true);
    lblRecFound->setFont(FontOf("Tahoma", 8, true));
    // Label() measured the text in the default font. The font was changed after that, so the size
    // must be taken again or the caption could be cut off.
    lblRecFound->adjustSize();
    lblDisRecFound = Label(client, "lblDisRecFound", "0", QPoint(732, 331), true);
    lblDisRecFound->setFixedWidth(120);

    lblFilter = Label(client, "lblFilter", "Filter:", QPoint(196, 41), true);
    edtFilter = new QLineEdit(client);
    edtFilter->setObjectName(QStringLiteral("edtFilter"));
    edtFilter->setGeometry(236, 38, 220, 19);
    edtFilter->setClearButtonEnabled(true);
    edtFilter->setStatusTip(QStringLiteral("Type words to show only the orders holding them all"));
    edtFilter->setToolTip(edtFilter->statusTip());
    // Works directly on the main grid and the edit box, so both must exist by now. Connect listens
    // to its RowsShown signal to refresh the number of records found.
    FFilter = new TOrderFilter(*GrdMain, *edtFilter);
    lblTotals = Label(client, "lblTotals", "", QPoint(15, 346), false);
    lblTotals->setFixedWidth(600);
    FTotals = std::make_unique<TOrderTotals>(*GrdMain, *lblTotals);

    grdItem = new TResultGrid(client);
    grdItem->setObjectName(QStringLiteral("grdItem"));
    grdItem->setGeometry(8, 363, 879, 110);
    // The item grid takes the focus by a click or through the View menu's setFocus call, and the
    // Tab key passes it by.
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

    // Each call puts the second control right after the first, so the calls must form one unbroken
    // chain. A new control belongs between two neighbours, with both links changed.
    setTabOrder(btnGetStarted, btnEnding);
    setTabOrder(btnEnding, btnDisplay);
    setTabOrder(btnDisplay, btnExcel);
    setTabOrder(btnExcel, cbxCustomData[0]);
    setTabOrder(cbxCustomData[0], cbxCustomData[1]);
    setTabOrder(cbxCustomData[1], cbxCustomData[2]);
    setTabOrder(cbxCustomData[2], edtFilter);
    setTabOrder(edtFilter, GrdMain);
    setTabOrder(GrdMain, grdItem);
    // Must stay last: it copies the geometry the controls have at this moment, and a control moved
    // or resized afterwards would jump back to the noted place at the next PlaceControls.
    AnchorControls();
}

// Notes the design geometry of the controls below the filter row with the share of any extra room
// each one takes. Controls not listed, such as the buttons and boxes at the top, keep their place
// at every window size.
void TfrmDataTool::AnchorControls() {
    // The item grid keeps its share of the height the two grids have together.
    const double mainShare = 236.0 / (236.0 + 110.0);
    // Left and Top are the shares of the extra width and height by which a control moves; Width
    // and Height are the shares by which it grows. A 1 under Left keeps the distance to the right
    // edge, a 1 under Top the distance to the bottom. What stands between the grids moves by
    // mainShare, exactly as far as the main grid's lower edge.
    const struct {
        QWidget* Control;
        double Left, Top, Width, Height;
    } anchors[] = {
        {GrdMain, 0, 0, 1, mainShare},
        {Label1, 0, mainShare, 0, 0},
        {lblRecFound, 1, mainShare, 0, 0},
        {lblDisRecFound, 1, mainShare, 0, 0},
        {lblTotals, 0, mainShare, 0, 0},
        {grdItem, 0, mainShare, 1, 1 - mainShare},
        {btnClose, 1, 1, 0, 0},
        {btnHelp, 1, 1, 0, 0},
        {btnPrint, 0, 1, 0, 0},
    };
    for (const auto& a : anchors) {
        FAnchors.push_back({a.Control, a.Control->geometry(), a.Left, a.Top, a.Width, a.Height});
    }
}

// Works from the design geometry each time, not from the current one, so repeated resizing adds up
// no rounding errors. For a panel of 988 by 623 the extra room is 100 each way and mainShare is
// about 0.682: the main grid grows from 236 to 304 high, the item grid moves from 363 to 431 and
// grows from 110 to 141, and btnClose goes from (680, 480) to (780, 580).
void TfrmDataTool::PlaceControls() {
    // A panel at or below the design size counts as having no extra room, so controls never shrink
    // below their design size or move up over one another.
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
    // Makes one menu entry. An entry with a shortcut is also put in FCommands; one without, such
    // as "Get Started", is left out of that list.
    auto add = [this](QMenu* menu, const char* text, const char* hint, QKeySequence shortcut) {
        QAction* action = menu->addAction(QString::fromUtf8(text));
        action->setStatusTip(QString::fromUtf8(hint));
        if (!shortcut.isEmpty()) {
            action->setShortcut(shortcut);
            FCommands.push_back(action);
        }
        return action;
    };
    // Titles and hints go through the menu's own action, since that is what the menu bar shows.
    // The status bar text follows the highlighted entry and is cleared when the menu closes.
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
    // This action stands in no menu. Adding it to the window is what makes Ctrl+F work, and
    // Connect lets it open the File menu.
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
    // The sort menu gets a function instead of a fixed list, because both the custom headings and
    // the column order can change after the menu is built. OrderHeadings lists by column index and
    // the result is listed by position: if column 0 has been dragged to position 3, its heading
    // goes to shown[3].
    FSortMenu = new TSortMenu(*GrdMain, *view, [this] {
        // Each heading where its column stands now.
        const std::vector<std::string> headings = OrderHeadings(FCustomHeading);
        std::vector<std::string> shown(headings.size());
        for (int c = 0; c < kOrderColumns; ++c) {
            shown[static_cast<size_t>(GrdMain->Order().PositionOf(c))] = headings[c];
        }
        return shown;
    });
    QMenu* help = addMenu("&Help", "Displays help and information");
    mnuItemContents =
        add(help, "Contents and Help", "Display application Help files", QKeySequence(Qt::Key_F1));
    help->addSeparator();
    mnuItemAbout = add(help, "&About", "", QKeySequence(Qt::CTRL | Qt::Key_A));
}

// Needs the widgets of BuildLayout and the actions of BuildMenu, since it uses their pointers
// without testing them. Calling it twice would connect everything twice and run each handler two
// times per signal.
void TfrmDataTool::Connect() {
    // Every handler's error goes to the application's error report, not into the event loop.
    auto forward = [this](auto* sender, auto signal, std::function<void()> handler) {
        // The slot takes no parameters, so signals with arguments, such as textChanged, fit as
        // well; Qt drops what the slot does not take. The handler is copied into the slot because
        // the local one is gone when Connect returns. Naming the window as context ends the
        // connection with the window.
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
    // Making the File entry the active one opens its menu, as a click on it would.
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
        // activated comes only from a choice the user makes, not from setting the text or index in
        // code, so FChosen marks real choices.
        connect(cbxCustomData[i], &QComboBox::activated, this, [this, i] { FChosen[i] = true; });
        // The drop-down list is a window of its own, and a filter on the box would not see its
        // events. Asking for view() creates that window if it is not there yet.
        cbxCustomData[i]->view()->window()->installEventFilter(this);
    }
    for (QDateEdit* picker : {dtpkrBegDate, dtpkrEndDate}) {
        auto chosen = [this, picker] {
            RunHandler(this, [this, picker] { CalendarChosen(picker); });
        };
        // dateChanged is not enough here: a click on the day already set, such as today at the
        // start, changes nothing and raises no signal. The calendar's own signals report the
        // choice in that case too, clicked for the mouse and activated for the Enter key or a
        // double click.
        connect(picker->calendarWidget(), &QCalendarWidget::activated, this, chosen);
        connect(picker->calendarWidget(), &QCalendarWidget::clicked, this, chosen);
    }
    forward(dtpkrBegDate, &QDateEdit::dateChanged, [this] { dtpkrBegDateChange(); });
    forward(dtpkrEndDate, &QDateEdit::dateChanged, [this] { dtpkrEndDateChange(); });
    forward(edtBegDate, &QLineEdit::textChanged, [this] { edtBegDateChange(); });
    forward(edtEndDate, &QLineEdit::textChanged, [this] { edtEndDateChange(); });
    // The totals are refreshed first, with the number of rows the filter lets through, and then
    // the click itself is handled. GrdMainClick runs under RunHandler like the forwarded handlers.
    GrdMain->SetOnClick([this](QObject*) {
        FTotals->Update(static_cast<int>(FFilter->Shown()));
        RunHandler(this, [this] { GrdMainClick(); });
    });
    connect(FFilter, &TOrderFilter::RowsShown, this, [this] { ShowRowsFound(); });
}

}  // namespace kestrine

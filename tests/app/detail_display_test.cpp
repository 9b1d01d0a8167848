// The detail display on real windows against the simulated server over TCP, with the dialog
// answers and file choices given before the window asks.
#include "app/detail_display.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/display_platform.h"
#include "broker/carrowin.h"
#include "broker/widgets/dialog_answers.h"
#include "dataaccess/widgets/tarq_combo_box.h"
#include "signon/sign_on.h"
#include "signon/signon_windows.h"
#include "signon/widgets/qt_user_interface.h"
#include "sim/demo_data.h"
#include "sim/demo_orders.h"
#include "sim/order_store.h"
#include "sim/sim_database.h"
#include "tests/support/process_state_scope.h"
#include "tests/support/screenshot.h"
#include "tests/support/sim_orders.h"
#include "tests/support/sim_running.h"
#include "tests/support/temp_settings.h"

namespace kestrine {
namespace {

using Lines = std::vector<std::string>;

// File and print choices given ahead; what the window asked is kept.
class TScriptedPlatform : public TDisplayPlatform {
  public:
    // The starting folder is kept before the queue is looked at, so a cancelled ask is recorded
    // too. An empty queue and a queued nullopt both count as cancelling; a queued folder answers
    // one ask only.
    std::optional<QString> ChooseFolder(QWidget*, const QString& start) override {
        FolderStarts.push_back(start);
        if (Folders.empty()) {
            return std::nullopt;
        }
        std::optional<QString> answer = Folders.front();
        Folders.pop_front();
        return answer;
    }
    // The orientation is noted at the moment of asking, which lets a test see the page turned for
    // the dialog even though it is turned back later. On a cancel the printer is left as it came;
    // otherwise its output goes to PdfFile, so no real printer is needed.
    bool ConfirmPrint(QWidget*, QPrinter& printer) override {
        PrintOrientations.push_back(printer.pageLayout().orientation());
        if (PdfFile.isEmpty()) {
            return false;
        }
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(PdfFile);
        return true;
    }
    // Starts no program: the path is kept and Opens decides what the window is told.
    bool OpenDocument(const QString& path) override {
        Opened.push_back(path);
        return Opens;
    }

    // Taken from the front, one entry for each ask.
    std::deque<std::optional<QString>> Folders;
    std::vector<QString> FolderStarts;
    QString PdfFile;  // empty: the print dialog is cancelled
    std::vector<QPageLayout::Orientation> PrintOrientations;
    std::vector<QString> Opened;
    bool Opens = true;  // false: the desktop has no program for the file
};

using test::SampleOrder;

// Gives each test a window whose broker is already connected to a simulated server of its own,
// with known orders, English dates and scripted platform choices. A test then drives the window by
// clicks and picks, and reads the results from the grids, the shown messages and the requests the
// simulator kept.
class DetailDisplay : public ::testing::Test {
  protected:
    DetailDisplay() {
        // The dialog answers are static and outlive a test, so messages and answers left by an
        // earlier one are dropped first.
        TDialogAnswers::Reset();
        TDialogAnswers::SetScripted(true);
        // Both registrations hold the address of a member, which is why the destructor takes them
        // back before the members go.
        SetUserInterface(&Ui);
        SetSignonUserInterface(&Ui);
        InstallSignOn();
        sim::SeedDemoData(Sim->Users());
        SeedOrders();
        Broker = std::make_unique<TCarrowin>();
        Broker->SetServer("127.0.0.1");
        Broker->SetListenerPort(Sim.Port());
        // The codes of the plain demo user, access code first. Giving them here lets the
        // connection below sign on without a queued step for a sign-on window.
        Broker->SetAccessVerifyCodes("DEMO1PAT;PATVERIFY1");
        Broker->SetConnected(true);
        Window = std::make_unique<TfrmDataTool>(*Broker);
        // Must be read before the English locale replaces it; the test of the user's own date
        // format puts it back.
        StartLocale = Window->DateLocale();
        TDateLocale english = TDateLocale::English();
        Window->SetDateLocale(english);
        TDisplayPlatform::SetCurrent(&Platform);
        Window->show();
        // Called by hand, so that the set-up does not depend on when the window system activates
        // the window.
        Window->FormActivate();
    }
    // The window goes before the broker it was built on, and both go while the scripted answers
    // and the user interface are still in place. Unused answers are counted only after that, so an
    // answer that was meant for the closing of the window is noticed too.
    ~DetailDisplay() override {
        TDisplayPlatform::SetCurrent(nullptr);
        Window.reset();
        Broker.reset();
        EXPECT_EQ(TDialogAnswers::UnusedAnswers(), 0);
        TDialogAnswers::SetScripted(false);
        SetSignonUserInterface(nullptr);
        SetUserInterface(nullptr);
    }

    // Three orders fall in July 2018 and the fourth on 1 August, so a July range must give three.
    // They cover an order with two items and a name that needs CSV quoting, one without items and
    // with a non-ASCII name, and one with 81 items, one more than the window will list.
    void SeedOrders() {
        sim::OrderStore store(Sim->Database());
        store.Clear();
        store.PutCustomField({"REQ", "REQUESTOR"});
        store.PutCustomField({"FUND", "FUND"});
        sim::OrderStore::Writer w = store.NewWriter();
        w.PutOrder(SampleOrder(21, 20180701, "Zeta, \"Z\" Supply", 2));
        w.PutOrder(SampleOrder(22, 20180715, "Müller GmbH", 0));
        w.PutOrder(SampleOrder(23, 20180730, "Acme", 81));
        w.PutOrder(SampleOrder(24, 20180801, "Outside", 1));
        // One loop fills two orders: all 81 passes write a line of order 23, and the first two
        // write a line of order 21 as well.
        for (int line = 1; line <= 81; ++line) {
            sim::SimOrderItem item;
            item.OrderIEN = 23;
            item.LineNumber = line;
            w.PutItem(item);
            // The item is changed only after it was stored for order 23, so the number and
            // description belong to order 21 alone. The next pass starts with a fresh item.
            if (line <= 2) {
                item.OrderIEN = 21;
                item.ItemNumber = "I" + std::to_string(line);
                item.Description = "GLOVE, EXAM";
                w.PutItem(item);
            }
        }
        // Only order 21 has a custom value, which the test of the custom data boxes looks for in
        // its row.
        w.PutCustomValue(21, "REQ", "SMITH,JANE");
    }

    // The user picks a day in a calendar.
    static void Pick(QDateEdit* picker, int y, int m, int d) { picker->setDate(QDate(y, m, d)); }
    // The order of the two dates is not checked, so a test can also pick a range that runs
    // backwards.
    void PickRange(int y1, int m1, int d1, int y2, int m2, int d2) {
        Pick(Window->dtpkrBegDate, y1, m1, d1);
        Pick(Window->dtpkrEndDate, y2, m2, d2);
    }
    // The click comes back only when the server call has ended or was cancelled. Timers still fire
    // while it waits, so a timer set beforehand can look at the window or press Cancel in the
    // middle of the call.
    void Display() { QTest::mouseClick(Window->btnDisplay, Qt::LeftButton); }
    // Column first, then row. Row 0 holds the headings, so the first order is in row 1.
    std::string Cell(int c, int r) const { return Window->GrdMain->Cells(c, r); }
    // Lists what was shown since the last TDialogAnswers::Reset, each as "text | caption". A test
    // that checks a second message calls Reset in between, or the earlier one would still be in
    // the list.
    std::vector<QString> Texts() const {
        std::vector<QString> texts;
        for (const TShownMessage& m : TDialogAnswers::ShownMessages()) {
            texts.push_back(m.Text + QStringLiteral(" | ") + m.Caption);
        }
        return texts;
    }
    // The order lines the server answers with, in place of the data file's.
    void AnswerOrders(Lines lines) {
        // The lines are captured by value because the simulator runs the procedure long after this
        // method has returned. The answer stays in force for later calls, whatever range they ask
        // for, and an empty list gives an empty reply.
        Sim->RegisterProcedure(
            "KWYHL LIST",
            [lines](sim::SimConnection&, const sim::SimRequest&) {
                sim::SimReply reply;
                for (const std::string& line : lines) {
                    reply.Data += line + "\r\n";
                }
                return reply;
            },
            sim::SimAccess::SignedOn);
    }
    void SelectRow(int row) {
        Window->GrdMain->SetRow(row);  // the grid's click event follows a selection
    }

    // Built before the other members and destroyed after them, so that the simulator, the broker
    // and the window all live inside the scope.
    test::ProcessStateScope State;
    test::TempSettings Settings;
    QTemporaryDir Work;
    test::RunningSim Sim;
    TQtUserInterface Ui;
    TScriptedPlatform Platform;
    // Declared ahead of Window, which is built on a reference to it.
    std::unique_ptr<TCarrowin> Broker;
    std::unique_ptr<TfrmDataTool> Window;
    TDateLocale StartLocale;  // the window's own, before the tests' English one
};

// Nothing has been displayed yet, so the row counts are the sizes the grids start with: 12 and 5,
// headings included. The 21 columns have the indexes 0 to 20.
TEST_F(DetailDisplay, LayoutMenuAndActivation) {
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Kestrine - 127.0.0.1"));
    EXPECT_EQ(Cell(0, 0), "STN");
    EXPECT_EQ(Cell(20, 0), "IEN 442");
    EXPECT_EQ(Window->grdItem->Cells(12, 0), "Short Description");
    EXPECT_EQ(Window->GrdMain->ColCount(), 21);
    EXPECT_EQ(Window->GrdMain->RowCount(), 12);
    EXPECT_EQ(Window->grdItem->RowCount(), 5);
    EXPECT_EQ(Window->btnDisplay->text(), QStringLiteral("&Display"));
    EXPECT_EQ(Window->lblDisRecFound->text(), QStringLiteral("0"));
    // The custom sort items are counted from 0, so index 2 is "Custom Sort 3". Ctrl+X and Ctrl+C
    // stand for Excel and Close here, not for the usual cut and copy.
    const struct {
        QAction* Action;
        const char* Text;
        QKeySequence Shortcut;
    } menu[] = {
        {Window->mnuItemBegDate, "Select &Beginning Date", QKeySequence(Qt::CTRL | Qt::Key_B)},
        {Window->mnuItemEndDate, "Select &Ending Date", QKeySequence(Qt::CTRL | Qt::Key_E)},
        {Window->mnuItemDisplay, "&Display", QKeySequence(Qt::CTRL | Qt::Key_D)},
        {Window->mnuItemExcel, "E&xcel", QKeySequence(Qt::CTRL | Qt::Key_X)},
        {Window->mnuItemExit, "&Close", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {Window->mnuItmMainGrid, "Main &Grid", QKeySequence(Qt::CTRL | Qt::Key_G)},
        {Window->mnuItmCustomSort[2], "Custom Sort 3", QKeySequence(Qt::CTRL | Qt::Key_J)},
        {Window->mnuItmItemDetailGrid, "Item Detail Grid", QKeySequence(Qt::CTRL | Qt::Key_L)},
        {Window->mnuItemContents, "Contents and Help", QKeySequence(Qt::Key_F1)},
        {Window->mnuItemAbout, "&About", QKeySequence(Qt::CTRL | Qt::Key_A)},
    };
    for (const auto& m : menu) {
        EXPECT_EQ(m.Action->text(), QString::fromUtf8(m.Text));
        EXPECT_EQ(m.Action->shortcut(), m.Shortcut) << m.Text;
    }
}

TEST_F(DetailDisplay, DatesArePickedNotPreset) {
    // Entering a calendar presets it, which is no pick: Display still asks for a range.
    Window->dtpkrBegDateEnter();
    Window->dtpkrEndDateEnter();
    // The calendar shows today, but the edit box stays empty: the box and the internal date tell
    // whether a day was picked, not the calendar.
    EXPECT_EQ(Window->dtpkrBegDate->date(), QDate::currentDate());
    EXPECT_TRUE(Window->edtBegDate->text().isEmpty());
    Display();
    EXPECT_EQ(Texts(), std::vector<QString>{"Please select a date range. | No Date Range"});

    Pick(Window->dtpkrBegDate, 1999, 12, 31);
    // The internal form is the year less 1700, then month and day: 1999 gives 299 and so 2991231,
    // and 2000 gives 300 and so 3000101.
    EXPECT_EQ(Window->BegDateInternal(), "2991231");
    EXPECT_EQ(Window->edtBegDate->text(), QStringLiteral("Dec 31, 1999"));
    // The ending calendar starts at the beginning date when entered before any pick.
    Window->dtpkrEndDateEnter();
    EXPECT_EQ(Window->dtpkrEndDate->date(), QDate(1999, 12, 31));
    Pick(Window->dtpkrEndDate, 2000, 1, 1);
    EXPECT_EQ(Window->EndDateInternal(), "3000101");
    EXPECT_EQ(Window->edtEndDate->text(), QStringLiteral("Jan 01, 2000"));
    // Whatever is put in the edit box ends up in the displayed form of its calendar's date.
    Window->edtEndDate->setText(QStringLiteral("anything"));
    EXPECT_EQ(Window->edtEndDate->text(), QStringLiteral("Jan 01, 2000"));

    // Forgets the message about the missing range, so that the next check sees only the new one.
    TDialogAnswers::Reset();
    PickRange(2018, 7, 2, 2018, 7, 1);
    Display();
    EXPECT_EQ(Texts(), std::vector<QString>{
                           "The Starting Date must be before the Ending Date | Error with Date "
                           "Selected"});
}

// Left to the user's locale, the window writes dates as kestrine-cli writes them.
TEST_F(DetailDisplay, DatesAreWrittenAsTheHeadlessClientWritesThem) {
    // The fixture put in English dates; this goes back to what the window chose by itself.
    Window->SetDateLocale(StartLocale);
    PickRange(2018, 7, 1, 2018, 7, 31);
    Display();
    // The expected texts are computed from the user's locale and not written out, so the test
    // holds on a machine with other date settings.
    const TDateSerial first = EncodeDate(2018, 7, 1);
    EXPECT_EQ(Cell(1, 1), DateToText(first, UserDateLocale()));
    EXPECT_EQ(Window->edtBegDate->text().toStdString(), DisplayedDateText(first, UserDateLocale()));
}

TEST_F(DetailDisplay, GetStartedOpensTheBeginningCalendar) {
    QTest::mouseClick(Window->btnGetStarted, Qt::LeftButton);
    QCalendarWidget* calendar = Window->dtpkrBegDate->calendarWidget();
    EXPECT_TRUE(calendar->isVisible());
    EXPECT_EQ(calendar->selectedDate(), QDate::currentDate());
    EXPECT_TRUE(Window->BegDateInternal().empty());  // opening is no pick
    // The calendar sits in a popup window of its own, which is hidden before the ending calendar
    // is opened.
    calendar->window()->hide();
    Window->mnuItemEndDate->trigger();
    EXPECT_TRUE(Window->dtpkrEndDate->calendarWidget()->isVisible());
    Window->dtpkrEndDate->calendarWidget()->window()->hide();
}

TEST_F(DetailDisplay, TheHundredDayRule) {
    // A good range first, so that there are rows whose disappearance can be seen after the
    // refusal.
    PickRange(2018, 7, 1, 2018, 7, 31);
    Display();
    ASSERT_EQ(Cell(20, 1), "21");
    // 1 January to 12 April 2021 is 101 days: refused, and the grid has been emptied.
    PickRange(2021, 1, 1, 2021, 4, 12);
    Display();
    EXPECT_EQ(Texts(), std::vector<QString>{
                           "You have selected a range of more than 100 days. | Over Limit"});
    EXPECT_EQ(Cell(20, 1), "");
    EXPECT_EQ(Cell(0, 0), "STN");
    // Still the one request of the first Display: the range is refused before the server is asked.
    EXPECT_EQ(Sim->Requests("KWYHL LIST").size(), 1u);
    TDialogAnswers::Reset();
    // One day less is allowed. January to March 2021 have 31 + 28 + 31 = 90 days, so 1 April is 90
    // days after 1 January and 11 April exactly 100; the limit is on the difference, not on the
    // days counted with both ends.
    Pick(Window->dtpkrEndDate, 2021, 4, 11);
    Display();
    EXPECT_TRUE(Texts().empty());
    const auto requests = Sim->Requests("KWYHL LIST");
    ASSERT_EQ(requests.size(), 2u);
    // The dates travel in the internal form: 2021 less 1700 is 321.
    EXPECT_EQ(requests[1].Params[0].Value, "3210101");
    EXPECT_EQ(requests[1].Params[1].Value, "3210411");
    EXPECT_EQ(Broker->RPCTimeLimit(), 600);
}

TEST_F(DetailDisplay, NoLinesOneLineManyLinesAndShortOnes) {
    PickRange(2018, 7, 1, 2018, 7, 31);
    Display();
    EXPECT_EQ(Window->lblDisRecFound->text(), QStringLiteral("3"));
    // Three orders and the heading row.
    EXPECT_EQ(Window->GrdMain->RowCount(), 4);
    EXPECT_EQ(Cell(11, 1), "Zeta, \"Z\" Supply");
    EXPECT_EQ(Cell(11, 2), "Müller GmbH");
    EXPECT_EQ(Cell(1, 1), "7/1/18");

    // The cases run in this order in one window, and the checks after the loop read the last
    // answer. Four lines give five rows with the headings, but none and one both give four, so the
    // count label and not the number of rows tells how many lines came.
    const struct {
        const char* Name;
        Lines Answer;
        const char* Count;
        int Rows;
    } cases[] = {
        {"none", {}, "0", 4},
        {"one", {"15-JUL-2018^1.00^AGENT^P2237^0.50^77"}, "1", 4},
        {"many", {"1-JUL-2018", "no date^2", "^3", "2018-07-04"}, "4", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        AnswerOrders(c.Answer);
        Display();
        EXPECT_EQ(Window->lblDisRecFound->text(), QString::fromLatin1(c.Count));
        EXPECT_EQ(Window->GrdMain->RowCount(), c.Rows);
    }
    // The short lines of the last answer: missing pieces are empty, dates that are none too.
    EXPECT_EQ(Cell(1, 1), "7/1/18");
    // "no date" is no readable date, so its cell is empty, while the second piece of the same line
    // still reaches column 4.
    EXPECT_EQ(Cell(1, 2), "");
    EXPECT_EQ(Cell(4, 2), "2");
    EXPECT_EQ(Cell(1, 3), "");
    EXPECT_EQ(Cell(1, 4), "7/4/18");
    EXPECT_EQ(Cell(20, 4), "");
    EXPECT_TRUE(Texts().empty());
}

// The grid holds the reply's own text and writes each date over its piece; a date longer than
// its piece is written whole, and the cells beside it keep their pieces.
TEST_F(DetailDisplay, DatesLongerThanTheirPiecesAreWrittenWhole) {
    TDateLocale longDates = TDateLocale::English();
    // With this format "1-JUL-2018", 10 characters, becomes "July 1, 2018" with 12, and "7/15/18",
    // 7 characters, becomes "July 15, 2018" with 13. Written in place, either would run into the
    // cost that follows it.
    longDates.ShortDateFormat = "MMMM d, yyyy";
    Window->SetDateLocale(longDates);
    PickRange(2018, 7, 1, 2018, 7, 31);
    AnswerOrders({"1-JUL-2018^1.00^AGENT", "7/15/18^2.50^OTHER", "1-JUL-2018^3^LAST"});
    Display();
    ASSERT_EQ(Window->lblDisRecFound->text(), QStringLiteral("3"));
    const struct {
        int Row;
        const char* Date;
        const char* Cost;
        const char* Agent;
    } rows[] = {
        {1, "July 1, 2018", "1.00", "AGENT"},
        {2, "July 15, 2018", "2.50", "OTHER"},
        {3, "July 1, 2018", "3", "LAST"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Row);
        EXPECT_EQ(Cell(1, r.Row), r.Date);
        EXPECT_EQ(Cell(4, r.Row), r.Cost);
        EXPECT_EQ(Cell(8, r.Row), r.Agent);
    }
}

TEST_F(DetailDisplay, CustomDataBoxes) {
    TTarqComboBoxLookUp* box = Window->cbxCustomData[1];
    // Opening the list is what shows the choices; the two fields put in by SeedOrders are
    // expected.
    box->showPopup();
    EXPECT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), QStringLiteral("REQUESTOR - REQ"));
    box->hidePopup();
    box->setCurrentIndex(0);
    Window->cbxCustomDataExit(1);
    // The choice "REQUESTOR - REQ" is divided at the dash: the heading keeps the blank before it,
    // and the value is the code after it.
    EXPECT_EQ(Window->CustomHeadings()[1], "REQUESTOR ");
    EXPECT_EQ(Window->CustomValues()[1], "REQ");
    // A box left without a choice gets the heading "None -" and an empty value, which is sent as
    // an empty parameter.
    Window->cbxCustomDataExit(0);
    EXPECT_EQ(Window->CustomHeadings()[0], "None -");
    EXPECT_EQ(Window->CustomValues()[0], "");

    PickRange(2018, 7, 1, 2018, 7, 31);
    Display();
    EXPECT_EQ(Cell(18, 0), "REQUESTOR ");
    EXPECT_EQ(Cell(18, 1), "SMITH,JANE");
    const auto requests = Sim->Requests("KWYHL LIST");
    ASSERT_EQ(requests.size(), 1u);
    // The first two parameters are the dates and the boxes follow in order, so box 1 is parameter
    // 3 and the untouched box 0 is parameter 2.
    EXPECT_EQ(requests[0].Params[3].Value, "REQ");
    EXPECT_EQ(requests[0].Params[2].Value, "");

    // One choice only: selected at once.
    sim::OrderStore store(Sim->Database());
    // This takes away the two seeded fields, so that the single one put next is the only choice
    // the third box can offer.
    store.Clear();
    store.PutCustomField({"FUND", "FUND"});
    Window->cbxCustomData[2]->showPopup();
    EXPECT_EQ(Window->cbxCustomData[2]->currentText(), QStringLiteral("FUND - FUND"));
    Window->cbxCustomData[2]->hidePopup();
}

TEST_F(DetailDisplay, ItemAnswersAndTheMovedOrderNumber) {
    PickRange(2018, 7, 1, 2018, 7, 31);
    Display();
    SelectRow(1);
    EXPECT_EQ(Window->SelectedOrderIEN(), "21");
    // Two items and the heading row.
    EXPECT_EQ(Window->grdItem->RowCount(), 3);
    EXPECT_EQ(Window->grdItem->Cells(12, 1), "GLOVE, EXAM");
    EXPECT_TRUE(Texts().empty());

    SelectRow(2);  // no items
    EXPECT_EQ(Texts(), std::vector<QString>{"No Data Found | Information"});
    EXPECT_EQ(Window->grdItem->Cells(0, 1), "No Data");
    TDialogAnswers::Reset();
    SelectRow(3);  // 81 items
    EXPECT_EQ(Texts(),
              std::vector<QString>{"More than 80 lines found for this PO, too many to display. | "
                                   "Information"});
    // The refused order leaves no trace of the one before: the grid is back at its starting size
    // and "No Data" is gone from the first cell.
    EXPECT_EQ(Window->grdItem->RowCount(), 5);
    EXPECT_EQ(Window->grdItem->Cells(0, 1), "");

    // The user drags "IEN 442" to the front: the item query still gets the order's number.
    TDialogAnswers::Reset();
    // The columns between move one to the right, so "STN" goes from column 0 to column 1. A query
    // that read the number from a fixed column 20 would now send something else.
    Window->GrdMain->MoveColumn(20, 0);
    EXPECT_EQ(Cell(0, 0), "IEN 442");
    Window->FormActivate();  // headings stay over their columns
    EXPECT_EQ(Cell(0, 0), "IEN 442");
    EXPECT_EQ(Cell(1, 0), "STN");
    // Only the request of the next selection is to be counted, not those of the three rows
    // selected above.
    Sim->ClearRequests();
    SelectRow(1);
    const auto requests = Sim->Requests("KWYHL ITEM DET");
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(requests[0].Params.size(), 1u);
    EXPECT_EQ(requests[0].Params[0].Value, "21");

    // An order line without a number makes no query.
    AnswerOrders({"01-JUL-2018^1.00"});
    Display();
    Sim->ClearRequests();
    SelectRow(1);
    EXPECT_TRUE(Sim->Requests("KWYHL ITEM DET").empty());
    EXPECT_EQ(Window->grdItem->Cells(0, 1), "");
}

// Read as binary, so that line ends and UTF-8 bytes come back as they were written. A file that
// cannot be opened gives an empty string.
std::string ReadFile(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Rows as Python's csv module reads the file, one line per row with cells joined by " | ".
std::string ReadWithPython(const QString& path) {
    // A separate CSV reader checks the export, so a quoting mistake cannot be hidden by code
    // shared with the writer. With newline='' the csv module sees the line ends itself.
    const std::string command =
        "python3 -c \"import csv,sys\nwith open(sys.argv[1], newline='', "
        "encoding='utf-8') as f:\n for r in csv.reader(f): print(' | "
        "'.join(r))\" '" +
        path.toStdString() + "'";
    FILE* p = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    // Reads until nothing more comes, as the output may be longer than one buffer.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) {
        out.append(buffer, n);
    }
    ::pclose(p);
    return out;
}

TEST_F(DetailDisplay, ExportRoundTripsAndTheFileGoesOnEachTrigger) {
    TDialogAnswers::Reset();
    // No folder is queued: the window must refuse for want of data before it asks for one.
    QTest::mouseClick(Window->btnExcel, Qt::LeftButton);
    EXPECT_EQ(Texts(), std::vector<QString>{"Please DISPLAY the data to send to Excel. | No Data"});
    PickRange(2018, 7, 1, 2018, 7, 31);
    Display();

    const QString folder = QDir(Work.path()).filePath("exports");
    QDir().mkpath(folder);
    // One complete export: it queues the folder the user chooses, presses the button, expects the
    // security reminder as the only message and returns the path the file must have. The name is
    // made of the two dates in their displayed form.
    auto exportOnce = [&] {
        TDialogAnswers::Reset();
        Platform.Folders.push_back(folder);
        QTest::mouseClick(Window->btnExcel, Qt::LeftButton);
        EXPECT_EQ(Texts().size(), 1u);
        EXPECT_TRUE(Texts()[0].endsWith(QStringLiteral("| Security Reminder")));
        return QDir(folder).filePath(QStringLiteral("Jul 01, 2018_Jul 31, 2018.csv"));
    };
    const QString file = exportOnce();
    ASSERT_EQ(Platform.Opened, std::vector<QString>{file});
    // The first export offers a folder under the home directory as its starting point, whatever
    // folder is then chosen.
    EXPECT_EQ(Platform.FolderStarts.back(),
              QDir::homePath() + QStringLiteral("/LogisticsDetailDisplay"));
    EXPECT_EQ(Window->lblDir->text(), folder);

    std::string expected;
    // Starts at row 0 because the headings are exported too. Cells are joined just as
    // ReadWithPython prints them, so the two texts can be compared whole.
    for (int r = 0; r < Window->GrdMain->RowCount(); ++r) {
        for (int c = 0; c < 21; ++c) {
            expected += (c ? " | " : "") + Cell(c, r);
        }
        expected += "\n";
    }
    EXPECT_EQ(ReadWithPython(file), expected);
    // The raw bytes are checked as well: a cell with a comma and quotes is put in quotes, and the
    // quotes inside it are doubled.
    EXPECT_NE(ReadFile(file).find("\"Zeta, \"\"Z\"\" Supply\""), std::string::npos);

    // Each trigger removes the file: leaving the button, Close, the menu's Close, the window.
    const std::vector<std::pair<const char*, std::function<void()>>> triggers = {
        {"leaving the Excel button", [&] { Window->btnExcelExit(); }},
        {"Close", [&] { QTest::mouseClick(Window->btnClose, Qt::LeftButton); }},
        {"the menu's Close", [&] { Window->mnuItemExit->trigger(); }},
        {"the window closing", [&] { Window->close(); }},
    };
    for (const auto& [name, trigger] : triggers) {
        SCOPED_TRACE(name);
        // Some of the triggers close the window, so it is shown again before the next export.
        Window->show();
        exportOnce();
        // Without this a failed export would pass for a removed file.
        ASSERT_TRUE(QFile::exists(file));
        trigger();
        EXPECT_FALSE(QFile::exists(file));
    }

    // A cancelled folder dialog: the earlier file is gone and nothing is written.
    Window->show();
    exportOnce();
    TDialogAnswers::Reset();
    // exportOnce has used up the folder it queued, so this press meets an empty queue, which the
    // scripted platform answers as a cancel.
    QTest::mouseClick(Window->btnExcel, Qt::LeftButton);
    EXPECT_EQ(Texts().back(),
              QStringLiteral("Please Select a Directory for Temporary CSV File. | No Directory"));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(Window->lblDir->text(), QString());
}

TEST_F(DetailDisplay, AnExportNoProgramOpensIsNamedToTheUser) {
    PickRange(2018, 7, 1, 2018, 7, 31);
    Display();
    const QString folder = QDir(Work.path()).filePath("exports");
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(QStringLiteral("Jul 01, 2018_Jul 31, 2018.csv"));
    // The second pass writes to the same path as the first; only the answer of OpenDocument
    // differs.
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens);
        TDialogAnswers::Reset();
        Platform.Opens = opens;
        Platform.Folders.push_back(folder);
        QTest::mouseClick(Window->btnExcel, Qt::LeftButton);
        const auto& shown = TDialogAnswers::ShownMessages();
        ASSERT_EQ(shown.size(), opens ? 1u : 2u);
        EXPECT_EQ(shown[0].Caption, QStringLiteral("Security Reminder"));
        // The file is there in both passes: when no program opens it, it stays, so the user can
        // open it from the path in the warning.
        EXPECT_TRUE(QFile::exists(file));
        if (!opens) {
            EXPECT_EQ(shown[1].Caption, QStringLiteral("No Program for CSV Files"));
            EXPECT_EQ(shown[1].Icon, QMessageBox::Warning);
            // The path stands on a line of its own in the message.
            EXPECT_TRUE(shown[1].Text.contains(QStringLiteral("\n") + file + QStringLiteral("\n")))
                << shown[1].Text.toStdString();
        }
    }
}

TEST_F(DetailDisplay, TheFolderDialogMakesAFolderTheUserNames) {
    // The real platform and not the scripted one, since its folder dialog is what is tested.
    TDisplayPlatform desktop;
    const QString base = Work.path();
    const QString wanted = QDir(base).filePath(QStringLiteral("new/deeper"));
    // The step runs inside ChooseFolder while the dialog is open. It holds references to locals of
    // this test, which live until that call has returned.
    TDialogAnswers::QueueModalStep([&](QDialog& d) {
        auto& dialog = dynamic_cast<QFileDialog&>(d);
        dialog.setDirectory(base);
        // This is the object name of the edit box in Qt's own file dialog; a native dialog would
        // have no such child.
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->setText(QStringLiteral("new/deeper"));
        // QFileDialog declares accept as protected. Through the base class it is public, and being
        // virtual it still runs the file dialog's version.
        static_cast<QDialog&>(dialog).accept();  // No: the dialog stays open
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(QDir(wanted).exists());
        static_cast<QDialog&>(dialog).accept();  // Yes: made, and chosen
    });
    // Used in this order: No answers the first accept and Yes the second.
    TDialogAnswers::QueueMessageAnswer(QMessageBox::No);
    TDialogAnswers::QueueMessageAnswer(QMessageBox::Yes);
    const std::optional<QString> chosen = desktop.ChooseFolder(Window.get(), base);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(QDir(*chosen).absolutePath(), QDir(wanted).absolutePath());
    EXPECT_TRUE(QDir(wanted).exists());
    EXPECT_EQ(TDialogAnswers::ShownMessages().front().Text,
              QStringLiteral("The specified directory does not exist. Create it?"));
}

TEST_F(DetailDisplay, PrintingToPdfWithTheTitleAndTheOrientationBack) {
    PickRange(2018, 7, 1, 2018, 7, 31);
    Display();
    QPrinter& printer = Window->GrdMain->Printer();
    // Starts from portrait, so that both the turn to landscape and the return can be seen.
    printer.setPageOrientation(QPageLayout::Portrait);
    // Cancelled: nothing printed, the orientation back.
    QTest::mouseClick(Window->btnPrint, Qt::LeftButton);
    // PdfFile is still empty, so the scripted platform cancelled, but only after noting the
    // orientation it was shown.
    ASSERT_EQ(Platform.PrintOrientations.size(), 1u);
    EXPECT_EQ(Platform.PrintOrientations[0], QPageLayout::Landscape);
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);

    Platform.PdfFile = QDir(Work.path()).filePath("orders.pdf");
    QTest::mouseClick(Window->btnPrint, Qt::LeftButton);
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);
    // rfind with position 0 tests only the beginning of the title; what follows "Printed: "
    // changes from run to run.
    EXPECT_EQ(Window->GrdMain->PrintOptions().PageTitle().rfind(
                  "LOGISTICS DETAIL DISPLAY    Source: 127.0.0.1      Jul 01, 2018  to  Jul 31, "
                  "2018           Printed: ",
                  0),
              0u);
    EXPECT_EQ(Window->GrdMain->PrintOptions().ToRow(), 4u);
    const std::string pdf = ReadFile(Platform.PdfFile);
    ASSERT_EQ(pdf.rfind("%PDF", 0), 0u);
    // A landscape page: the media box is wider than high.
    const std::size_t box = pdf.find("/MediaBox");
    ASSERT_NE(box, std::string::npos);
    double x0, y0, x1, y1;
    // Sets the four numbers only if the box is written in this form; otherwise the assertion ends
    // the test before they are used.
    ASSERT_EQ(std::sscanf(pdf.c_str() + box, "/MediaBox [%lf %lf %lf %lf", &x0, &y0, &x1, &y1), 4);
    EXPECT_GT(x1 - x0, y1 - y0);

    // No data, no print.
    AnswerOrders({});
    // The empty answer replaces the orders on display, which leaves the print button without data.
    Display();
    TDialogAnswers::Reset();
    QTest::mouseClick(Window->btnPrint, Qt::LeftButton);
    EXPECT_EQ(Texts(), std::vector<QString>{"Please DISPLAY the data to print. | No Data"});
}

TEST_F(DetailDisplay, CancelEndsAStalledCallAndTheBrokerWorksAfter) {
    PickRange(2018, 7, 1, 2018, 7, 31);
    Sim->SetFault("KWYHL LIST", sim::SimFault{sim::SimFault::Kind::NeverAnswer, 1, "", 0});
    QString progressSeen;
    bool disabledWhileRunning = false;
    QElapsedTimer sinceCancel;
    // Fires while Display below is waiting for the answer that does not come. What it sees is kept
    // in locals and checked after the call has ended.
    QTimer::singleShot(400, Window.get(), [&] {
        progressSeen = Window->lblProgress->text();
        disabledWhileRunning = !Window->btnDisplay->isEnabled() &&
                               Window->btnCancelCall->isVisible() && Window->CallRunning();
        // A second Display while the first runs does nothing.
        Window->btnDisplayClick();
        // Started just before Cancel is pressed and read as soon as Display returns, so it
        // measures only how long the cancel takes.
        sinceCancel.start();
        QTest::mouseClick(Window->btnCancelCall, Qt::LeftButton);
    });
    Display();
    const qint64 cancelMs = sinceCancel.elapsed();
    EXPECT_TRUE(disabledWhileRunning);
    EXPECT_FALSE(progressSeen.isEmpty());
    EXPECT_LT(cancelMs, 1000);
    EXPECT_FALSE(Window->CallRunning());
    EXPECT_EQ(Window->btnDisplay->text(), QStringLiteral("&Display"));
    EXPECT_EQ(Window->lblDisRecFound->text(), QStringLiteral("0"));
    EXPECT_TRUE(Texts().empty());
    // The second Display, tried during the call, sent nothing.
    EXPECT_EQ(Sim->Requests("KWYHL LIST").size(), 1u);

    // The next Display connects and signs on again and gets its answer.
    Display();
    EXPECT_EQ(Window->lblDisRecFound->text(), QStringLiteral("3"));
    EXPECT_EQ(Cell(20, 1), "21");
    EXPECT_TRUE(Texts().empty()) << (Texts().empty() ? "" : Texts()[0].toStdString());
}

TEST_F(DetailDisplay, BrokerErrorsAreShownAndTheWindowStaysUsable) {
    PickRange(2018, 7, 1, 2018, 7, 31);
    Sim->SetFault("KWYHL LIST", sim::SimFault{sim::SimFault::Kind::MError, 1, "<UNDEF>LIST", 0});
    Display();
    ASSERT_EQ(Texts().size(), 1u);
    // Only the beginning is fixed; the rest comes from the error itself.
    EXPECT_TRUE(Texts()[0].startsWith(QStringLiteral("Broker Error: ")))
        << Texts()[0].toStdString();
    TDialogAnswers::Reset();
    Display();
    // The fault struck one call only, so the same window now gets its three orders.
    EXPECT_EQ(Window->lblDisRecFound->text(), QStringLiteral("3"));

    // The grid still holds the three orders, so the refusals below come from the lost connection
    // and not from missing data. Display, Excel and Print each give their own message, and only
    // the one for Excel ends in a full stop.
    Broker->SetConnected(false);
    TDialogAnswers::Reset();
    Display();
    QTest::mouseClick(Window->btnExcel, Qt::LeftButton);
    QTest::mouseClick(Window->btnPrint, Qt::LeftButton);
    EXPECT_EQ(Texts(), (std::vector<QString>{"Please Sign On first | Not Logged On",
                                             "Please Sign On first. | Not Logged On",
                                             "Please Sign On first | Not Logged On"}));
}

// The window with the demo orders of a month: the orders, an order's items, a sorted column,
// and the progress of a reply that comes in slowly.
TEST_F(DetailDisplay, ScreenshotsOfOrdersItemsSortingAndProgress) {
    {
        sim::OrderStore store(Sim->Database());
        // One transaction around the seeding, so that the many orders are not committed one by
        // one.
        Sim->Database().Execute("BEGIN");
        sim::SeedDemoOrders(store, sim::DemoOrderOptions{});
        Sim->Database().Execute("COMMIT");
    }
    // The text is put into the box directly, in the form its list would give, and leaving the box
    // then takes it over.
    Window->cbxCustomData[0]->setEditText(QStringLiteral("REQUESTOR - REQ"));
    Window->cbxCustomDataExit(0);
    auto shoot = [&](const char* name) {
        // Pending paint and layout events are handled first, or the picture could show an earlier
        // state.
        QApplication::processEvents();
        const QImage picture = Window->grab().toImage();
        EXPECT_TRUE(test::SaveScreenshot(picture, QString::fromLatin1(name))) << name;
        EXPECT_TRUE(test::HasContent(picture)) << name;
    };
    PickRange(2018, 7, 1, 2018, 8, 15);
    Display();
    // Ensures that the search for an order below and the sorted picture have enough rows to work
    // on.
    ASSERT_GT(Window->GrdMain->RowCount(), 20);
    shoot("display_orders");

    // An order with a few items.
    for (int r = 1; r < Window->GrdMain->RowCount(); ++r) {
        const std::string count = Cell(10, r);
        // Column 10 holds the number of items. An empty cell is passed over first, because
        // std::stoi throws on empty text.
        if (!count.empty() && std::stoi(count) >= 3 && std::stoi(count) <= 8) {
            SelectRow(r);
            break;
        }
    }
    // Fails when the loop found no order with 3 to 8 items, since the item grid would then still
    // be empty.
    ASSERT_FALSE(Window->grdItem->Cells(0, 1).empty());
    shoot("display_items");

    Window->GrdMain->SortColumn(11);
    // The first two rows stand for the sorted column, which holds the names; equal names may
    // follow one another.
    EXPECT_LE(Cell(11, 1), Cell(11, 2));
    Window->GrdMain->SetTopRow(1);
    shoot("display_sorted");

    // A reply that trickles in: the window paints what has arrived and offers Cancel.
    Sim->RegisterProcedure(
        "KWYHL LIST",
        [](sim::SimConnection&, const sim::SimRequest&) {
            // Shared because the data source goes on being called after this handler has returned.
            // Each request starts a count of its own.
            auto sent = std::make_shared<int>(0);
            sim::SimReply reply;
            reply.DataSource = [sent](std::string& block) {
                // Each block holds 2000 lines, so 300000 lines take 150 blocks and, at 40 ms each,
                // at least 6 seconds. The timer below, at 1.5 seconds, therefore falls in the
                // middle of the reply.
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                for (int i = 0; i < 2000; ++i, ++*sent) {
                    block += "01-JUL-2018^" + std::to_string(*sent) + ".00^SMITH,JANE^2237^1.00^" +
                             std::to_string(*sent) + "\r\n";
                }
                // True while more blocks are to come; the block that reaches 300000 is the last.
                return *sent < 300000;
            };
            return reply;
        },
        sim::SimAccess::SignedOn);
    QString progress;
    // The text is read before Cancel is pressed, while the call is still running. The cancel also
    // lets Display return without waiting for the rest of the reply.
    QTimer::singleShot(1500, Window.get(), [&] {
        progress = Window->lblProgress->text();
        shoot("display_progress");
        QTest::mouseClick(Window->btnCancelCall, Qt::LeftButton);
    });
    Display();
    EXPECT_TRUE(progress.startsWith(QStringLiteral("Received "))) << progress.toStdString();
}

}  // namespace
}  // namespace kestrine

// The detail display on real windows against the simulated server over TCP, with the dialog
// answers and file choices given before the window asks.
#include "app/detail_display.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/display_platform.h"
#include "broker/carrowin.h"
#include "broker/widgets/dialog_answers.h"
#include "dataaccess/widgets/tarq_combo_box.h"
#include "orders/display_settings.h"
#include "platform/registry_store.h"
#include "signon/sign_on.h"
#include "signon/signon_windows.h"
#include "signon/widgets/qt_user_interface.h"
#include "sim/demo_data.h"
#include "sim/demo_orders.h"
#include "sim/order_store.h"
#include "sim/sim_database.h"
#include "tests/app/display_fixture.h"
#include "tests/support/process_state_scope.h"
#include "tests/support/screenshot.h"
#include "tests/support/sim_orders.h"
#include "tests/support/sim_running.h"
#include "tests/support/temp_settings.h"
#include "tests/support/workbook_reader.h"

namespace kestrine {
namespace {

using Lines = std::vector<std::string>;

// File and print choices given ahead; what the window asked is kept.
class TScriptedPlatform : public TDisplayPlatform {
  public:
    std::optional<QString> ChooseFolder(QWidget*, const QString& start,
                                        TExportKind& kind) override {
        FolderStarts.push_back(start);
        OfferedKinds.push_back(kind);
        if (ChosenKind) {
            kind = *ChosenKind;
        }
        if (Folders.empty()) {
            return std::nullopt;
        }
        std::optional<QString> answer = Folders.front();
        Folders.pop_front();
        return answer;
    }
    bool ConfirmPrint(QWidget*, QPrinter& printer) override {
        PrintOrientations.push_back(printer.pageLayout().orientation());
        if (PdfFile.isEmpty()) {
            return false;
        }
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(PdfFile);
        return true;
    }
    bool OpenDocument(const QString& path) override {
        Opened.push_back(path);
        return Opens;
    }

    std::deque<std::optional<QString>> Folders;
    std::vector<QString> FolderStarts;
    std::vector<TExportKind> OfferedKinds;
    std::optional<TExportKind> ChosenKind;  // nothing: the kind offered
    QString PdfFile;                        // empty: the print dialog is cancelled
    std::vector<QPageLayout::Orientation> PrintOrientations;
    std::vector<QString> Opened;
    bool Opens = true;  // false: the desktop has no program for the file
};

using test::SampleOrder;

TDateSerial SerialOf(const QDate& date) {
    return EncodeDate(date.year(), date.month(), date.day());
}

class DetailDisplay : public ::testing::Test, protected test::TSignedOnDisplay {
  protected:
    DetailDisplay() : TSignedOnDisplay(SeedOrders) {
        StartLocale = Window->DateLocale();
        TDateLocale english = TDateLocale::English();
        Window->SetDateLocale(english);
        TDisplayPlatform::SetCurrent(&Platform);
        ShowWindow();
    }
    ~DetailDisplay() override {
        TDisplayPlatform::SetCurrent(nullptr);
        EXPECT_EQ(TDialogAnswers::UnusedAnswers(), 0);
    }

    static void SeedOrders(test::RunningSim& sim) {
        sim::OrderStore store(sim->Database());
        store.Clear();
        store.PutCustomField({"REQ", "REQUESTOR"});
        store.PutCustomField({"FUND", "FUND"});
        sim::OrderStore::Writer w = store.NewWriter();
        w.PutOrder(SampleOrder(21, 20180701, "Zeta, \"Z\" Supply", 2));
        w.PutOrder(SampleOrder(22, 20180715, "Müller GmbH", 0));
        w.PutOrder(SampleOrder(23, 20180730, "Acme", 81));
        w.PutOrder(SampleOrder(24, 20180801, "Outside", 1));
        for (int line = 1; line <= 81; ++line) {
            sim::SimOrderItem item;
            item.OrderIEN = 23;
            item.LineNumber = line;
            w.PutItem(item);
            if (line <= 2) {
                item.OrderIEN = 21;
                item.ItemNumber = "I" + std::to_string(line);
                item.Description = "GLOVE, EXAM";
                w.PutItem(item);
            }
        }
        w.PutCustomValue(21, "REQ", "SMITH,JANE");
    }

    // The user picks a day in a calendar.
    static void Pick(QDateEdit* picker, int y, int m, int d) { picker->setDate(QDate(y, m, d)); }
    void PickRange(int y1, int m1, int d1, int y2, int m2, int d2) {
        Pick(Window->dtpkrBegDate, y1, m1, d1);
        Pick(Window->dtpkrEndDate, y2, m2, d2);
    }
    void Display() { QTest::mouseClick(Window->btnDisplay, Qt::LeftButton); }
    std::string Cell(int c, int r) const { return Window->GrdMain->Cells(c, r); }
    std::vector<QString> Texts() const {
        std::vector<QString> texts;
        for (const TShownMessage& m : TDialogAnswers::ShownMessages()) {
            texts.push_back(m.Text + QStringLiteral(" | ") + m.Caption);
        }
        return texts;
    }
    // The order lines the server answers with, in place of the data file's.
    void AnswerOrders(Lines lines) {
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
    // The window in front, so that keys reach the control with the focus.
    void Activate() {
        Window->activateWindow();
        QApplication::processEvents();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    }
    // A key as the user presses it: to an open menu or list, else to what has the focus.
    static void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* popup = QApplication::activePopupWidget();
        QWidget* focus = QApplication::focusWidget();
        QWidget* target = popup && !(focus && popup->isAncestorOf(focus)) ? popup : focus;
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key, modifiers);
    }

    QTemporaryDir Work;
    TScriptedPlatform Platform;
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

// The ending calendar, opened by its button, its menu key or its own keys before an ending date
// is picked, starts at the beginning date; after a pick it keeps the picked one.
TEST_F(DetailDisplay, TheEndingCalendarOpensAtTheBeginningDate) {
    Activate();
    Pick(Window->dtpkrBegDate, 2019, 12, 20);
    QCalendarWidget* calendar = Window->dtpkrEndDate->calendarWidget();
    const std::function<void()> opens[] = {
        [&] { QTest::mouseClick(Window->btnEnding, Qt::LeftButton); },
        [&] { Press(Qt::Key_E, Qt::ControlModifier); },
        [&] {
            Window->dtpkrEndDate->setFocus();
            Press(Qt::Key_Down);
        },
    };
    for (const auto& open : opens) {
        SCOPED_TRACE(&open - opens);
        Activate();
        open();
        ASSERT_TRUE(calendar->isVisible());
        EXPECT_EQ(calendar->selectedDate(), QDate(2019, 12, 20));
        Press(Qt::Key_Escape);
        ASSERT_FALSE(calendar->isVisible());
    }
    Pick(Window->dtpkrEndDate, 2020, 1, 10);
    Activate();
    Press(Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(calendar->selectedDate(), QDate(2020, 1, 10));
    Press(Qt::Key_Escape);
}

// Enter on the day the calendar opens on, or a click on it, picks it as any other day.
TEST_F(DetailDisplay, TheDayACalendarShowsCanBePicked) {
    Activate();
    const std::string today = InternalDateText(SerialOf(QDate::currentDate()));
    QTest::mouseClick(Window->btnGetStarted, Qt::LeftButton);
    ASSERT_TRUE(Window->dtpkrBegDate->calendarWidget()->isVisible());
    Press(Qt::Key_Return);
    EXPECT_FALSE(Window->dtpkrBegDate->calendarWidget()->isVisible());
    EXPECT_EQ(Window->BegDateInternal(), today);
    EXPECT_FALSE(Window->edtBegDate->text().isEmpty());

    // The ending calendar opens on the beginning date; a click on its highlighted day.
    QTest::mouseClick(Window->btnEnding, Qt::LeftButton);
    QCalendarWidget* calendar = Window->dtpkrEndDate->calendarWidget();
    ASSERT_TRUE(calendar->isVisible());
    auto* days = calendar->findChild<QAbstractItemView*>();
    ASSERT_NE(days, nullptr);
    QTest::mouseClick(days->viewport(), Qt::LeftButton, {},
                      days->visualRect(days->currentIndex()).center());
    EXPECT_FALSE(calendar->isVisible());
    EXPECT_EQ(Window->EndDateInternal(), today);
    Display();
    EXPECT_TRUE(Texts().empty()) << Texts()[0].toStdString();
}

// Picked by keyboard, then the ending calendar by its key: the hidden beginning picker keeps its
// date whatever keys reach it, and every command's key works from every control.
TEST_F(DetailDisplay, KeysReachTheirCommandsFromEveryControl) {
    Activate();
    const QDate tomorrow = QDate::currentDate().addDays(1);
    Press(Qt::Key_B, Qt::ControlModifier);
    ASSERT_TRUE(Window->dtpkrBegDate->calendarWidget()->isVisible());
    Press(Qt::Key_Right);
    Press(Qt::Key_Return);
    ASSERT_FALSE(Window->dtpkrBegDate->calendarWidget()->isVisible());
    const std::string picked = InternalDateText(SerialOf(tomorrow));
    EXPECT_EQ(Window->BegDateInternal(), picked);
    for (Qt::Key key : {Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Up, Qt::Key_End, Qt::Key_5}) {
        Window->dtpkrBegDate->setFocus();
        Press(key);
    }
    EXPECT_EQ(Window->dtpkrBegDate->date(), tomorrow);
    EXPECT_EQ(Window->BegDateInternal(), picked);
    // The arrow the edit box's hint names opens the calendar again.
    Press(Qt::Key_Down);
    EXPECT_TRUE(Window->dtpkrBegDate->calendarWidget()->isVisible());
    Press(Qt::Key_Escape);
    Activate();
    Window->dtpkrBegDate->setFocus();
    Press(Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(Window->dtpkrEndDate->calendarWidget()->isVisible());
    Press(Qt::Key_Escape);

    QDialog about;
    Window->SetAboutBox(&about);
    const struct {
        const char* Name;
        Qt::Key Key;
        std::function<bool()> Done;
    } commands[] = {
        {"Display", Qt::Key_D,
         [&] {
             return Texts() == std::vector<QString>{"Please select a date range. | No Date Range"};
         }},
        {"Excel", Qt::Key_X,
         [&] {
             return Texts() ==
                    std::vector<QString>{"Please DISPLAY the data to send to Excel. | No Data"};
         }},
        {"About", Qt::Key_A, [&] { return TDialogAnswers::ShownWindows().size() == 1; }},
        {"the File menu", Qt::Key_F,
         [&] {
             const bool open = Window->mnuFile->isVisible();
             Press(Qt::Key_Escape);
             Press(Qt::Key_Escape);
             return open && !Window->mnuFile->isVisible();
         }},
        {"Close", Qt::Key_C, [&] { return !Window->isVisible(); }},
    };
    QWidget* controls[] = {Window->dtpkrEndDate, Window->cbxCustomData[0], Window->GrdMain,
                           Window->grdItem};
    for (QWidget* control : controls) {
        for (const auto& command : commands) {
            SCOPED_TRACE(control->objectName().toStdString() + ": " + command.Name);
            Window->show();
            Activate();
            control->setFocus();
            ASSERT_TRUE(control->hasFocus());
            TDialogAnswers::Reset();
            if (command.Key == Qt::Key_A) {
                TDialogAnswers::QueueModalStep([](QDialog& d) { d.accept(); });
            }
            Press(command.Key, Qt::ControlModifier);
            EXPECT_TRUE(command.Done());
        }
    }
}

// Each control's hint while the mouse is over it, each menu item's while it is highlighted.
TEST_F(DetailDisplay, HintsShowInTheStatusBar) {
    Activate();
    const struct {
        QWidget* Control;
        const char* Hint;
    } controls[] = {
        {Window->btnGetStarted, "Press to Select a Beginning Date"},
        {Window->dtpkrBegDate, "Press to display Begining Date Calendar"},
        {Window->edtEndDate, "Press the DOWN ARROW and select the Ending Date"},
        {Window->cbxCustomData[2], "Press to select custom data"},
        {Window->btnDisplay, "Press to retrieve records"},
        {Window->btnClose, "Close Detail Screen"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.Hint);
        QTest::mouseMove(c.Control);
        EXPECT_EQ(Window->stsbrMain->currentMessage(), QString::fromUtf8(c.Hint));
    }
    QTest::mouseMove(Window->GrdMain);  // no hint of its own
    EXPECT_EQ(Window->stsbrMain->currentMessage(), QString());

    Window->mnuMain->setActiveAction(Window->mnuFile->menuAction());
    ASSERT_TRUE(Window->mnuFile->isVisible());
    const struct {
        QAction* Item;
        const char* Hint;
    } items[] = {
        {Window->mnuItemEndDate, "Select Ending Date"},
        {Window->mnuItemExcel, "Convert data to Excel"},
        {Window->mnuItemExit, "Exit the application"},
    };
    for (const auto& i : items) {
        SCOPED_TRACE(i.Hint);
        QTest::mouseMove(Window->mnuFile, Window->mnuFile->actionGeometry(i.Item).center());
        EXPECT_EQ(Window->stsbrMain->currentMessage(), QString::fromUtf8(i.Hint));
    }
    Window->mnuFile->hide();
    EXPECT_EQ(Window->stsbrMain->currentMessage(), QString());
}

// Larger than laid out, the grids take the room, the item grid its share of the height, and
// the controls below them stay below them; smaller than laid out it cannot be made.
TEST_F(DetailDisplay, TheGridsTakeTheRoomOfALargerWindow) {
    const QSize laidOut = Window->size();
    auto geometry = [&](QWidget* w) { return w->geometry(); };
    const QRect main = geometry(Window->GrdMain);
    const QRect item = geometry(Window->grdItem);
    const QRect close = geometry(Window->btnClose);
    const QRect start = geometry(Window->btnGetStarted);
    ASSERT_EQ(main, QRect(8, 88, 880, 236));

    Window->resize(laidOut + QSize(400, 346));
    QApplication::processEvents();
    EXPECT_EQ(geometry(Window->GrdMain), QRect(8, 88, 1280, 236 + 236));
    EXPECT_EQ(geometry(Window->grdItem), QRect(8, 363 + 236, 1279, 110 + 110));
    EXPECT_EQ(geometry(Window->btnClose), close.translated(400, 346));
    EXPECT_EQ(geometry(Window->btnGetStarted), start);
    EXPECT_GT(Window->lblRecFound->y(), geometry(Window->GrdMain).bottom());
    EXPECT_LT(Window->lblRecFound->geometry().bottom(), geometry(Window->grdItem).top());

    Window->resize(400, 300);
    QApplication::processEvents();
    EXPECT_EQ(Window->size(), laidOut);
    EXPECT_EQ(geometry(Window->GrdMain), main);
    EXPECT_EQ(geometry(Window->grdItem), item);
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

// A box opens on the server's choices after "None -" with none of them chosen; closing the
// list without a choice leaves the box as it was.
TEST_F(DetailDisplay, CustomDataBoxes) {
    Activate();
    TTarqComboBoxLookUp* box = Window->cbxCustomData[1];
    QAbstractItemView* list = box->view();
    auto drop = [&] {
        box->setFocus();
        box->showPopup();
        ASSERT_TRUE(list->isVisible());
    };
    auto choose = [&](int index) {
        const QRect item = list->visualRect(list->model()->index(index, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
        EXPECT_FALSE(list->isVisible());
    };
    auto leave = [&] {
        Activate();  // back from the list
        Window->btnDisplay->setFocus();
    };
    auto shown = [&] {
        return std::make_pair(box->currentText().toStdString(),
                              Window->CustomHeadings()[1] + "|" + Window->CustomValues()[1]);
    };
    using Shown = std::pair<std::string, std::string>;

    drop();
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemText(0), QStringLiteral("None -"));
    EXPECT_EQ(box->itemText(1), QStringLiteral("REQUESTOR - REQ"));
    EXPECT_EQ(box->currentIndex(), -1);
    EXPECT_EQ(box->currentText(), QStringLiteral("?"));
    Press(Qt::Key_Escape);
    EXPECT_FALSE(list->isVisible());
    leave();
    EXPECT_EQ(shown(), Shown("None -", "None -|"));

    drop();
    choose(1);
    leave();
    EXPECT_EQ(shown(), Shown("REQUESTOR - REQ", "REQUESTOR |REQ"));
    EXPECT_EQ(box->lineEdit()->cursorPosition(), 0);  // its start shows, not "EQUESTOR - REQ"
    drop();
    Press(Qt::Key_Escape);
    leave();
    EXPECT_EQ(shown(), Shown("REQUESTOR - REQ", "REQUESTOR |REQ"));
    // Closed by a click beside the list: no choice either.
    drop();
    box->hidePopup();
    leave();
    EXPECT_EQ(shown(), Shown("REQUESTOR - REQ", "REQUESTOR |REQ"));

    PickRange(2018, 7, 1, 2018, 7, 31);
    Display();
    EXPECT_EQ(Cell(18, 0), "REQUESTOR ");
    EXPECT_EQ(Cell(18, 1), "SMITH,JANE");
    const auto requests = Sim->Requests("KWYHL LIST");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Params[3].Value, "REQ");
    EXPECT_EQ(requests[0].Params[2].Value, "");

    // Back to no custom data.
    drop();
    choose(0);
    leave();
    EXPECT_EQ(shown(), Shown("None -", "None -|"));

    // One choice only: selected at once.
    sim::OrderStore store(Sim->Database());
    store.Clear();
    store.PutCustomField({"FUND", "FUND"});
    drop();
    EXPECT_EQ(box->currentText(), QStringLiteral("FUND - FUND"));
    Press(Qt::Key_Return);
    leave();
    EXPECT_EQ(shown(), Shown("FUND - FUND", "FUND |FUND"));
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

// A click on a heading sorts the grid and leaves the selected order's items as they are: an
// order without items gives its "No Data Found" once, not at every sort.
TEST_F(DetailDisplay, AHeadingClickSortsWithoutAnItemQuery) {
    PickRange(2018, 7, 1, 2018, 7, 31);
    Display();
    SelectRow(2);
    ASSERT_EQ(Window->SelectedOrderIEN(), "22");
    ASSERT_EQ(Texts(), std::vector<QString>{"No Data Found | Information"});
    TDialogAnswers::Reset();
    Sim->ClearRequests();
    for (int column : {kIenColumn, 11, kIenColumn}) {
        const QRect heading = Window->GrdMain->CellRect(column, 0);
        QTest::mouseClick(Window->GrdMain->viewport(), Qt::LeftButton, {}, heading.center());
    }
    EXPECT_TRUE(Texts().empty());
    EXPECT_TRUE(Sim->Requests("KWYHL ITEM DET").empty());
    EXPECT_EQ(Cell(kIenColumn, 1), "23");  // sorted, descending at the second click
    EXPECT_EQ(Cell(kIenColumn, Window->GrdMain->Row()), "22");
    EXPECT_EQ(Window->grdItem->Cells(0, 1), "No Data");
}

// Read as binary, so that line ends and UTF-8 bytes come back as they were written. A file that
// cannot be opened gives an empty string.
std::string ReadFile(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Rows as Python's csv module reads the file, one line per row with cells joined by " | ".
std::string ReadWithPython(const QString& path) {
    const std::string command =
        "python3 -c \"import csv,sys\nwith open(sys.argv[1], newline='', "
        "encoding='utf-8-sig') as f:\n for r in csv.reader(f): print(' | "
        "'.join(r))\" '" +
        path.toStdString() + "'";
    FILE* p = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) {
        out.append(buffer, n);
    }
    ::pclose(p);
    return out;
}

TEST_F(DetailDisplay, ExportRoundTripsAndTheFileGoesOnEachTrigger) {
    TDialogAnswers::Reset();
    QTest::mouseClick(Window->btnExcel, Qt::LeftButton);
    EXPECT_EQ(Texts(), std::vector<QString>{"Please DISPLAY the data to send to Excel. | No Data"});
    PickRange(2018, 7, 1, 2018, 7, 31);
    Display();

    const QString folder = QDir(Work.path()).filePath("exports");
    QDir().mkpath(folder);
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
    EXPECT_EQ(Platform.FolderStarts.back(),
              QDir::homePath() + QStringLiteral("/LogisticsDetailDisplay"));
    EXPECT_EQ(Window->lblDir->text(), folder);

    std::string expected;
    for (int r = 0; r < Window->GrdMain->RowCount(); ++r) {
        for (int c = 0; c < 21; ++c) {
            expected += (c ? " | " : "") + Cell(c, r);
        }
        expected += "\n";
    }
    EXPECT_EQ(ReadWithPython(file), expected);
    // For a spreadsheet that reads "Müller" right only after the UTF-8 mark.
    EXPECT_EQ(ReadFile(file).rfind("\xEF\xBB\xBFSTN,Date,", 0), 0u);
    EXPECT_NE(ReadFile(file).find("\"Zeta, \"\"Z\"\" Supply\""), std::string::npos);
    // The setting turns the mark off.
    registry_store::WriteValue(RegistryRoot::CurrentUser, kDisplaySettingsKey, kByteOrderMarkValue,
                               "0");
    exportOnce();
    EXPECT_EQ(ReadFile(file).rfind("STN,Date,", 0), 0u);
    EXPECT_EQ(ReadWithPython(file), expected);

    // Each trigger removes the file: leaving the button, Close, the menu's Close, the window.
    const std::vector<std::pair<const char*, std::function<void()>>> triggers = {
        {"leaving the Excel button", [&] { Window->btnExcelExit(); }},
        {"Close", [&] { QTest::mouseClick(Window->btnClose, Qt::LeftButton); }},
        {"the menu's Close", [&] { Window->mnuItemExit->trigger(); }},
        {"the window closing", [&] { Window->close(); }},
    };
    for (const auto& [name, trigger] : triggers) {
        SCOPED_TRACE(name);
        Window->show();
        exportOnce();
        ASSERT_TRUE(QFile::exists(file));
        trigger();
        EXPECT_FALSE(QFile::exists(file));
    }

    // A cancelled folder dialog: the earlier file is gone and nothing is written.
    Window->show();
    exportOnce();
    TDialogAnswers::Reset();
    QTest::mouseClick(Window->btnExcel, Qt::LeftButton);
    EXPECT_EQ(Texts().back(),
              QStringLiteral("Please Select a Directory for Temporary CSV File. | No Directory"));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(Window->lblDir->text(), QString());
}

// The folder dialog's file type chooses a workbook, which is remembered for the next export
// and the next window; the workbook holds the grid's rows with their types.
TEST_F(DetailDisplay, AWorkbookExportIsChosenInTheDialogAndRemembered) {
    PickRange(2018, 7, 1, 2018, 7, 31);
    Display();
    const QString folder = QDir(Work.path()).filePath("exports");
    QDir().mkpath(folder);
    const QString csv = QDir(folder).filePath(QStringLiteral("Jul 01, 2018_Jul 31, 2018.csv"));
    const QString xlsx = QDir(folder).filePath(QStringLiteral("Jul 01, 2018_Jul 31, 2018.xlsx"));
    Platform.Folders.push_back(folder);
    Platform.ChosenKind = TExportKind::Workbook;
    QTest::mouseClick(Window->btnExcel, Qt::LeftButton);
    ASSERT_EQ(Platform.Opened, std::vector<QString>{xlsx});
    EXPECT_EQ(Platform.OfferedKinds, std::vector<TExportKind>{TExportKind::Csv});
    EXPECT_FALSE(QFile::exists(csv));

    const test::TReadWorkbook book = test::ReadWorkbook(xlsx.toStdString());
    ASSERT_TRUE(book.Opened) << book.Error;
    EXPECT_EQ(book.Rows, Window->GrdMain->RowCount());
    EXPECT_EQ(book.At(0, 11).Value, "Vendor");
    for (int r = 1; r < book.Rows; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(book.At(r, 1).Type, "datetime");
        const TDateSerial date = TextToDate(Cell(1, r), Window->DateLocale());
        const TCalendarDay day = DecodeDate(date);
        EXPECT_EQ(book.At(r, 1).Value,
                  QDate(day.Year, day.Month, day.Day).toString(Qt::ISODate).toStdString());
        EXPECT_EQ(book.At(r, 11).Value, Cell(11, r));
        EXPECT_EQ(book.At(r, 11).Type, "str");
    }
    // Leaving the button removes the workbook as it removes a CSV.
    Window->btnExcelExit();
    EXPECT_FALSE(QFile::exists(xlsx));

    // The next export offers the workbook first, and the store keeps it for the next window.
    Platform.ChosenKind.reset();
    Platform.Folders.push_back(folder);
    QTest::mouseClick(Window->btnExcel, Qt::LeftButton);
    EXPECT_EQ(Platform.OfferedKinds.back(), TExportKind::Workbook);
    EXPECT_TRUE(QFile::exists(xlsx));
    EXPECT_EQ(StoredExportKind(), TExportKind::Workbook);
}

TEST_F(DetailDisplay, AnExportNoProgramOpensIsNamedToTheUser) {
    PickRange(2018, 7, 1, 2018, 7, 31);
    Display();
    const QString folder = QDir(Work.path()).filePath("exports");
    QDir().mkpath(folder);
    struct TCase {
        TExportKind Kind;
        const char* File;
        const char* Caption;
        const char* Names;
    };
    const TCase cases[] = {
        {TExportKind::Csv, "Jul 01, 2018_Jul 31, 2018.csv", "No Program for CSV Files", "CSV file"},
        {TExportKind::Workbook, "Jul 01, 2018_Jul 31, 2018.xlsx", "No Program for Excel Workbooks",
         "Excel workbook"},
    };
    for (const TCase& c : cases) {
        const QString file = QDir(folder).filePath(QString::fromUtf8(c.File));
        Platform.ChosenKind = c.Kind;
        for (const bool opens : {true, false}) {
            SCOPED_TRACE(std::string(c.File) + (opens ? " opens" : " does not open"));
            TDialogAnswers::Reset();
            Platform.Opens = opens;
            Platform.Folders.push_back(folder);
            QTest::mouseClick(Window->btnExcel, Qt::LeftButton);
            const auto& shown = TDialogAnswers::ShownMessages();
            ASSERT_EQ(shown.size(), opens ? 1u : 2u);
            EXPECT_EQ(shown[0].Caption, QStringLiteral("Security Reminder"));
            EXPECT_TRUE(QFile::exists(file));
            if (!opens) {
                EXPECT_EQ(shown[1].Caption, QString::fromUtf8(c.Caption));
                EXPECT_EQ(shown[1].Icon, QMessageBox::Warning);
                EXPECT_TRUE(shown[1].Text.contains(QString::fromUtf8(c.Names)))
                    << shown[1].Text.toStdString();
                EXPECT_TRUE(
                    shown[1].Text.contains(QStringLiteral("\n") + file + QStringLiteral("\n")))
                    << shown[1].Text.toStdString();
            }
        }
    }
}

TEST_F(DetailDisplay, TheFolderDialogMakesAFolderTheUserNames) {
    TDisplayPlatform desktop;
    const QString base = Work.path();
    const QString wanted = QDir(base).filePath(QStringLiteral("new/deeper"));
    TDialogAnswers::QueueModalStep([&](QDialog& d) {
        auto& dialog = dynamic_cast<QFileDialog&>(d);
        dialog.setDirectory(base);
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->setText(QStringLiteral("new/deeper"));
        static_cast<QDialog&>(dialog).accept();  // No: the dialog stays open
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(QDir(wanted).exists());
        static_cast<QDialog&>(dialog).accept();  // Yes: made, and chosen
    });
    TDialogAnswers::QueueMessageAnswer(QMessageBox::No);
    TDialogAnswers::QueueMessageAnswer(QMessageBox::Yes);
    TExportKind kind = TExportKind::Csv;
    const std::optional<QString> chosen = desktop.ChooseFolder(Window.get(), base, kind);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(kind, TExportKind::Csv);
    EXPECT_EQ(QDir(*chosen).absolutePath(), QDir(wanted).absolutePath());
    EXPECT_TRUE(QDir(wanted).exists());
    EXPECT_EQ(TDialogAnswers::ShownMessages().front().Text,
              QStringLiteral("The specified directory does not exist. Create it?"));
}

// The dialog's file type offers the export's kinds, the one given first, and gives back the one
// chosen.
TEST_F(DetailDisplay, TheFolderDialogOffersTheExportKinds) {
    TDisplayPlatform desktop;
    std::vector<QString> offered;
    TDialogAnswers::QueueModalStep([&](QDialog& d) {
        auto* kinds = d.findChild<QComboBox*>(QStringLiteral("exportKindCombo"));
        ASSERT_NE(kinds, nullptr);
        EXPECT_TRUE(kinds->isVisibleTo(&d));
        EXPECT_TRUE(kinds->isEnabled());
        for (int i = 0; i < kinds->count(); ++i) {
            offered.push_back(kinds->itemText(i));
        }
        EXPECT_EQ(kinds->currentIndex(), 1);
        kinds->setCurrentIndex(0);
        d.accept();
    });
    TExportKind kind = TExportKind::Workbook;
    ASSERT_TRUE(desktop.ChooseFolder(Window.get(), Work.path(), kind).has_value());
    EXPECT_EQ(offered, (std::vector<QString>{"CSV file (*.csv)", "Excel workbook (*.xlsx)"}));
    EXPECT_EQ(kind, TExportKind::Csv);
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
    QTimer::singleShot(400, Window.get(), [&] {
        progressSeen = Window->lblProgress->text();
        disabledWhileRunning = !Window->btnDisplay->isEnabled() &&
                               Window->btnCancelCall->isVisible() && Window->CallRunning();
        // A second Display while the first runs does nothing.
        Window->btnDisplayClick();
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
    EXPECT_EQ(Sim->Requests("KWYHL LIST").size(), 1u);

    // The next Display says why it signs on again, does, and gets its answer.
    Display();
    EXPECT_EQ(Window->lblDisRecFound->text(), QStringLiteral("3"));
    EXPECT_EQ(Cell(20, 1), "21");
    EXPECT_EQ(Texts(), std::vector<QString>{"Cancelling the call ended the connection to the "
                                            "server. Sign on again to continue. | Connection "
                                            "Lost"});
}

// The server lets an idle connection go: the next Display says so, signs on again and gets
// its answer, and no error of the old connection shows; once, not at every call after.
TEST_F(DetailDisplay, TheNextDisplayAfterALostConnectionSignsOnAgain) {
    sim::SimOptions options = test::TestSimOptions();
    options.IdleTimeoutMs = 300;
    test::RunningSim dropping(options);
    sim::SeedDemoData(dropping->Users());
    SeedOrders(dropping);
    Broker->SetConnected(false);
    Broker->SetListenerPort(dropping.Port());
    Broker->SetConnected(true);
    PickRange(2018, 7, 1, 2018, 7, 31);
    Display();
    ASSERT_EQ(Window->lblDisRecFound->text(), QStringLiteral("3"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dropping->ActiveConnections() == 0; }, 10000));

    Display();
    EXPECT_EQ(Texts(), std::vector<QString>{"The connection to the server was lost. Sign on "
                                            "again to continue. | Connection Lost"});
    EXPECT_EQ(Window->lblDisRecFound->text(), QStringLiteral("3"));
    TDialogAnswers::Reset();
    Display();
    EXPECT_TRUE(Texts().empty());
    EXPECT_EQ(Window->lblDisRecFound->text(), QStringLiteral("3"));
    EXPECT_EQ(dropping->Requests("YQS AV CODE").size(), 2u);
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
        Sim->Database().Execute("BEGIN");
        sim::SeedDemoOrders(store, sim::DemoOrderOptions{});
        Sim->Database().Execute("COMMIT");
    }
    // Dates as the program shows them in the locale of a fresh machine ("C"), whatever this
    // one's is.
    const std::string keep = std::setlocale(LC_TIME, nullptr);
    std::setlocale(LC_TIME, "C");
    Window->SetDateLocale(UserDateLocale());
    std::setlocale(LC_TIME, keep.c_str());
    Window->cbxCustomData[0]->setEditText(QStringLiteral("REQUESTOR - REQ"));
    Window->cbxCustomDataExit(0);
    auto shoot = [&](const char* name) {
        QApplication::processEvents();
        const QImage picture = Window->grab().toImage();
        EXPECT_TRUE(test::SaveScreenshot(picture, QString::fromLatin1(name))) << name;
        EXPECT_TRUE(test::HasContent(picture)) << name;
    };
    PickRange(2018, 7, 1, 2018, 8, 15);
    Display();
    ASSERT_GT(Window->GrdMain->RowCount(), 20);
    shoot("display_orders");

    // An order with a few items.
    for (int r = 1; r < Window->GrdMain->RowCount(); ++r) {
        const std::string count = Cell(10, r);
        if (!count.empty() && std::stoi(count) >= 3 && std::stoi(count) <= 8) {
            SelectRow(r);
            break;
        }
    }
    ASSERT_FALSE(Window->grdItem->Cells(0, 1).empty());
    shoot("display_items");

    // Sorted by cost, as numbers; then the window enlarged, the grids taking the room.
    Window->GrdMain->SortColumn(4);
    EXPECT_LE(std::stod(Cell(4, 1)), std::stod(Cell(4, 2)));
    Window->GrdMain->SetTopRow(1);
    shoot("display_sorted");
    const QSize laidOut = Window->size();
    Window->resize(1240, 760);
    shoot("display_enlarged");
    Window->resize(laidOut);

    // A reply that trickles in, then stalls: the window paints what has arrived and offers
    // Cancel.
    static constexpr int kLines = 30000;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // The stalled reply ends with the test, however the test ends.
    const std::shared_ptr<void> release(nullptr, [stop](void*) { *stop = true; });
    Sim->RegisterProcedure(
        "KWYHL LIST",
        [stop](sim::SimConnection&, const sim::SimRequest&) {
            auto sent = std::make_shared<int>(0);
            sim::SimReply reply;
            reply.DataSource = [sent, stop](std::string& block) {
                if (*sent == kLines) {
                    while (!*stop) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                for (int i = 0; i < 2000; ++i, ++*sent) {
                    block += "01-JUL-2018^" + std::to_string(*sent) + ".00^SMITH,JANE^2237^1.00^" +
                             std::to_string(*sent) + "\r\n";
                }
                return true;
            };
            return reply;
        },
        sim::SimAccess::SignedOn);
    // The picture once what was sent before the stall has been counted, the same at every run.
    QString progress;
    QString seen;
    int still = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, Window.get(), [&] {
        const QString now = Window->lblProgress->text();
        still = now == seen ? still + 1 : 0;
        seen = now;
        if (!progress.isEmpty() || still < 6 || now.startsWith(QStringLiteral("Received 0 "))) {
            return;
        }
        progress = now;
        shoot("display_progress");
        QTest::mouseClick(Window->btnCancelCall, Qt::LeftButton);
    });
    watch.start(50);
    Display();
    EXPECT_TRUE(progress.startsWith(QStringLiteral("Received "))) << progress.toStdString();
}

}  // namespace
}  // namespace kestrine

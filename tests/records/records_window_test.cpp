// kestrine-records end to end: real controls against the simulator's record store over TCP.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>

#include <map>

#include "broker/carrowin.h"
#include "dataaccess/widgets/tarq_combo_box.h"
#include "dataaccess/widgets/tarq_edit.h"
#include "dataaccess/widgets/tarq_label.h"
#include "tests/records/records_fixture.h"

namespace kestrine {
namespace {

using test::RecordsTest;

// Kept as a QString so that the tests can compare it directly with item texts.
const QString kMore = QString::fromLatin1(TTarqComboBoxLookUp::kMoreItem);

// A page is 20 names. While more remain, the more item follows them as row 20, which makes 21
// rows. Picking that row must fetch the next page and put its first name where the more item
// stood.
TEST_F(RecordsTest, TheListPagesWithTheMoreItemAndKeepsTheChosenPlace) {
    Focus(Window.cbxVendor);
    Window.cbxVendor->CloseList(false);
    ASSERT_EQ(Window.cbxVendor->count(), 21);
    EXPECT_EQ(Window.cbxVendor->itemText(0), QStringLiteral("ACME DENTAL COMPANY"));
    EXPECT_EQ(Window.cbxVendor->itemText(20), kMore);
    EXPECT_EQ(Calls("WZD LISTER"), 1u);
    // Row 20 is the more item. Its row is reused by the next page, so the count goes from 21 to 20
    // + 20 + 1 = 41, and the current index stays at 20, now a real name.
    Pick(20);
    ASSERT_EQ(Window.cbxVendor->count(), 41);
    EXPECT_EQ(Window.cbxVendor->currentIndex(), 20);
    EXPECT_NE(Window.cbxVendor->itemText(20), kMore);
    EXPECT_EQ(Window.cbxVendor->itemText(40), kMore);
    // The names on either side of the page boundary must be in order and differ, so the second
    // page neither repeats the last name of the first nor steps back.
    EXPECT_LT(Window.cbxVendor->itemText(19), Window.cbxVendor->itemText(20));
    EXPECT_EQ(Calls("WZD LISTER"), 2u);
    // The last LISTER request is the one for the second page. It continues from row 19, the last
    // name of the first page; the quotes belong to the parameter's key.
    const auto sent = Sim->Requests("WZD LISTER").back().Params.at(0).Mult;
    EXPECT_NE(std::find(sent.begin(), sent.end(),
                        std::pair<std::string, std::string>{
                            "\"FROM\"", Window.cbxVendor->itemText(19).toStdString()}),
              sent.end());
}

// Enter starts one search on the server. The lower-case beginning "acme dental gr" matches a
// single vendor, so the list holds just that row and the box shows its full name.
TEST_F(RecordsTest, TypingANameAndEnterFindsItAndShowsTheVendor) {
    Focus(Window.cbxVendor);
    QTest::keyClicks(Window.cbxVendor->lineEdit(), "acme dental gr");
    QTest::keyClick(Window.cbxVendor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(Calls("WZD FINDER"), 1u);
    ASSERT_EQ(Window.cbxVendor->count(), 1);
    EXPECT_EQ(Window.cbxVendor->Text(), "ACME DENTAL GROUP");
    // GetX gives the record number of the chosen row. With a comma after it, the same number must
    // come back as the IENS of the filled controls.
    const std::string ien = Window.cbxVendor->GetX();
    ASSERT_FALSE(ien.empty());
    QTest::mouseClick(Window.btnShow, Qt::LeftButton);
    EXPECT_EQ(Window.edtName->text(), QStringLiteral("ACME DENTAL GROUP"));
    EXPECT_EQ(Window.lblName->Caption(), "ACME DENTAL GROUP");
    EXPECT_EQ(Window.edtName->IENS(), ien + ",");
    EXPECT_FALSE(Window.edtStatus->text().isEmpty());
    // A filled combo box needs both the text it shows and the internal value behind it, with a row
    // selected.
    EXPECT_FALSE(Window.cbxCostCenter->Text().empty());
    EXPECT_FALSE(Window.cbxCostCenter->TarqCtrlInternal().empty());
    EXPECT_EQ(Window.cbxCostCenter->currentIndex(), 0);

    // Too many matches: the box says so and is reset.
    Focus(Window.cbxVendor);
    // Selected first, so that the "A" replaces the name left from the first search instead of
    // being added to it.
    Window.cbxVendor->lineEdit()->selectAll();
    QTest::keyClicks(Window.cbxVendor->lineEdit(), "A");
    QTest::keyClick(Window.cbxVendor, Qt::Key_Return);
    EXPECT_EQ(Messages().back(),
              QStringLiteral("Too many matches found.  Please be more specific."));
    Window.cbxVendor->hidePopup();
}

TEST_F(RecordsTest, ANameTheServerDoesNotKnowLeavesAnEmptyList) {
    Focus(Window.cbxVendor);
    QTest::keyClicks(Window.cbxVendor->lineEdit(), "NO SUCH VENDOR");
    // Leaving the box starts the search here, without Enter. Focus handles the queued events
    // before it returns, so the counts can be read at once.
    Focus(Window.edtCity);
    EXPECT_EQ(Calls("WZD FINDER"), 1u);
    EXPECT_EQ(Window.cbxVendor->count(), 0);
    // The only sign to the user is the beep, which TCountingTarqUi counts.
    EXPECT_EQ(TarqUi.Beeps, 1);
}

// Starts each test with one known vendor on show. The request log is emptied last, so the search
// and the reading of the record do not count in a test's own numbers.
class ShownVendor : public RecordsTest {
  protected:
    ShownVendor() {
        Focus(Window.cbxVendor);
        QTest::keyClicks(Window.cbxVendor->lineEdit(), "BOLT MEDICAL SUPPLY");
        QTest::keyClick(Window.cbxVendor, Qt::Key_Return);
        Window.cbxVendor->hidePopup();
        Window.btnShowClick();
        Sim->ClearRequests();
    }
    // Reads a field of the shown record back from the server with a getter of its own, not from
    // the window's controls, so it proves what was filed. The field number is passed as text, such
    // as "1" for the city or "2" for the state. A field missing from the answer gives "(none)".
    std::string Stored(const std::string& field) {
        TTarqGets gets;
        gets.SetCarrowin(&Window.brkrRPC);
        gets.SetFileNumber(kRecordsVendorFile);
        gets.SetIENS(Window.ShownIENS());
        gets.SetFieldNumbers(TTarqStringList{field});
        gets.GetData();
        return gets.GetField(field) ? gets.GetField(field)->TarqDBExternal() : "(none)";
    }
};

TEST_F(ShownVendor, AValidChangeIsShownInItsExternalFormAndFiled) {
    ASSERT_EQ(Window.edtName->text(), QStringLiteral("BOLT MEDICAL SUPPLY"));
    Type(Window.edtState, "ore");
    // Leaving the edit is what validates it: "ore" comes back as OREGON for display and OR as the
    // internal value.
    Focus(Window.edtZip);
    EXPECT_EQ(Calls("WZD VALIDATOR"), 1u);
    EXPECT_EQ(Window.edtState->text(), QStringLiteral("OREGON"));
    EXPECT_EQ(Window.edtState->TarqCtrlInternal(), "OR");
    // A change that passed validation waits in the filer's list until the user files it.
    ASSERT_EQ(Window.TarqFiler1.ChangedControls().size(), 1u);
    Type(Window.edtCity, "ASTORIA");
    // Moves the focus out of the city edit first, so that its text is validated and joins the
    // state in the list before the click.
    Focus(Window.btnFile);
    QTest::mouseClick(Window.btnFile, Qt::LeftButton);
    // Both changes travel in one call.
    EXPECT_EQ(Calls("WZD FILER"), 1u);
    EXPECT_EQ(Window.lblStatus->text(), QStringLiteral("Changes filed."));
    EXPECT_EQ(Stored("2"), "OREGON");
    EXPECT_EQ(Stored("1"), "ASTORIA");
    EXPECT_EQ(Window.edtCity->text(), QStringLiteral("ASTORIA"));
}

TEST_F(ShownVendor, FilingChecksTheFieldStillBeingTypedIn) {
    Type(Window.edtCity, "HOOD RIVER");
    Focus(Window.edtCity);  // the window active again after the typing; still the same field
    ASSERT_TRUE(Window.edtCity->hasFocus());
    Window.btnFileClick();  // as the menu or a shortcut would, the focus left where it is
    // At least one, since the test asks that the text was checked before filing, not how often.
    EXPECT_GE(Calls("WZD VALIDATOR"), 1u);
    EXPECT_EQ(Calls("WZD FILER"), 1u);
    EXPECT_EQ(Stored("1"), "HOOD RIVER");
}

// The server refuses a discount of 75 when the edit is left. The edit must then be as if never
// touched: old text, not modified, and nothing waiting to be filed.
TEST_F(ShownVendor, AnInvalidValueShowsTheServersErrorAndTheOldTextReturns) {
    const QString before = Window.edtDiscount->text();
    Type(Window.edtDiscount, "75");
    Focus(Window.edtEstablished);
    EXPECT_EQ(Calls("WZD VALIDATOR"), 1u);
    ASSERT_FALSE(Shown().empty());
    EXPECT_EQ(Shown().back(), QStringLiteral("Error # 701 Report"));
    EXPECT_EQ(Window.edtDiscount->text(), before);
    EXPECT_FALSE(Window.edtDiscount->Modified());
    EXPECT_TRUE(Window.TarqFiler1.ChangedControls().empty());
    // The refused edit takes the focus back from edtEstablished, so events still queued are
    // handled before the check.
    QApplication::processEvents();
    EXPECT_TRUE(Window.edtDiscount->hasFocus());
}

TEST_F(ShownVendor, AnEditWithoutValidationOnExitIsNeverValidated) {
    // With no options set, leaving the edit neither calls the server nor adds it to the changes to
    // be filed. This holds for typed text and for text set by the program.
    Window.edtCity->SetTarqCtrlOptions({});
    Type(Window.edtCity, "X");
    Focus(Window.edtZip);
    Window.edtCity->SetText("ANOTHER");
    Focus(Window.edtCity);
    Focus(Window.edtZip);
    EXPECT_EQ(Calls("WZD VALIDATOR"), 0u);
    EXPECT_TRUE(Window.TarqFiler1.ChangedControls().empty());
}

TEST_F(ShownVendor, ClearingARequiredValueIsRefusedWithoutAsking) {
    Type(Window.edtName, "");
    // Typing an empty string sends no keys, so Type has only focused the edit and selected its
    // text; clear() does the emptying.
    Window.edtName->clear();
    Focus(Window.edtCity);
    EXPECT_EQ(Messages().back(), QStringLiteral("A value for Name is required"));
    EXPECT_EQ(Window.edtName->text(), QStringLiteral("BOLT MEDICAL SUPPLY"));
    // The required rule is applied in the window itself, without a call to the server.
    EXPECT_EQ(Calls("WZD VALIDATOR"), 0u);
}

TEST_F(ShownVendor, ANewCostCenterIsChosenFromItsListAndFiled) {
    Focus(Window.cbxCostCenter);
    Window.cbxCostCenter->SetText("");
    Window.cbxCostCenter->CloseList(false);
    ASSERT_EQ(Window.cbxCostCenter->count(), 8);
    const int pharmacy = Window.cbxCostCenter->findText("PHARMACY SERVICE");
    ASSERT_GE(pharmacy, 0);
    Window.cbxCostCenter->setCurrentIndex(pharmacy);
    // Qt sends activated only for a user's choice, not for setCurrentIndex, so the test emits it
    // to have the box act on the new row.
    emit Window.cbxCostCenter->activated(pharmacy);
    Window.cbxCostCenter->hidePopup();
    Focus(Window.edtCity);
    // The internal value is the cost center's number, while Stored reads back its external name.
    EXPECT_EQ(Window.cbxCostCenter->TarqCtrlInternal(), "2");
    QTest::mouseClick(Window.btnFile, Qt::LeftButton);
    EXPECT_EQ(Stored("8"), "PHARMACY SERVICE");
}

TEST_F(ShownVendor, FieldHelpShowsOnThePanelWhenEnteringAndInTheHelpWindow) {
    Focus(Window.edtZip);
    EXPECT_EQ(Window.pnlHelp->Caption(),
              "Answer with the 5-digit or ZIP+4 code of the vendor's address.");
    Focus(Window.edtPhone);
    // The panel follows the focus: the text for the zip code has given way to the one for the
    // phone.
    EXPECT_EQ(Window.pnlHelp->Caption(), "Answer with the vendor's order desk telephone number.");
    QTest::mouseClick(Window.btnHelp, Qt::LeftButton);
    EXPECT_EQ(Shown().back(), QStringLiteral("Help Display"));
    EXPECT_EQ(Calls("WZD GET DD HELP"), 0u);  // the help came with the record
}

TEST_F(RecordsTest, ALockedVendorsChangeIsRefusedInTheErrorWindow) {
    // Loads the locked record straight by its number, without a search in the vendor box.
    Window.TarqGets1.SetIENS(std::to_string(sim::kLockedVendor));
    Window.TarqGets1.GetAndFill();
    Type(Window.edtPhone, "(509) 555-0199");
    Focus(Window.edtCity);
    QTest::mouseClick(Window.btnFile, Qt::LeftButton);
    // The lock shows only when the server is asked to file, so the call is made and then refused.
    EXPECT_EQ(Calls("WZD FILER"), 1u);
    EXPECT_EQ(Shown().back(), QStringLiteral("Error # 110 Report"));
    EXPECT_EQ(Window.lblStatus->text(), QStringLiteral("The server did not file the changes."));
}

TEST_F(RecordsTest, ANewVendorIsFiledAndGetsItsNumber) {
    QTest::mouseClick(Window.btnNew, Qt::LeftButton);
    QApplication::processEvents();
    // "+1," stands for an entry that has no number yet; filing replaces it with the real one.
    EXPECT_EQ(Window.edtName->IENS(), "+1,");
    EXPECT_TRUE(Window.edtName->text().isEmpty());
    Type(Window.edtName, "ZEPHYR LAB SUPPLY");
    Type(Window.edtStatus, "act");
    Type(Window.edtCity, "BOISE");
    // Leaving the last edit lets its text be validated before the button is clicked.
    Focus(Window.edtZip);
    EXPECT_EQ(Window.edtStatus->text(), QStringLiteral("ACTIVE"));
    QTest::mouseClick(Window.btnFile, Qt::LeftButton);
    const auto filings = Sim->Requests("WZD FILER");
    ASSERT_EQ(filings.size(), 1u);
    EXPECT_EQ(filings[0].Params.at(0).Value, "ADD");
    // The new vendor gets the number after those of the demo vendors, and the window moves on to
    // that record.
    const std::string ien = std::to_string(sim::kDemoVendors + 1);
    EXPECT_EQ(Window.ShownIENS(), ien + ",");
    EXPECT_EQ(Window.edtName->text(), QStringLiteral("ZEPHYR LAB SUPPLY"));
    EXPECT_EQ(Window.lblStatus->text(),
              QStringLiteral("New vendor filed as entry ") + QString::fromStdString(ien));
}

// Only the name is filled in, so Status is the one required field left empty. The filer finds this
// on its own and opens the problem window instead of calling the server.
TEST_F(RecordsTest, AMissingRequiredFieldStopsTheFilingBeforeAnyCall) {
    QTest::mouseClick(Window.btnNew, Qt::LeftButton);
    Type(Window.edtName, "ZEPHYR LAB SUPPLY");
    Focus(Window.edtCity);
    QTest::mouseClick(Window.btnFile, Qt::LeftButton);
    EXPECT_EQ(Calls("WZD FILER"), 0u);
    TfrmDataProblemList* problems = TarqUi.ProblemWindow(Window.TarqFiler1);
    ASSERT_NE(problems, nullptr);
    EXPECT_TRUE(problems->isVisible());
    ASSERT_EQ(problems->ProblemListBox->count(), 1);
    EXPECT_EQ(problems->ProblemListBox->item(0)->text(), QStringLiteral("Status"));
    // A double click takes the user to the field.
    QApplication::setActiveWindow(problems);
    emit problems->ProblemListBox->itemDoubleClicked(problems->ProblemListBox->item(0));
    // Two rounds, because handling one queued event can queue the focus move itself.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(Window.edtStatus->hasFocus());
}

// Each Alt key of the window reaches one control: the menu bar's menus, the buttons and the
// fields through their labels.
TEST(RecordsWindow, NoAltKeyIsGivenToTwoControls) {
    // Needs no server: the captions are there as soon as the window is built.
    TfrmRecords window;
    std::map<int, std::vector<QString>> owners;
    auto note = [&](const QString& text) {
        // A text without a mnemonic gives an empty sequence and is skipped; "&File" would be noted
        // under Alt+F.
        if (const QKeySequence key = QKeySequence::mnemonic(text); !key.isEmpty()) {
            owners[key[0].toCombined()].push_back(text);
        }
    };
    for (QAction* menu : window.menuBar()->actions()) {
        note(menu->text());
    }
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        note(button->text());
    }
    for (QLabel* label : window.findChildren<QLabel*>()) {
        // Only a label with a buddy passes its Alt key on to a field.
        if (label->buddy() != nullptr) {
            note(label->text());
        }
    }
    // Guards against an empty pass: with no keys collected, the loop below would check nothing.
    ASSERT_GE(owners.size(), 10u);
    for (const auto& [key, texts] : owners) {
        EXPECT_EQ(texts.size(), 1u)
            << QKeySequence(key).toString().toStdString() << ": "
            << QStringList(texts.begin(), texts.end()).join(QStringLiteral(", ")).toStdString();
    }
}

}  // namespace
}  // namespace kestrine

// The components' windows: the error report with its Help button, the problem list.
#include "broker/widgets/dialog_answers.h"
#include "dataaccess/tarq_filer.h"
#include "dataaccess/widgets/tarq_edit.h"
#include "dataaccess/widgets/tarq_label.h"
#include "dataaccess/widgets/tarq_windows.h"
#include "tests/support/process_state_scope.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace kestrine {
namespace {

std::shared_ptr<TTarqHelpObj> HelpText(const std::string& line) {
    auto help = std::make_shared<TTarqHelpObj>();
    help->HelpText().Add(line);
    return help;
}

class TarqWindows : public ::testing::Test {
  protected:
    // The body runs after the members are built, so the interface registered here already exists.
    // Dialogs opened through the components then go to Ui.
    TarqWindows() { SetTarqUserInterface(&Ui); }
    // Declared before Ui, so it is built first and destroyed last: Ui comes and goes within this
    // scope.
    test::ProcessStateScope FreshProcess;
    TQtTarqUserInterface Ui;
};

TEST_F(TarqWindows, TheErrorReportsHelpButtonShowsEveryHelpTextInOrder) {
    TTarqErrorObj error;
    error.SetErrorNumber("701");
    error.SetTarqFile("440");
    error.SetTarqField("2");
    error.SetIENS("5,");
    error.ErrorText().Add("The value 'ZZ' for field STATE is not valid.");
    error.ErrorText().Add("Choose a state.");
    TFrmDisplayError window;
    window.Show(error, true, {HelpText("first"), HelpText("second")});
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Error # 701 Report"));
    EXPECT_EQ(window.lblFile->text(), QStringLiteral("440"));
    EXPECT_EQ(window.lblIENS->text(), QStringLiteral("5,"));
    EXPECT_EQ(window.memError->toPlainText(),
              QStringLiteral("The value 'ZZ' for field STATE is not valid.\nChoose a state."));
    EXPECT_TRUE(window.memError->isReadOnly());
    // isVisibleTo asks whether the button would show along with its window, so the answer does not
    // depend on the window being on the screen.
    EXPECT_TRUE(window.btnHelp->isVisibleTo(&window));
    // One click opens a Help Display for each of the two help texts. The list below holds only
    // those two, so window.Show itself added no entry.
    QTest::mouseClick(window.btnHelp, Qt::LeftButton);
    EXPECT_EQ(
        TDialogAnswers::ShownWindows(),
        (std::vector<QString>{QStringLiteral("Help Display"), QStringLiteral("Help Display")}));
    // Shown through the components: modal, and closed again.
    error.DisplayError(false, {});
    EXPECT_EQ(TDialogAnswers::ShownWindows().back(), QStringLiteral("Error # 701 Report"));
}

TEST_F(TarqWindows, TheProblemListTakesTheUserToAFieldOrSaysItCannot) {
    QWidget form;
    auto* edit = new TTarqEdit(&form);
    edit->SetTarqDisplayName("City");
    // Required with no internal value, the edit fails its field check, and so does the label
    // below. These are the two entries of the problem list.
    edit->SetTarqRequired(true);
    edit->move(0, 0);
    auto* label = new TTarqLabel(&form);
    label->SetTarqRequired(true);
    label->move(0, 40);
    form.show();
    // The filer reaches the form through this owner, and the problem window gets the form as its
    // parent.
    TTarqFormOwner owner(form);
    TTarqFiler filer;
    filer.SetOwner(&owner);
    filer.SetFilerOptions({foProcessProblemList});
    edit->SetTarqFiler(&filer);
    label->SetTarqFiler(&filer);
    // True means that problems were found, not that the data passed.
    ASSERT_TRUE(filer.DataProblemCheck());
    TfrmDataProblemList* window = Ui.ProblemWindow(filer);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Data Problem List"));
    EXPECT_EQ(window->parentWidget(), &form);
    ASSERT_EQ(window->ProblemListBox->count(), 2);
    // The label was given no display name, so the list shows this text in its place.
    EXPECT_EQ(window->ProblemListBox->item(1)->text(), QStringLiteral("<<<none defined>>"));
    // Item 1 is the label, which cannot take the focus, so a message appears instead of a jump to
    // the field.
    emit window->ProblemListBox->itemDoubleClicked(window->ProblemListBox->item(1));
    ASSERT_FALSE(TDialogAnswers::ShownMessages().empty());
    EXPECT_EQ(TDialogAnswers::ShownMessages().back().Text,
              QStringLiteral("Cannot set focus to this field"));
    QTest::mouseClick(window->BitBtn1, Qt::LeftButton);
    EXPECT_EQ(TDialogAnswers::ShownMessages().back().Text,
              QStringLiteral("Double click on item in box to correct data problem"));
    // Once the values are there, the check closes the window.
    edit->SetTarqCtrlInternal("BOISE");
    label->SetTarqCtrlInternal("X");
    EXPECT_FALSE(filer.DataProblemCheck());
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace kestrine

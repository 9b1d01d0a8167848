// A plain drop-down box linked to a lister, a gets and a filer, against the simulator.
#include "broker/carrowin.h"
#include "dataaccess/tarq_filer.h"
#include "dataaccess/tarq_gets.h"
#include "dataaccess/tarq_lister.h"
#include "dataaccess/widgets/tarq_combo_box.h"
#include "signon/sign_on.h"
#include "sim/demo_records.h"
#include "tests/broker/scripted_ui.h"
#include "tests/support/demo_sign_on.h"
#include "tests/support/process_state_scope.h"
#include "tests/support/sim_running.h"
#include "tests/support/temp_settings.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace kestrine {
namespace {

// Puts a combo box in a real window and links it to a lister of cost centers, a gets on a vendor
// and a filer. The lister supplies the items, and GetAndFill loads the vendor's field and selects
// the matching item. Leaving the box checks the choice, then either hands the box to Filer as a
// changed control or shows a warning and puts the old value back. The tests therefore move the
// focus between Box and Other, and they look at Filer's waiting controls, as no test here calls
// Update.
class ComboLinks : public ::testing::Test {
  protected:
    ComboLinks() {
        test::SeedDemoUsersAndRecords(Sim.Server());
        test::SignOnAsDemoUser(Broker, Sim.Port());
        Lister.SetCarrowin(&Broker);
        // Lister and Gets read different files: the entry number of a cost center is the internal
        // value of the vendor's field 8.
        Lister.SetFileNumber(sim::kCostCenterFile);
        Lister.SetListerOptions({loPackedResults});
        Gets.SetCarrowin(&Broker);
        Gets.SetFileNumber(sim::kVendorFile);
        Filer.SetCarrowin(&Broker);

        auto* layout = new QVBoxLayout(&Form);
        Box = new TTarqComboBox(&Form);
        Other = new QPushButton("Other", &Form);
        layout->addWidget(Box);
        layout->addWidget(Other);
        Box->SetTarqField("8");
        Box->SetTarqDisplayName("Cost Center");
        // Makes the loss of focus run the check, on which both tests rely.
        Box->SetTarqCtrlOptions({coValOnExit});
        Box->SetTarqLister(&Lister);
        Box->SetTarqGets(&Gets);
        Box->SetTarqFiler(&Filer);
        Form.show();
        QApplication::setActiveWindow(&Form);
        // Focus moves only take effect in an active window. This is an EXPECT because gtest's
        // fatal assertions cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&Form));
        // The items must be there before GetAndFill, which selects one of them. Sorting follows
        // the fill, so it has to reorder the lister's results together with the items.
        Box->GetList();
        Box->SetSorted(true);
        Gets.SetIENS("5");
        Gets.GetAndFill();
    }
    void Focus(QWidget* w) {
        QApplication::setActiveWindow(&Form);
        w->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        // The second round gives a turn to events that focus handlers queued during the first.
        QApplication::processEvents();
    }

    test::ProcessStateScope FreshProcess;
    test::TempSettings Settings;
    test::TScriptedUserInterface Ui;
    test::RunningSim Sim;
    TCarrowin Broker;
    TTarqLister Lister;
    TTarqGets Gets;
    TTarqFiler Filer;
    // Declared after the components, so it is destroyed before them and takes its children Box and
    // Other with it while their links are still valid.
    QWidget Form;
    TTarqComboBox* Box = nullptr;
    QPushButton* Other = nullptr;
};

TEST_F(ComboLinks, LoadingSelectsTheEntryAndChoosingAnotherReportsItsNumber) {
    ASSERT_EQ(Box->count(), 8);
    EXPECT_EQ(Box->Items().Strings(0), "DENTAL SERVICE");  // sorted, with the lister in step
    EXPECT_EQ(Lister.Results().Count(), 8);
    // Each item carries its record as its object, which allows the position in the box to be
    // compared with the lister's result at the same position.
    const auto first = std::dynamic_pointer_cast<TTarqRecordObj>(Box->Items().Objects(0));
    EXPECT_EQ(Lister.Results()[0], first->IEN());
    ASSERT_GE(Box->currentIndex(), 0);
    EXPECT_EQ(Box->GetSelectedRecord()->IEN(), Box->TarqCtrlInternal());
    EXPECT_EQ(Box->Text(), Box->TarqDBExternal());

    Focus(Box);
    const int lab = Box->findText("LABORATORY SERVICE");
    // Picks an item other than the loaded one, falling back to item 0 if the laboratory is already
    // selected; otherwise there would be no change to report.
    Box->setCurrentIndex(lab == Box->currentIndex() ? 0 : lab);
    const std::string chosen = Box->GetSelectedRecord()->IEN();
    // The choice reaches the internal value and Filer only when the box loses the focus.
    Focus(Other);
    EXPECT_EQ(Box->TarqCtrlInternal(), chosen);
    EXPECT_EQ(Filer.ChangedControls(), std::vector<TTarqControl*>{Box});
}

TEST_F(ComboLinks, ATextThatIsNoItemOrAnEmptiedRequiredBoxIsRefused) {
    struct Case {
        QString Typed;
        bool Required;
        std::string Message;
    };
    const Case cases[] = {
        {"NO SUCH CENTER", false, "Selection for Cost Center is invalid"},
        {"", true, "A selection for Cost Center is required"},
    };
    for (const Case& c : cases) {
        Box->SetTarqRequired(c.Required);
        const std::string before = Box->Text();
        Focus(Box);
        // Removes the selection first, so these cases check text with no item behind it; the loop
        // further down keeps the selection.
        Box->setCurrentIndex(-1);
        Box->lineEdit()->selectAll();
        if (c.Typed.isEmpty()) {
            // An empty string would send no keys at all, so the selected text is removed with
            // Delete.
            QTest::keyClick(Box->lineEdit(), Qt::Key_Delete);
        } else {
            QTest::keyClicks(Box->lineEdit(), c.Typed);
        }
        Focus(Other);
        ASSERT_FALSE(Ui.Messages.empty());
        EXPECT_EQ(Ui.Messages.back().Text, c.Message);
        EXPECT_EQ(Ui.Messages.back().Icon, mtWarning);
        EXPECT_EQ(Ui.Messages.back().Buttons, TMsgDlgButtons{mbCancel});
        // The refused text is gone and the loaded one is back, which also gives the next case its
        // starting point.
        EXPECT_EQ(Box->Text(), before);
        EXPECT_TRUE(Filer.ChangedControls().empty());
    }
    // Typed over the chosen item, as a user does: the old choice does not stand for the text.
    for (const QString& typed : {QStringLiteral("NOPE"), QString()}) {
        Box->SetTarqRequired(true);
        Ui.Messages.clear();
        const std::string before = Box->Text();
        const std::string internal = Box->TarqCtrlInternal();
        Focus(Box);
        // An item must be selected here, so this also checks that the refusals before it restored
        // the selection and not just the text.
        ASSERT_GE(Box->currentIndex(), 0);
        Box->lineEdit()->selectAll();
        QTest::keyClick(Box->lineEdit(), Qt::Key_Delete);
        // For the empty case this types nothing, and the box stays as Delete left it.
        QTest::keyClicks(Box->lineEdit(), typed);
        Focus(Other);
        // Exactly one warning: restoring the old value must not set off the check again.
        ASSERT_EQ(Ui.Messages.size(), 1u) << typed.toStdString();
        EXPECT_EQ(Ui.Messages.back().Text, typed.isEmpty()
                                               ? "A selection for Cost Center is required"
                                               : "Selection for Cost Center is invalid");
        EXPECT_EQ(Box->Text(), before);
        EXPECT_EQ(Box->TarqCtrlInternal(), internal);
        EXPECT_TRUE(Filer.ChangedControls().empty());
    }
    // Typing another item's whole text chooses that item.
    const std::string other = Box->Items().Strings(Box->Items().Strings(0) == Box->Text() ? 1 : 0);
    Focus(Box);
    Box->lineEdit()->selectAll();
    // This is the first item's text, or the second's if the box already shows the first, so typing
    // it is a real change.
    QTest::keyClicks(Box->lineEdit(), QString::fromStdString(other));
    Focus(Other);
    ASSERT_NE(Box->GetSelectedRecord(), nullptr);
    EXPECT_EQ(Box->Text(), other);
    EXPECT_EQ(Box->TarqCtrlInternal(), Box->GetSelectedRecord()->IEN());
    EXPECT_EQ(Filer.ChangedControls(), std::vector<TTarqControl*>{Box});
    // Empties the list of changed controls, so that the check below can be met only by the
    // deletion.
    Filer.Clear();

    // Not required: emptying the box asks for the value to be deleted.
    Box->SetTarqRequired(false);
    Focus(Box);
    Box->setCurrentIndex(-1);
    Box->SetText("");
    Focus(Other);
    // An empty internal value with the box listed as changed is how a deletion is told from a box
    // left alone.
    EXPECT_EQ(Box->TarqCtrlInternal(), "");
    EXPECT_EQ(Filer.ChangedControls(), std::vector<TTarqControl*>{Box});
}

}  // namespace
}  // namespace kestrine

// The data-aware controls on their own: properties, entering, changing, leaving, dropping down.
#include "dataaccess/tarq_objects.h"
#include "dataaccess/widgets/tarq_combo_box.h"
#include "dataaccess/widgets/tarq_edit.h"
#include "dataaccess/widgets/tarq_label.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace kestrine {
namespace {

// A shown, active window with the control under test and a button to move the focus to.
template <typename Control>
struct Window {
    QWidget Form;
    // Both children have Form as parent, so Form deletes them when the Window goes out of scope.
    // Form must stay declared above them, since their initialisers take its address.
    Control* Ctrl = new Control(&Form);
    QPushButton* Other = new QPushButton("Other", &Form);

    Window() {
        auto* layout = new QVBoxLayout(&Form);
        layout->addWidget(Ctrl);
        layout->addWidget(Other);
        Form.show();
        QApplication::setActiveWindow(&Form);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&Form));
        // The focus starts on the button so that Enter() is a real change of focus. What a test
        // sets before Enter() is then already in place when the control notes its value on
        // entering.
        Other->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
    }
    void Enter() {
        // The mouse reason matters: a Qt line edit selects all its text when the focus comes by
        // Tab, and the first key typed would then replace the text instead of adding to it.
        Ctrl->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        // A failing ASSERT returns from Enter() only; the calling test runs on.
        ASSERT_TRUE(Ctrl->hasFocus());
    }
    void Leave() {
        Other->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    }
};

std::shared_ptr<TTarqRecordObj> Record(const std::string& ien) {
    auto record = std::make_shared<TTarqRecordObj>();
    record->SetIEN(ien);
    return record;
}

TEST(DataControls, StartWithoutLinksAndWithTheirDefaults) {
    TTarqEdit edit;
    TTarqComboBox combo;
    TTarqComboBoxLookUp lookUp;
    TTarqLabel label;
    // The list type is spelled out because the four pointers have different types, from which a
    // bare braced list could not deduce one.
    for (TTarqControl* control :
         std::initializer_list<TTarqControl*>{&edit, &combo, &lookUp, &label}) {
        EXPECT_FALSE(control->TarqRequired());
        EXPECT_TRUE(control->TarqCtrlOptions().empty());
        EXPECT_EQ(control->TarqGets(), nullptr);
        EXPECT_EQ(control->TarqFiler(), nullptr);
        EXPECT_EQ(control->TarqValidator(), nullptr);
        EXPECT_EQ(control->TarqHelp(), nullptr);
        // Without a validator Validate() answers false, so a missing link is not taken for a valid
        // value.
        EXPECT_FALSE(control->Validate());
        EXPECT_EQ(control->GetHelp(), nullptr);
    }
    EXPECT_EQ(combo.TarqLister(), nullptr);
    EXPECT_EQ(lookUp.TarqFinderNumber(), "*");
    EXPECT_EQ(lookUp.Style(), csDropDown);
    EXPECT_TRUE(lookUp.isEditable());
    EXPECT_FALSE(lookUp.AutoLookUp());
    EXPECT_EQ(lookUp.GetSelectedRecord(), nullptr);
}

TEST(DataControls, IENSGetsItsFinalComma) {
    struct Case {
        std::string Given, Kept;
    };
    // The comma is added only where it is missing: "5,1" becomes "5,1,", while "5,1," stays as it
    // is. An empty IENS stays empty and does not become ",".
    const Case cases[] = {{"1", "1,"}, {"1,", "1,"}, {"", ""}, {"5,1", "5,1,"}, {"5,1,", "5,1,"}};
    TTarqEdit edit;
    TTarqComboBox combo;
    TTarqComboBoxLookUp lookUp;
    TTarqLabel label;
    for (const Case& c : cases) {
        for (TTarqControl* control :
             std::initializer_list<TTarqControl*>{&edit, &combo, &lookUp, &label}) {
            control->SetIENS(c.Given);
            EXPECT_EQ(control->IENS(), c.Kept) << c.Given;
        }
    }
}

TEST(DataControls, FieldCheckWantsAnInternalValueOnlyWhenRequired) {
    TTarqEdit edit;
    EXPECT_TRUE(edit.FieldCheck());
    edit.SetTarqRequired(true);
    EXPECT_FALSE(edit.FieldCheck());
    edit.SetTarqCtrlInternal("12");
    EXPECT_TRUE(edit.FieldCheck());
}

TEST(DataControls, EditIsModifiedWhileItsTextDiffersFromTheTextOnEntering) {
    Window<TTarqEdit> w;
    w.Ctrl->setText("ACME");
    w.Enter();
    // TarqTag holds the text found on entering, and Modified() compares with it. It is no flag
    // that sticks: "ACMEx" is modified, and after Backspace "ACME" is not.
    EXPECT_EQ(w.Ctrl->TarqTag(), "ACME");
    EXPECT_FALSE(w.Ctrl->Modified());
    QTest::keyClick(w.Ctrl, Qt::Key_X);
    EXPECT_TRUE(w.Ctrl->Modified());
    QTest::keyClick(w.Ctrl, Qt::Key_Backspace);
    EXPECT_FALSE(w.Ctrl->Modified());
    QTest::keyClick(w.Ctrl, Qt::Key_Y);
    int exits = 0;
    QObject::connect(w.Ctrl, &TTarqEdit::Exited, [&] { ++exits; });
    w.Leave();
    EXPECT_EQ(exits, 1);
    // Entering again starts over.
    w.Enter();
    // The second entry takes the current text as the new reference, so the "y" typed earlier no
    // longer counts as a change.
    EXPECT_EQ(w.Ctrl->TarqTag(), "ACMEy");
    EXPECT_FALSE(w.Ctrl->Modified());
}

TEST(DataControls, TheControlFocusedWhenTheWindowOpensIsEnteredOnceOnly) {
    QWidget form;
    auto* edit = new TTarqEdit(&form);
    edit->setText("FIRST");
    int enters = 0;
    // Connected before the form is shown, so that an entry made while the window opens is counted
    // too. The setFocus below may then find the edit focused already, and must not add a second
    // one.
    QObject::connect(edit, &TTarqEdit::Entered, [&] { ++enters; });
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    edit->setFocus(Qt::ActiveWindowFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(edit->TarqTag(), "FIRST");
    // Another window taking the focus and giving it back is not leaving and entering.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    // Were this an entry, TarqTag would be taken anew from the text as it stands, and a change
    // made before switching windows would be forgotten.
    QApplication::setActiveWindow(&form);
    QApplication::processEvents();
    EXPECT_EQ(enters, 1);
}

TEST(DataControls, ALoadedValueIsNotAChange) {
    Window<TTarqEdit> w;
    w.Enter();
    // The text goes from empty to "ACME SUPPLY" while the control is entered, yet Modified() stays
    // false: loading also renews the text compared with. SetText leaves that reference alone, so
    // "OTHER" is a change.
    w.Ctrl->ShowLoadedText("ACME SUPPLY");
    EXPECT_FALSE(w.Ctrl->Modified());
    w.Ctrl->SetText("OTHER");
    EXPECT_TRUE(w.Ctrl->Modified());
}

TEST(DataControls, ComboIsModifiedByItsIndexOrText) {
    Window<TTarqComboBox> w;
    w.Ctrl->Items().Add("EACH");
    w.Ctrl->Items().Add("BOX");
    w.Ctrl->setCurrentIndex(1);
    // The external value has to agree with the selected item, because the box compares its text as
    // well as its index.
    w.Ctrl->SetTarqCtrlExternal("BOX");
    w.Enter();
    // For this box TarqTag is the index on entering, not a text.
    EXPECT_EQ(w.Ctrl->TarqTag(), 1);
    EXPECT_FALSE(w.Ctrl->Modified());
    w.Ctrl->setCurrentIndex(0);
    EXPECT_TRUE(w.Ctrl->Modified());
    w.Ctrl->setCurrentIndex(1);
    EXPECT_FALSE(w.Ctrl->Modified());
    // Typing "@" with the selection unchanged asks for the value to go: modified, text cleared.
    w.Ctrl->lineEdit()->selectAll();
    QTest::keyClicks(w.Ctrl->lineEdit(), "@");
    EXPECT_TRUE(w.Ctrl->Modified());
    EXPECT_EQ(w.Ctrl->Text(), "");
    EXPECT_EQ(w.Ctrl->currentIndex(), 1);
}

TEST(DataControls, ComboTextOtherThanTheExternalValueIsAChange) {
    Window<TTarqComboBox> w;
    w.Ctrl->Items().Add("EACH");
    w.Ctrl->setCurrentIndex(0);
    w.Ctrl->SetTarqCtrlExternal("EACH");
    w.Enter();
    // The letter makes the text differ from the external value "EACH", although no other item was
    // chosen.
    QTest::keyClick(w.Ctrl->lineEdit(), Qt::Key_S);
    EXPECT_TRUE(w.Ctrl->Modified());
}

TEST(DataControls, SortedBoxKeepsItsItemsInLetterOrderWithTheirObjects) {
    TTarqComboBox combo;
    const auto b = Record("2");
    combo.Items().AddObject("beta", b);
    combo.Items().AddObject("Alpha", Record("1"));
    combo.setCurrentIndex(0);
    // Index 0 is "beta" before sorting and "Alpha" after it. The selected record is still b, so
    // the selection follows its item to index 1 and does not stay with the number.
    combo.SetSorted(true);
    EXPECT_TRUE(combo.Sorted());
    ASSERT_EQ(combo.Items().Count(), 2);
    EXPECT_EQ(combo.Items().Strings(0), "Alpha");
    EXPECT_EQ(combo.Items().Objects(1), b);
    EXPECT_EQ(combo.GetSelectedRecord(), b);
    // The order ignores case: a0, Alpha, beta, Gamma. By byte values "Alpha" would come before
    // "a0", and "Gamma" before "beta".
    combo.Items().Add("Gamma");
    combo.Items().Add("a0");
    EXPECT_EQ(combo.Items().Strings(0), "a0");
    EXPECT_EQ(combo.Items().Strings(3), "Gamma");
    // Switching it off leaves the list's own sorting as it was.
    combo.SetSorted(false);
    // In an unsorted list the fifth item would land at index 4; it is found at 0.
    combo.Items().Add("00");
    EXPECT_EQ(combo.Items().Strings(0), "00");
}

TEST(DataControls, LookUpDropDownWithoutListerShowsQuestionMarkAndTheWindowsList) {
    Window<TTarqComboBoxLookUp> w;
    w.Ctrl->SetText("");
    int dropDowns = 0;
    // The handler fills the list as a window does, so the box has to emit DropDown before it looks
    // at its items. With two of them it selects nothing and shows "?".
    QObject::connect(w.Ctrl, &TTarqComboBoxLookUp::DropDown, [&] {
        ++dropDowns;
        w.Ctrl->Items().Clear();
        w.Ctrl->Items().Add("VENDOR - ACME");
        w.Ctrl->Items().Add("STATUS - OPEN");
    });
    w.Enter();
    w.Ctrl->showPopup();
    EXPECT_EQ(dropDowns, 1);
    EXPECT_EQ(w.Ctrl->Text(), "?");
    EXPECT_EQ(w.Ctrl->Items().Count(), 2);
    EXPECT_EQ(w.Ctrl->currentIndex(), -1);
    w.Ctrl->CloseList(true);
    EXPECT_FALSE(w.Ctrl->DroppedDown());
    // Leaving while the text still starts with "?" empties it.
    w.Leave();
    EXPECT_EQ(w.Ctrl->Text(), "");
}

TEST(DataControls, LookUpDropDownLeavingOneItemSelectsIt) {
    Window<TTarqComboBoxLookUp> w;
    QObject::connect(w.Ctrl, &TTarqComboBoxLookUp::DropDown, [&] {
        w.Ctrl->Items().Clear();
        w.Ctrl->Items().AddObject("ONLY - ONE", Record("7"));
    });
    w.Enter();
    // The argument says whether to close: false drops the list down, and DropDown is emitted on
    // this way as well. The handler leaves one item, which is taken at once, and GetX() gives the
    // IEN of its record, "7".
    w.Ctrl->CloseList(false);
    EXPECT_TRUE(w.Ctrl->DroppedDown());
    EXPECT_EQ(w.Ctrl->currentIndex(), 0);
    EXPECT_EQ(w.Ctrl->Text(), "ONLY - ONE");
    EXPECT_EQ(w.Ctrl->GetX(), "7");
    w.Ctrl->CloseList(true);
}

TEST(DataControls, LookUpLeavingSelectsTheItemEqualToItsTextAndComparesEntryNumbers) {
    Window<TTarqComboBoxLookUp> w;
    w.Ctrl->Items().AddObject("ACME", Record("5"));
    w.Ctrl->Items().AddObject("BOLT WORKS", Record("9"));
    // Set before entering, because the look-up box takes its TarqTag from the internal value, an
    // entry number, and not from the index or text.
    w.Ctrl->SetTarqCtrlInternal("5");
    w.Ctrl->setCurrentIndex(0);
    w.Enter();
    EXPECT_EQ(w.Ctrl->TarqTag(), "5");
    // The index is cleared first, so that index 1 after Leave() can only come from matching the
    // text, whatever its case. The text must be set afterwards, since Qt empties the edit field
    // when the index becomes -1.
    w.Ctrl->setCurrentIndex(-1);
    w.Ctrl->SetText("bolt works");
    w.Leave();
    EXPECT_EQ(w.Ctrl->currentIndex(), 1);
    EXPECT_EQ(w.Ctrl->GetX(), "9");
    EXPECT_TRUE(w.Ctrl->Modified());
    // The same record again is no change; a text that is no item leaves nothing selected.
    w.Ctrl->SetTarqCtrlInternal("9");
    w.Enter();
    w.Leave();
    EXPECT_FALSE(w.Ctrl->Modified());
    w.Enter();
    w.Ctrl->setCurrentIndex(-1);
    w.Ctrl->SetText("NOT THERE");
    w.Leave();
    EXPECT_EQ(w.Ctrl->currentIndex(), -1);
    EXPECT_EQ(w.Ctrl->Text(), "NOT THERE");
    EXPECT_TRUE(w.Ctrl->Modified());
}

TEST(DataControls, LookUpClickComparesTheChosenRecordWithTheOneOnEntering) {
    Window<TTarqComboBoxLookUp> w;
    w.Ctrl->Items().AddObject("ACME", Record("5"));
    w.Ctrl->Items().Add("PLAIN ITEM");
    w.Ctrl->SetTarqCtrlInternal("5");
    w.Ctrl->setCurrentIndex(0);
    w.Enter();
    int clicks = 0;
    QObject::connect(w.Ctrl, &TTarqComboBoxLookUp::Clicked, [&] { ++clicks; });
    // Qt emits activated only for a choice by the user, not for setCurrentIndex, so the test emits
    // it itself. Choosing the same record again is a click but no change.
    emit w.Ctrl->activated(0);
    EXPECT_FALSE(w.Ctrl->Modified());
    // The index is moved before the signal because GetX() reads the selected item.
    w.Ctrl->setCurrentIndex(1);
    emit w.Ctrl->activated(1);
    EXPECT_EQ(w.Ctrl->GetX(), "");  // an item without a record
    EXPECT_TRUE(w.Ctrl->Modified());
    EXPECT_EQ(clicks, 2);
}

TEST(DataControls, LabelShowsItsCaptionAsItsText) {
    TTarqLabel label("1:");
    EXPECT_EQ(label.ControlText(), "1:");
    label.ShowLoadedText("ACME SUPPLY");
    EXPECT_EQ(label.Caption(), "ACME SUPPLY");
    // The problem list depends on this: in windows_test.cpp it meets a label and reports that it
    // cannot set the focus.
    EXPECT_FALSE(label.CanTakeFocus());
}

}  // namespace
}  // namespace kestrine

// The detail display as assistive technology meets it: every control named, the tab order
// reaching every control that takes the keyboard's focus, the grid's selected cell read out.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "dataaccess/widgets/tarq_combo_box.h"
#include "tests/app/july_orders_display.h"

namespace kestrine {
namespace {

class WindowAccessibility : public ::testing::Test, protected test::TJulyOrdersDisplay {
  protected:
    // The window's controls that show: what a user can reach.
    std::vector<QWidget*> Controls() const {
        std::vector<QWidget*> controls;
        for (QWidget* w : Window->findChildren<QWidget*>()) {
            const QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            const bool control = a != nullptr && w->isVisibleTo(Window.get()) &&
                                 w->focusPolicy() != Qt::NoFocus && w->focusProxy() == nullptr &&
                                 w->window() == Window.get();
            if (control) {
                controls.push_back(w);
            }
        }
        return controls;
    }
};

TEST_F(WindowAccessibility, EveryControlHasAName) {
    const std::vector<QWidget*> controls = Controls();
    ASSERT_GT(controls.size(), 10u);
    for (QWidget* w : controls) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name).isEmpty());
        // A box or edit is named apart from the text it holds (an editable box reads its text).
        if (qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w)) {
            EXPECT_FALSE(w->accessibleName().isEmpty());
        }
    }
    EXPECT_EQ(Window->cbxCustomData[1]->accessibleName(), QStringLiteral("Custom Data 2"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Window->GrdMain)->text(QAccessible::Name),
              QStringLiteral("Purchase Orders"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Window->GrdMain)->role(), QAccessible::Table);
}

TEST_F(WindowAccessibility, TheTabOrderReachesEveryControlThatTakesTheKeyboard) {
    std::vector<QWidget*> tabbed;
    for (QWidget* w : Controls()) {
        if ((w->focusPolicy() & Qt::TabFocus) != 0 && w->isEnabled()) {
            tabbed.push_back(w);
        }
    }
    ASSERT_FALSE(tabbed.empty());
    // Tab pressed as a user presses it, from the first control round the window.
    QApplication::setActiveWindow(Window.get());
    tabbed.front()->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> reached;
    for (std::size_t i = 0; i < 2 * tabbed.size() && QApplication::focusWidget(); ++i) {
        reached.push_back(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (QWidget* w : tabbed) {
        EXPECT_NE(std::find(reached.begin(), reached.end(), w), reached.end())
            << w->objectName().toStdString();
    }
}

// A screen reader reads the selected order's cell: the focused grid's focus child, with its
// heading.
TEST_F(WindowAccessibility, TheSelectedCellIsReadOut) {
    DisplayJuly();
    ASSERT_EQ(Window->GrdMain->RowCount(), 4);
    QApplication::setActiveWindow(Window.get());
    Window->GrdMain->setFocus();
    Window->GrdMain->SetCol(11);
    Window->GrdMain->SetRow(2);
    QAccessibleInterface* focused =
        QAccessible::queryAccessibleInterface(QApplication::focusWidget());
    ASSERT_NE(focused, nullptr);
    QAccessibleInterface* cell = focused->focusChild();
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name).toStdString(), Window->GrdMain->Cells(11, 2));
    EXPECT_EQ(cell->text(QAccessible::Description), QStringLiteral("Vendor"));
    EXPECT_EQ(cell->role(), QAccessible::Cell);
}

}  // namespace
}  // namespace kestrine

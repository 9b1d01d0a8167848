// Pictures of the records window and the components' windows, with data from the simulator.
// With KESTRINE_SCREENSHOT_DIR set they are written there as PNG files.
#include <QAbstractItemView>
#include <QImage>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "dataaccess/tarq_validator.h"
#include "dataaccess/widgets/tarq_combo_box.h"
#include "dataaccess/widgets/tarq_edit.h"
#include "tests/records/records_fixture.h"
#include "tests/support/screenshot.h"

namespace kestrine {
namespace {

// Shows the window and handles its queued events before the grab, so the picture is taken after
// pending layout and painting. A failed save is only a non-fatal failure carrying the picture's
// name, so the caller still gets the image and can check it for content.
QImage Shoot(QWidget& window, const QString& name) {
    window.show();
    QApplication::processEvents();
    QImage picture = window.grab().toImage();
    EXPECT_TRUE(test::SaveScreenshot(picture, name)) << name.toStdString();
    return picture;
}

using RecordsScreenshots = test::RecordsTest;

TEST_F(RecordsScreenshots, RecordsWindowWithAVendorAndItsFieldHelp) {
    Focus(Window.cbxVendor);
    QTest::keyClicks(Window.cbxVendor->lineEdit(), "CASCADE SURGICAL WO");
    QTest::keyClick(Window.cbxVendor, Qt::Key_Return);
    Window.cbxVendor->hidePopup();
    Window.btnShowClick();
    Focus(Window.edtZip);
    EXPECT_FALSE(Window.pnlHelp->Caption().empty());
    EXPECT_TRUE(test::HasContent(Shoot(Window, "records_window")));

    Window.cbxVendor->SetText("");
    Focus(Window.cbxVendor);
    // Passing false opens the list. The popup is a top-level window of its own, so a grab of the
    // records window would not contain it; it is reached through the view instead.
    Window.cbxVendor->CloseList(false);
    QWidget* popup = Window.cbxVendor->view()->window();
    popup->resize(360, 300);
    EXPECT_TRUE(test::HasContent(Shoot(*popup, "records_vendor_list")));
    Window.cbxVendor->hidePopup();
}

TEST_F(RecordsScreenshots, ErrorHelpAndProblemWindows) {
    TTarqValidator validator;
    validator.SetCarrowin(&Window.brkrRPC);
    validator.SetUp(kRecordsVendorFile, "12,", "6", "75");
    ASSERT_FALSE(validator.Validate());
    // Has to be an ASSERT, because the code below takes the first error from the list.
    ASSERT_EQ(validator.ErrorList().size(), 1u);
    TFrmDisplayError error;
    error.Show(*validator.ErrorList()[0], false, {});
    EXPECT_EQ(error.windowTitle(), QStringLiteral("Error # 701 Report"));
    EXPECT_EQ(error.lblField->text(), QStringLiteral("6"));
    EXPECT_TRUE(error.memError->toPlainText().contains("75"));
    // isVisibleTo asks whether the button would show together with its window, so the check does
    // not depend on the window being on the screen at this moment.
    EXPECT_FALSE(error.btnHelp->isVisibleTo(&error));
    EXPECT_TRUE(test::HasContent(Shoot(error, "tarq_error")));

    Window.TarqHelp1.SetFileNumber(kRecordsVendorFile);
    Window.TarqHelp1.SetFieldNumber(".01");
    Window.TarqHelp1.SetHelpFlags("??");
    const auto help = Window.TarqHelp1.GetHelp();
    ASSERT_TRUE(help);
    TFrmDisplayHelp window;
    window.Show(*help);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Help Display"));
    EXPECT_FALSE(window.bbtnPrint->isVisibleTo(&window));
    // One line break means the help text came as two lines.
    EXPECT_EQ(window.memHelp->toPlainText().count('\n'), 1);
    EXPECT_TRUE(test::HasContent(Shoot(window, "tarq_help")));

    QTest::mouseClick(Window.btnNew, Qt::LeftButton);
    Focus(Window.edtCity);
    QTest::keyClicks(Window.edtCity, "BOISE");
    // Leaving the city field completes its edit. Name and status are still empty, which makes the
    // two entries expected in the problem list.
    Focus(Window.edtZip);
    QTest::mouseClick(Window.btnFile, Qt::LeftButton);
    TfrmDataProblemList* problems = TarqUi.ProblemWindow(Window.TarqFiler1);
    ASSERT_NE(problems, nullptr);
    EXPECT_EQ(problems->ProblemListBox->count(), 2);
    EXPECT_TRUE(test::HasContent(Shoot(*problems, "tarq_problem_list")));
}

}  // namespace
}  // namespace kestrine

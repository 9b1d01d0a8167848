/*
 * Drives a text box with link detection, an error window and message boxes through real Qt events
 * and checks what a user would see. Most tests share a fixture that puts pressed links into a list
 * and fails if a queued dialog answer is left over. Modal windows are scripted: a step is queued
 * first, then the call that opens the window blocks while the step reads it or clicks in it. One
 * test turns the scripting off to measure a real message box and must turn it on again at its end.
 * Link finding is also checked directly on strings, without a window.
 */
#include "broker/widgets/dialog_answers.h"
#include "broker/widgets/err_msg.h"
#include "broker/widgets/znv_rich_edit.h"
#include "tests/support/process_state_scope.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <stdexcept>

namespace kestrine {
namespace {

// Opened gathers the addresses handed to the link opener, so a test can tell how many presses
// opened something and with which address.
class BrokerWidgets : public ::testing::Test {
  protected:
    void SetUp() override {
        // The opener holds a bare pointer to this fixture, so it may be called only while the
        // fixture lives.
        TZNVRichEdit::SetLinkOpener([this](const QUrl& url) { Opened.append(url); });
    }
    // An answer still queued here means that a dialog the test expected was never opened.
    void TearDown() override { EXPECT_EQ(TDialogAnswers::UnusedAnswers(), 0); }

    // Presses the left button on the character at pos of the box's text.
    static void PressAt(TZNVRichEdit& box, int pos) {
        // cursorRect gives the caret in front of the character, in viewport coordinates. The click
        // therefore goes to the viewport, and the 3 pixels to the right put it on the character
        // itself instead of on the border with the one before.
        QTextCursor c(box.document());
        c.setPosition(pos);
        QRect r = box.cursorRect(c);
        QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, r.center() + QPoint(3, 0));
    }

    // Counts runs of text that share one anchor format, not addresses. A link whose characters had
    // two different formats would count twice, so a result of 3 for kIntro also shows that each
    // link has one uniform format.
    static int AnchorFragments(const TZNVRichEdit& box) {
        int anchors = 0;
        for (QTextBlock b = box.document()->begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                anchors += it.fragment().charFormat().isAnchor() ? 1 : 0;
            }
        }
        return anchors;
    }

    test::ProcessStateScope FreshProcess;
    QList<QUrl> Opened;
};

const QString kIntro = QStringLiteral(
    "Welcome to the Orvane system.\n"
    "News: http://news.example.org/today and www.example.com.\n"
    "Questions: mailto:help@example.org");

TEST_F(BrokerWidgets, LinkDetectionOffLeavesAddressesPlain) {
    // SetURLDetect is not called, so this covers the state a new box starts in.
    TZNVRichEdit box;
    box.resize(500, 200);
    box.SetText(kIntro);
    box.show();
    // Clicks are aimed with cursorRect, which needs the final layout, so the test stops here if
    // the window never appears.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));

    EXPECT_EQ(AnchorFragments(box), 0);
    EXPECT_TRUE(box.Links().isEmpty());
    PressAt(box, kIntro.indexOf(QStringLiteral("news.example")));
    EXPECT_TRUE(Opened.isEmpty());
}

TEST_F(BrokerWidgets, PressingADetectedLinkSelectsAndOpensIt) {
    TZNVRichEdit box;
    box.resize(500, 200);
    // Detection is on before the text arrives here; SwitchingLinkDetectionKeepsTheText covers the
    // other order.
    box.SetURLDetect(true);
    box.SetText(kIntro);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));

    EXPECT_EQ(box.Links(), (QStringList{QStringLiteral("http://news.example.org/today"),
                                        QStringLiteral("www.example.com"),
                                        QStringLiteral("mailto:help@example.org")}));
    EXPECT_EQ(AnchorFragments(box), 3);

    PressAt(box, kIntro.indexOf(QStringLiteral("example.com")));
    ASSERT_EQ(Opened.size(), 1);
    EXPECT_EQ(Opened[0], QUrl(QStringLiteral("http://www.example.com")));
    EXPECT_EQ(box.textCursor().selectedText(), QStringLiteral("www.example.com"));

    // Text beside a link opens nothing.
    PressAt(box, kIntro.indexOf(QStringLiteral("Welcome")));
    // Still 1, the count left by the press on the link above.
    EXPECT_EQ(Opened.size(), 1);
}

TEST_F(BrokerWidgets, SwitchingLinkDetectionKeepsTheText) {
    TZNVRichEdit box;
    box.SetText(kIntro);
    // Set before the switches, so the checks below show that neither adding nor removing the link
    // formats clears the flag.
    box.SetModified(true);

    // The box is never shown in this test: anchors are formats in the document, so they can be
    // counted without a window.
    box.SetURLDetect(true);
    EXPECT_EQ(box.toPlainText(), kIntro);
    EXPECT_EQ(box.Text(), kIntro);
    EXPECT_TRUE(box.Modified());
    EXPECT_EQ(AnchorFragments(box), 3);

    // Switching off has to take the anchor formats out of text that is already there, not just
    // stop marking new text.
    box.SetURLDetect(false);
    EXPECT_EQ(box.toPlainText(), kIntro);
    EXPECT_TRUE(box.Modified());
    EXPECT_EQ(AnchorFragments(box), 0);
}

TEST(LinkFinding, WhatCountsAsAWebLink) {
    struct Case {
        const char* Text;
        QStringList Links;
    };
    const Case cases[] = {
        {"see https://a.example/x?y=1, then", {"https://a.example/x?y=1"}},
        {"(www.example.org).", {"www.example.org"}},
        {"FTP://files.example.org/pub", {"FTP://files.example.org/pub"}},
        {"file:///etc/passwd and javascript:alert(1)", {}},
        {"no links at all: example.org", {}},
        {"<http://x.example/a\"b>", {"http://x.example/a"}},
        {"www.. http://. mailto:, then", {}},
    };
    for (const Case& c : cases) {
        QString text = QString::fromUtf8(c.Text);
        QStringList found;
        // Each result is a start and a length counted in QString characters, so it can be passed
        // to mid as it is.
        for (const auto& [start, length] : TZNVRichEdit::FindLinks(text)) {
            found.append(text.mid(start, length));
        }
        EXPECT_EQ(found, c.Links) << c.Text;
    }
}

TEST_F(BrokerWidgets, CursorIsTheHandOverLinksOnly) {
    TZNVRichEdit box;
    box.resize(500, 200);
    box.setReadOnly(true);
    box.SetURLDetect(true);
    box.SetText(kIntro);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // Checked before any mouse move, so this is the shape the viewport has from the start, even
    // though the box is read-only.
    EXPECT_EQ(box.viewport()->cursor().shape(), Qt::IBeamCursor);

    // Moves the mouse onto the first character of the given text and returns the pointer shape the
    // box has chosen by then. Calling it on a link and then on plain text shows that the hand is
    // also taken away again.
    auto moveTo = [&](const QString& at) {
        QTextCursor c(box.document());
        c.setPosition(kIntro.indexOf(at));
        QTest::mouseMove(box.viewport(), box.cursorRect(c).center() + QPoint(3, 0));
        return box.viewport()->cursor().shape();
    };
    EXPECT_EQ(moveTo(QStringLiteral("news.example")), Qt::PointingHandCursor);
    EXPECT_EQ(moveTo(QStringLiteral("Welcome")), Qt::IBeamCursor);
    // The scroll bar has a pointer shape of its own, so the text beam must not reach it from the
    // box.
    EXPECT_EQ(box.verticalScrollBar()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(BrokerWidgets, LinkTextIsNotMarkup) {
    TZNVRichEdit box;
    box.SetURLDetect(true);
    // If the text were inserted as HTML while links are marked, the tags would vanish from
    // toPlainText. Getting the same string back shows that they are kept as characters.
    box.SetText(QStringLiteral("<b>bold?</b> http://x.example/<i>"));
    EXPECT_EQ(box.toPlainText(), QStringLiteral("<b>bold?</b> http://x.example/<i>"));
}

TEST_F(BrokerWidgets, ErrorWindowLooksAsDesigned) {
    TfrmErrMsg w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Error Encountered"));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(w.size(), QSize(278, 126));
    // What the window asks for, not what the system's fonts make of it.
    EXPECT_TRUE(w.mmoErrorMessage->font().fixedPitch());
    EXPECT_EQ(w.mmoErrorMessage->font().styleHint(), QFont::TypeWriter);
    EXPECT_EQ(w.mmoErrorMessage->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // A new window holds one empty line, not an empty list.
    EXPECT_EQ(w.Lines(), QStringList{QString()});
    EXPECT_TRUE(w.btnOk->isDefault());
}

// The standard failure message shows whole, without scrolling, whatever the font's line pitch.
TEST_F(BrokerWidgets, ErrorWindowShowsTheWholeFailureMessage) {
    // Larger fonts make the lines taller and wrap the text sooner, so the window must find its
    // height from the laid-out text instead of from a fixed line height.
    for (int points : {8, 10, 14, 20}) {
        SCOPED_TRACE(points);
        TfrmErrMsg w;
        QFont font = w.mmoErrorMessage->font();
        font.setPointSize(points);
        // The font is set before any line is added, so each AddLine works with the size under
        // test.
        w.mmoErrorMessage->setFont(font);
        w.AddLine(QStringLiteral("Error encountered."));
        w.AddLine(QStringLiteral("Function was: WSAConnectByName"));
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        // Added while the window is already on screen, so it must grow while visible and not just
        // when it is first shown.
        w.AddLine(QStringLiteral("Error was: WSAECONNREFUSED - Connection refused."));
        // Lets pending resize and layout events run, as the scroll bar range read next depends on
        // them.
        QApplication::processEvents();
        // A maximum of 0 means there is nothing to scroll to. The numbers printed on failure tell
        // whether the window, its viewport or the line count is off.
        EXPECT_EQ(w.mmoErrorMessage->verticalScrollBar()->maximum(), 0)
            << w.height() << " " << w.mmoErrorMessage->viewport()->height() << " "
            << QFontMetrics(w.mmoErrorMessage->font()).lineSpacing() << " "
            << w.mmoErrorMessage->document()->lineCount();
        // The window may grow in height but not shrink below its design height, and its width
        // stays fixed.
        EXPECT_GE(w.height(), 126);
        EXPECT_EQ(w.width(), 278);
    }
}

// Server text with terminal controls in it: a box and the error window show them as \xHH and
// keep the line breaks.
TEST_F(BrokerWidgets, ControlCharactersFromTheServerAreShownEscaped) {
    // 0x9b is added as a separate QChar because a hex escape takes in all hex digits that follow:
    // written in one literal with "1m", it would be read as \x9b1.
    const QString hostile = QStringLiteral("Error was: \x1b]0;owned\x07\x1b[2J\r\nsee\tthis\x7f") +
                            QChar(0x9b) + QStringLiteral("1m");
    // Escape, bell, delete and 0x9b become a backslash, an x and two lower-case hex digits. The
    // tab and the \r\n pass through unchanged.
    const QString shown =
        QStringLiteral("Error was: \\x1b]0;owned\\x07\\x1b[2J\r\nsee\tthis\\x7f\\x9b1m");
    ShowErrorBox(hostile);
    ASSERT_EQ(TDialogAnswers::ShownMessages().size(), 1u);
    EXPECT_EQ(TDialogAnswers::ShownMessages()[0].Text, shown);
    TfrmErrMsg w;
    w.AddLine(hostile);
    // toPlainText reports line breaks as \n, so the window's text would not equal shown as a
    // whole. The checks look for the escaped part and for raw control characters instead.
    const QString inWindow = w.mmoErrorMessage->toPlainText();
    EXPECT_TRUE(inWindow.contains(QStringLiteral("\\x1b]0;owned\\x07\\x1b[2J")))
        << inWindow.toStdString();
    EXPECT_FALSE(inWindow.contains(QChar(0x1b)));
    EXPECT_FALSE(inWindow.contains(QChar(0x9b)));
    // Letters beyond ASCII stay as they are.
    ShowErrorBox(QStringLiteral("Pe\u00f1a M\u00fcller \u2013 \u20ac"));
    // Index 1, because the list of shown messages still holds the box from the start of this test.
    EXPECT_EQ(TDialogAnswers::ShownMessages()[1].Text,
              QStringLiteral("Pe\u00f1a M\u00fcller \u2013 \u20ac"));
}

TEST_F(BrokerWidgets, AboutBoxShowsTheVersionBelowAnEmptyLine) {
    QString caption;
    QString text;
    // The step runs inside ShowAbout, while the window exists. Caption and text are copied out so
    // that they can be compared after the window is gone.
    TDialogAnswers::QueueModalStep([&](QDialog& d) {
        auto& about = static_cast<TfrmErrMsg&>(d);
        caption = about.windowTitle();
        text = about.mmoErrorMessage->toPlainText();
        QTest::mouseClick(about.btnOk, Qt::LeftButton);
        // The click must close the window at once, with Accepted as its result, without waiting
        // for the modal loop to end.
        EXPECT_FALSE(about.isVisible());
        EXPECT_EQ(about.result(), QDialog::Accepted);
    });
    // Blocks until the queued step has clicked OK, so caption and text are filled in when it
    // returns.
    TfrmErrMsg::ShowAbout(QStringLiteral("ZNV*1.1*65"));
    EXPECT_EQ(caption, QStringLiteral("About Carrowin"));
    EXPECT_EQ(text, QStringLiteral("\nCarrowin Version is ZNV*1.1*65"));
    EXPECT_EQ(TDialogAnswers::ShownWindows(),
              std::vector<QString>{QStringLiteral("About Carrowin")});
}

TEST_F(BrokerWidgets, ErrorBoxAndUnhandledErrorsShowTheMessage) {
    ShowErrorBox(std::string("Invalid access code"));
    // Called with a null first argument; the text shown comes from the exception's what().
    TfrmErrMsg::CarrowinShowException(nullptr, std::runtime_error("Lost the connection"));

    const auto& shown = TDialogAnswers::ShownMessages();
    // An ASSERT, since the lines below index both entries.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].Text, QStringLiteral("Invalid access code"));
    EXPECT_EQ(shown[1].Text, QStringLiteral("Lost the connection"));
    // Both ways of reporting an error must lead to the same kind of box: critical icon, caption
    // "Error" and a single OK button.
    for (const TShownMessage& m : shown) {
        EXPECT_EQ(m.Icon, QMessageBox::Critical);
        EXPECT_EQ(m.Caption, QStringLiteral("Error"));
        EXPECT_EQ(m.Buttons, QMessageBox::Ok);
    }
}

TEST_F(BrokerWidgets, ModalWindowLeftOpenIsClosedAsByItsTitleBar) {
    TfrmErrMsg w;
    bool ran = false;
    // The step only looks at the window and returns without closing it. ExecModal must still come
    // back, with Rejected, as when a user closes the window by its title bar.
    TDialogAnswers::QueueModalStep([&](QDialog& d) { ran = d.isVisible(); });
    EXPECT_EQ(ExecModal(w), QDialog::Rejected);
    EXPECT_TRUE(ran);
}

// A real (unscripted) message box is wide enough for its title bar to show the caption whole,
// and its text still shows every line.
TEST_F(BrokerWidgets, MessageBoxShowsItsCaptionAndTextWhole) {
    struct Case {
        QString Caption;
        QString Text;
    };
    // The second case pairs the long caption with a very short text, so the needed width can come
    // only from the caption. The first has a text long enough to wrap, which tests the label's
    // height.
    const Case cases[] = {
        {QStringLiteral("Users must ensure the confidentiality of this information"),
         QStringLiteral("The displayed information may contain vendor, patient, or employee "
                        "individually-identifiable information requiring appropriate measures "
                        "be taken to secure the information and ensure confidentiality. I "
                        "understand the need to protect this information.")},
        {QStringLiteral("Users must ensure the confidentiality of this information"),
         QStringLiteral("OK?")},
        {QStringLiteral("Not Logged On"), QStringLiteral("Please Sign On first")},
    };
    // From here ShowMessage opens a real box. The checks up to SetScripted(true) are all EXPECT,
    // because a failed ASSERT would leave the test with scripting still off.
    TDialogAnswers::SetScripted(false);
    for (const Case& c : cases) {
        QFont bold = QApplication::font("QMdiSubWindowTitleBar");
        bold.setBold(true);
        // The computed width must exceed the bare caption in the bold title font, as a title bar
        // needs room for more than its text.
        EXPECT_GT(TitleBarWidth(c.Caption), QFontMetrics(bold).horizontalAdvance(c.Caption));
        // Measured inside the box's modal loop, then the box is closed whatever was found.
        int width = 0, screen = 0, labelHeight = 0, neededHeight = 0, labelRight = 0, inside = 0;
        QString shownText;
        // ShowMessage blocks, so the measuring is queued before it. The zero timer fires once the
        // box's own event loop runs.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            width = box->width();
            screen = box->screen()->availableGeometry().width();
            inside = box->contentsRect().right();
            // qt_msgbox_label is the object name Qt gives to the text label inside a QMessageBox.
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
                shownText = label->text();
                labelHeight = label->height();
                // The height the wrapped text needs at the width the label really got; a smaller
                // label would cut off lines.
                neededHeight = label->heightForWidth(label->width());
                labelRight = label->geometry().right();
            }
            // Ends the modal loop and makes ShowMessage return Ok. The button exists because the
            // call below asks for Ok and Cancel.
            box->button(QMessageBox::Ok)->click();
        });
        EXPECT_EQ(ShowMessage(nullptr, c.Text, c.Caption, QMessageBox::NoIcon,
                              QMessageBox::Ok | QMessageBox::Cancel),
                  QMessageBox::Ok);
        const std::string what = c.Caption.toStdString() + " / " + c.Text.toStdString();
        // On a screen narrower than the caption needs, the box is only required to reach the
        // available screen width.
        EXPECT_GE(width, std::min(TitleBarWidth(c.Caption), screen)) << what;
        EXPECT_EQ(shownText, c.Text) << what;
        EXPECT_GE(labelHeight, neededHeight) << what;
        EXPECT_LE(labelRight, inside) << what;
    }
    TDialogAnswers::SetScripted(true);
}

}  // namespace
}  // namespace kestrine

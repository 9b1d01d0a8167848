/*
 * Checks how a sign-on window takes its place, size, font and colours from stored settings, and
 * how its properties window changes them. A bare test window applies the stored values in its
 * constructor, so tests store values first and build the window afterwards. The properties window
 * and the questions it opens are modal and are driven by queued steps, each queued before the
 * click or call that opens its window. Results are read back from the settings store, where a
 * missing value means the default. The last tests check the text forms of the values and the
 * colour numbers without a window.
 */
#include "broker/carrowin.h"
#include "broker/registry.h"
#include "broker/widgets/dialog_answers.h"
#include "broker/widgets/znv_rich_edit.h"
#include "platform/registry_store.h"
#include "signon/widgets/radio_group.h"
#include "signon/widgets/signon_configuration.h"
#include "signon/widgets/signon_look.h"
#include "signon/widgets/signon_values.h"
#include "tests/support/process_state_scope.h"
#include "tests/support/temp_settings.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>
#include <optional>

namespace kestrine {
namespace {

// A window with the shared sign-on look and nothing else, at the sign-on window's design size.
class TLookWindow : public TSignonLookWindow {
  public:
    // The text box gets Courier New at 10 points before SetUpLook is called, and that is the font
    // a window has when nothing is stored. SetUpLook comes last because it needs the finished text
    // box. It applies the stored settings, so this constructor throws EConvertError when one of
    // the numbers among them cannot be read.
    TLookWindow() : TSignonLookWindow(nullptr, QSize(771, 546)) {
        auto* text = new TZNVRichEdit(this);
        QFont font(QStringLiteral("Courier New"));
        font.setPointSize(10);
        text->setFont(font);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(text);
        layout->addWidget(MenuButton());
        SetUpLook(text);
    }

  protected:
    QString AboutBrokerVersion() const override { return QStringLiteral("ZNV*1.1*65"); }
};

// Returns nullopt for a missing value, which keeps "removed" apart from "stored as empty text".
std::optional<std::string> Stored(const char* name) {
    return registry_store::ReadValue(RegistryRoot::CurrentUser, kSignonKey, name);
}

void Store(const char* name, const std::string& value) {
    WriteRegistryString(RegistryRoot::CurrentUser, kSignonKey, name, value);
}

// A snapshot of all sign-on values, empty if the key cannot be listed. Tests compare one from
// before with one from after to show that nothing was written, changed or removed.
std::map<std::string, std::string> AllStored() {
    std::map<std::string, std::string> all;
    if (auto values = registry_store::ListValues(RegistryRoot::CurrentUser, kSignonKey)) {
        for (const TRegistryValue& v : *values) {
            all[v.Name] = v.Data;
        }
    }
    return all;
}

// Asks the palette instead of naming a colour, so the tests hold under any desktop theme.
QColor WindowColor() {
    return QApplication::palette().color(QPalette::Active, QPalette::Base);
}

class SignonSettings : public test::TempSettingsTest {
  protected:
    // A width of 1280 with normal fonts keeps windows from being maximised. Tests of other screens
    // override it again before they build their window.
    void SetUp() override { SetScreenMetricsOverride(TScreenMetrics{1280, false}); }
    void TearDown() override { EXPECT_EQ(TDialogAnswers::UnusedAnswers(), 0); }

    // Runs the properties window from w; step drives it.
    static int Properties(TLookWindow& w, std::function<void(TfrmSignonConfig&)> step) {
        TDialogAnswers::QueueModalStep(
            [step = std::move(step)](QDialog& d) { step(static_cast<TfrmSignonConfig&>(d)); });
        TSignonConfiguration configuration(&w);
        return configuration.ShowModal();
    }

    static void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
    // On the button's circle, not the empty space the layout gives it.
    static void Click(QRadioButton* w) {
        // A radio button reacts only around its circle and text, and the layout may stretch it
        // well beyond them, so a click in its centre could miss. The check after it makes a missed
        // click show up here.
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
        ASSERT_TRUE(w->isChecked()) << w->text().toStdString();
    }

    test::ProcessStateScope FreshProcess;
};

TEST_F(SignonSettings, StoredPlaceAndTheRememberRule) {
    struct Case {
        const char* Stored;
        std::optional<QPoint> Place;  // nullopt: centred
        const char* AfterMoveAndClose;
    };
    // The text is choice^top^left, so "2^100^200" means x 200 and y 100. Choice 2 stores the place
    // again on closing: after move(250, 150) that is "2^150^250". Choices 1 and 0 leave the stored
    // text alone. An unreadable top centres the window, but the choice 2 in front of it still
    // counts on closing.
    const Case cases[] = {
        {"2^100^200", QPoint(200, 100), "2^150^250"},
        {"1^100^200", QPoint(200, 100), "1^100^200"},
        {"0", std::nullopt, "0"},
        {"2^top^200", std::nullopt, "2^150^250"},
    };
    // Built while nothing is stored, so its position is the centred one that the nullopt cases are
    // compared with.
    TLookWindow reference;
    const QPoint centred = reference.pos();
    for (const Case& c : cases) {
        Store("SignonPos", c.Stored);
        TLookWindow w;
        EXPECT_EQ(w.pos(), c.Place.value_or(centred)) << c.Stored;
        w.move(250, 150);
        // Closing by reject stores the place too; the size test closes with accept.
        w.reject();
        EXPECT_EQ(Stored("SignonPos"), c.AfterMoveAndClose) << c.Stored;
    }
}

TEST_F(SignonSettings, StoredSizeAndTheRememberRule) {
    // Sizes are stored as choice^width^height, unlike positions, which put the vertical value
    // first.
    Store("SignonSiz", "2^500^400");
    {
        TLookWindow w;
        EXPECT_EQ(w.size(), QSize(500, 400));
        w.resize(640, 480);
        w.accept();
    }
    EXPECT_EQ(Stored("SignonSiz"), "2^640^480");

    // One unreadable part drops the whole size: the height 400 is not used on its own.
    Store("SignonSiz", "1^x^400");
    TLookWindow w;
    EXPECT_EQ(w.size(), QSize(771, 546));
}

TEST_F(SignonSettings, StoredColoursAndStyle) {
    // A stored 0 stands for the standard window colour, not for black.
    Store("IntroBackClr", "0");
    // Red is the lowest byte of a colour number, so 255 is pure red.
    Store("IntroTextClr", "255");
    // The letters may come in any order; here strike-out stands before bold.
    Store("IntroTextStyle", "SB");
    Store("IntroTextFont", "DejaVu Sans^14");
    TLookWindow w;
    EXPECT_EQ(w.TextArea()->Color(), WindowColor());
    EXPECT_NE(w.TextArea()->Color(), QColor(Qt::black));
    EXPECT_EQ(w.TextArea()->FontColor(), QColor(255, 0, 0));
    QFont f = w.TextArea()->font();
    EXPECT_TRUE(f.bold());
    EXPECT_TRUE(f.strikeOut());
    EXPECT_FALSE(f.italic());
    EXPECT_FALSE(f.underline());
    EXPECT_EQ(f.family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(f.pointSize(), 14);

    Store("IntroBackClr", std::to_string(0x00FF00));  // green as the colour value
    TLookWindow green;
    EXPECT_EQ(green.TextArea()->Color(), QColor(0, 255, 0));
}

TEST_F(SignonSettings, DefaultsWhenNothingIsStored) {
    TLookWindow w;
    EXPECT_EQ(w.size(), QSize(771, 546));
    EXPECT_EQ(w.TextArea()->Color(), WindowColor());
    EXPECT_EQ(w.TextArea()->font().family(), QStringLiteral("Courier New"));
    EXPECT_EQ(w.TextArea()->font().pointSize(), 10);
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(w.windowState().testFlag(Qt::WindowMaximized));
    // The defaults name the same font that the test window gave its text box before the look was
    // set up.
    EXPECT_EQ(DefaultSignonValues().IntroFont(), "Courier New^10");
}

TEST_F(SignonSettings, NonNumericSettingsFailTheWindow) {
    for (const char* name : {"IntroBackClr", "IntroTextClr"}) {
        // Each pass gets settings of its own. Otherwise the bad background colour of the first
        // pass would still raise the error in the second, and the text colour would not be tested.
        test::TempSettings fresh;
        Store(name, "blue");
        try {
            TLookWindow w;
            ADD_FAILURE() << name << " accepted";
        } catch (const EConvertError& e) {
            // The message quotes the bad text, so a user can tell which value to look for.
            EXPECT_STREQ(e.what(), "'blue' is not a valid integer value");
        }
    }
    // The size after the ^ must be a number too; unlike a bad position or size, a bad font size is
    // an error.
    Store("IntroTextFont", "Arial^big");
    EXPECT_THROW(TLookWindow(), EConvertError);
}

TEST_F(SignonSettings, SmallOrLargeFontScreensMaximiseAndScaleTheText) {
    struct Case {
        TScreenMetrics Screen;
        bool Maximised;
        int PointSize;
    };
    // Each screen is a width and whether fonts are large. Below 800 pixels, or with large fonts,
    // the window is maximised and the point size follows the width: 640 gives 9, 1024 gives 15 and
    // 1920 gives 28. At 800 with normal fonts the window keeps its size and its 10 points.
    const Case cases[] = {
        {{799, false}, true, 11}, {{640, false}, true, 9},  {{800, false}, false, 10},
        {{1280, true}, true, 19}, {{1920, true}, true, 28}, {{1024, true}, true, 15},
    };
    for (const Case& c : cases) {
        SetScreenMetricsOverride(c.Screen);
        TLookWindow w;
        EXPECT_EQ(w.windowState().testFlag(Qt::WindowMaximized), c.Maximised) << c.Screen.Width;
        EXPECT_EQ(w.TextArea()->font().pointSize(), c.PointSize) << c.Screen.Width;
    }

    // The user's appearance scheme asks for large fonts by its name, in any case.
    struct Scheme {
        const char* Name;
        bool Maximised;
        int PointSize;
    };
    // The override says normal fonts, so a maximised window can come only from the scheme's name.
    // The result of 19 points matches the 1280 case with large fonts above.
    SetScreenMetricsOverride(TScreenMetrics{1280, false});
    for (const Scheme& s :
         {Scheme{"Windows Standard (large)", true, 19}, Scheme{"Windows Standard", false, 10}}) {
        WriteRegistryString(RegistryRoot::CurrentUser, "Control Panel\\Appearance", "Current",
                            s.Name);
        TLookWindow w;
        EXPECT_EQ(w.windowState().testFlag(Qt::WindowMaximized), s.Maximised) << s.Name;
        EXPECT_EQ(w.TextArea()->font().pointSize(), s.PointSize) << s.Name;
    }
}

TEST_F(SignonSettings, ConfirmingUnchangedChoicesWritesNothing) {
    TLookWindow w;
    // Taken after the window is built, so anything its constructor might store is not counted as a
    // change.
    const auto before = AllStored();
    int result = Properties(w, [](TfrmSignonConfig& p) {
        EXPECT_EQ(p.rgWindowPosition->ItemIndex(), 0);
        EXPECT_EQ(p.rgWindowSize->ItemIndex(), 0);
        EXPECT_EQ(p.rgBackgroundColor->ItemIndex(), 0);
        // Cancel is the default button, so pressing Enter does not confirm the choices by
        // accident.
        EXPECT_TRUE(p.btnCancel->isDefault());
        Click(p.btnOK);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(AllStored(), before);
}

TEST_F(SignonSettings, PositionAndSizeChoices) {
    Store("SignonPos", "2^100^200");
    TLookWindow w;
    // Moved and resized before the properties open, because the "current" choices take the
    // window's geometry at that moment and not the stored one.
    w.move(300, 40);
    w.resize(700, 500);
    Properties(w, [](TfrmSignonConfig& p) {
        // The selected item is the number in front of the first ^ of the stored text.
        EXPECT_EQ(p.rgWindowPosition->ItemIndex(), 2);
        Click(p.rgWindowPosition->Item(0));
        Click(p.rgWindowSize->Item(1));
        Click(p.btnOK);
    });
    // Center is the default again: its value goes; Current stores the size of this moment.
    EXPECT_EQ(Stored("SignonPos"), std::nullopt);
    // With no stored value, SignonPosText falls back to the default "0", which means centred.
    EXPECT_EQ(SignonPosText(), "0");
    EXPECT_EQ(Stored("SignonSiz"), "1^700^500");
    // The window goes back to its designed place and size.
    EXPECT_EQ(w.size(), QSize(771, 546));

    w.move(20, 30);
    Properties(w, [](TfrmSignonConfig& p) {
        Click(p.rgWindowPosition->Item(1));
        Click(p.btnOK);
    });
    // move(20, 30) sets x 20 and y 30, and the top is stored first: "1^30^20".
    EXPECT_EQ(Stored("SignonPos"), "1^30^20");
}

TEST_F(SignonSettings, FontChoiceFromTheDialog) {
    TLookWindow w;
    QFont chosen(QStringLiteral("DejaVu Serif"));
    chosen.setPointSize(13);
    chosen.setBold(true);
    chosen.setItalic(true);
    // Queued up front for the font dialog, which opens only after the question about the default
    // font is answered with No.
    TDialogAnswers::QueueFont(TChosenFont{chosen, QColor(0, 0, 128)});
    Properties(w, [](TfrmSignonConfig& p) {
        // Queued inside the outer step, because the question opens from the click on btnChangeFont
        // below. That click returns only when the question and the font dialog are done, so OK
        // then confirms the new font.
        TDialogAnswers::QueueModalStep([](QDialog& q) {
            auto& question = static_cast<TfrmSignonDialog&>(q);
            EXPECT_EQ(question.windowTitle(), QStringLiteral("Configuration Selection Question"));
            EXPECT_EQ(question.lblQuestion->text(),
                      QStringLiteral("Do you want to use the Default Font face and size?"));
            Click(question.btnNO);
        });
        Click(p.btnChangeFont);
        Click(p.btnOK);
    });
    EXPECT_EQ(Stored("IntroTextStyle"), "BI");
    EXPECT_EQ(Stored("IntroTextFont"), "DejaVu Serif^13");
    // Blue is the third byte, so QColor(0, 0, 128) is stored as 128 << 16 = 8388608.
    EXPECT_EQ(Stored("IntroTextClr"), std::to_string(128 << 16));
    // Accepts a missing or an empty value: choosing a font must not store a background colour.
    EXPECT_EQ(Stored("IntroBackClr").value_or(""), "");

    // The dialog was preset with the font in use.
    ASSERT_EQ(TDialogAnswers::ShownChoices().size(), 1u);
    EXPECT_EQ(TDialogAnswers::ShownChoices()[0].InitialFont.family(),
              QStringLiteral("Courier New"));
    EXPECT_EQ(TDialogAnswers::ShownChoices()[0].InitialFont.pointSize(), 10);
    // And the text area shows the new font at once.
    EXPECT_TRUE(w.TextArea()->font().bold());
    EXPECT_TRUE(w.TextArea()->font().italic());
    EXPECT_EQ(w.TextArea()->FontColor(), QColor(0, 0, 128));

    // Taking the default font again removes the stored values.
    Properties(w, [](TfrmSignonConfig& p) {
        TDialogAnswers::QueueModalStep(
            [](QDialog& q) { Click(static_cast<TfrmSignonDialog&>(q).btnOK); });
        Click(p.btnChangeFont);
        Click(p.btnOK);
    });
    EXPECT_EQ(Stored("IntroTextStyle"), std::nullopt);
    EXPECT_EQ(Stored("IntroTextFont"), std::nullopt);
    EXPECT_EQ(Stored("IntroTextClr"), std::nullopt);
}

TEST_F(SignonSettings, CancelledFontDialogKeepsTheFontInUse) {
    Store("IntroTextFont", "DejaVu Sans^12");
    TLookWindow w;
    const auto before = AllStored();
    // An empty answer stands for a font dialog that the user cancels.
    TDialogAnswers::QueueFont(std::nullopt);
    Properties(w, [](TfrmSignonConfig& p) {
        TDialogAnswers::QueueModalStep(
            [](QDialog& q) { Click(static_cast<TfrmSignonDialog&>(q).btnNO); });
        Click(p.btnChangeFont);
        // The properties are confirmed with OK, so unchanged settings here come from the cancelled
        // font dialog and not from a cancelled properties window.
        Click(p.btnOK);
    });
    EXPECT_EQ(AllStored(), before);
}

TEST_F(SignonSettings, BackgroundColourChoice) {
    TLookWindow w;
    TDialogAnswers::QueueColor(QColor(10, 20, 30));
    Properties(w, [](TfrmSignonConfig& p) {
        TDialogAnswers::QueueModalStep([](QDialog& q) {
            auto& question = static_cast<TfrmSignonDialog&>(q);
            EXPECT_EQ(
                question.lblQuestion->text(),
                QStringLiteral("Do you want to use the standard Windows Window Background Color?"));
            Click(question.btnNO);
        });
        Click(p.rgBackgroundColor->Item(1));
        Click(p.btnOK);
    });
    // Red, green and blue go into the low, middle and high byte: 10 + 20 * 256 + 30 * 65536 =
    // 1971210.
    EXPECT_EQ(Stored("IntroBackClr"), std::to_string(10 | 20 << 8 | 30 << 16));
    EXPECT_EQ(w.TextArea()->Color(), QColor(10, 20, 30));

    // The standard colour is the default: the value goes again.
    Properties(w, [](TfrmSignonConfig& p) {
        TDialogAnswers::QueueModalStep(
            [](QDialog& q) { Click(static_cast<TfrmSignonDialog&>(q).btnOK); });
        // Clicking the item again asks the question again, and OK now picks the standard colour
        // without opening the colour dialog.
        Click(p.rgBackgroundColor->Item(1));
        Click(p.btnOK);
    });
    EXPECT_EQ(Stored("IntroBackClr"), std::nullopt);
    EXPECT_EQ(w.TextArea()->Color(), WindowColor());
}

TEST_F(SignonSettings, DefaultsButtonAsksThenRemovesEverything) {
    Store("SignonPos", "2^100^200");
    Store("IntroTextStyle", "U");
    Store("IntroBackClr", "255");
    TLookWindow w;
    // The window is shown because the confirmation opens over it, and its caption is compared with
    // the question's owner at the end.
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    TDialogAnswers::QueueMessageAnswer(QMessageBox::No);
    // The properties window closes with mrDefaults before the question is asked, so this result
    // comes back even when the answer is No. The stored values show whether the reset took place.
    EXPECT_EQ(Properties(w, [](TfrmSignonConfig& p) { Click(p.btnDefaults); }),
              TfrmSignonConfig::mrDefaults);
    EXPECT_EQ(Stored("IntroTextStyle"), "U");

    TDialogAnswers::QueueMessageAnswer(QMessageBox::Yes);
    Properties(w, [](TfrmSignonConfig& p) { Click(p.btnDefaults); });
    // All six values must be gone, including those this test never stored.
    for (const char* name : {"SignonPos", "SignonSiz", "IntroBackClr", "IntroTextFont",
                             "IntroTextClr", "IntroTextStyle"}) {
        EXPECT_EQ(Stored(name), std::nullopt) << name;
    }
    EXPECT_EQ(SignonPosText(), "0");
    EXPECT_FALSE(w.TextArea()->font().underline());
    EXPECT_EQ(w.TextArea()->Color(), WindowColor());

    const auto& asked = TDialogAnswers::ShownMessages();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].Text,
              QStringLiteral("Are you sure you want to reset all settings to their defaults?"));
    EXPECT_EQ(asked[0].Icon, QMessageBox::Warning);
    EXPECT_EQ(asked[0].Buttons, QMessageBox::Yes | QMessageBox::No);
    // The properties window has closed: the question opens over the window that is still up.
    for (const TShownMessage& m : asked) {
        EXPECT_EQ(m.OwnerCaption, w.windowTitle());
        // The question has to stay on top whenever its owner does, or it could open hidden behind
        // it.
        EXPECT_EQ(m.StaysOnTop, w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }
}

TEST_F(SignonSettings, CancelStoresNothing) {
    TLookWindow w;
    const auto before = AllStored();
    EXPECT_EQ(Properties(w,
                         [](TfrmSignonConfig& p) {
                             // A choice is really made before Cancel, so the unchanged settings
                             // show that it was dropped.
                             Click(p.rgWindowPosition->Item(2));
                             Click(p.btnCancel);
                         }),
              QDialog::Rejected);
    EXPECT_EQ(AllStored(), before);
}

TEST_F(SignonSettings, PropertiesAndAboutCommands) {
    TLookWindow w;
    QList<QAction*> actions = w.SystemMenu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("&Properties..."));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("&About Carrowin"));

    actions[0]->trigger();  // scripted: the properties window closes as by its title bar
    actions[1]->trigger();
    EXPECT_EQ(TDialogAnswers::ShownWindows(),
              (std::vector<QString>{QStringLiteral("Sign-on Properties"),
                                    QStringLiteral("About Carrowin")}));
}

TEST_F(SignonSettings, BadStoredChoiceStopsThePropertiesWithTheError) {
    Store("SignonPos", "x^1^2");
    TLookWindow w;
    // Opening the window reads just the place: top 1 and left 2 give the point (2, 1). The bad
    // choice in front does not matter until the properties need it as a number.
    EXPECT_EQ(w.pos(), QPoint(2, 1));
    w.SystemMenu()->actions()[0]->trigger();
    // The error comes up before the properties window opens, and it reaches the user as a message
    // box instead of leaving the menu command as an exception.
    EXPECT_TRUE(TDialogAnswers::ShownWindows().empty());
    ASSERT_EQ(TDialogAnswers::ShownMessages().size(), 1u);
    EXPECT_EQ(TDialogAnswers::ShownMessages()[0].Text,
              QStringLiteral("'x' is not a valid integer value"));
}

TEST(SignonValues, StyleLettersAndTexts) {
    // Letters are written in the fixed order B, I, U, S, whatever order the flags are combined in,
    // so equal styles give equal text.
    EXPECT_EQ(StyleLetters(fsStrikeOut | fsBold), "BS");
    EXPECT_EQ(StyleLetters(fsItalic | fsUnderline | fsBold | fsStrikeOut),
              "BIU"
              "S");
    EXPECT_EQ(StylesFromLetters("SB"), fsBold | fsStrikeOut);
    // Unknown characters are skipped, and lower-case letters count as unknown, so "bius" gives no
    // style at all.
    EXPECT_EQ(StylesFromLetters("xIx"), fsItalic);
    EXPECT_EQ(StylesFromLetters("bius"), 0u);

    TSignonValues v;
    v.SetPosition("2^100^200");
    EXPECT_EQ(v.Top(), 100);
    EXPECT_EQ(v.Left(), 200);
    // "0" has no coordinates, and the earlier top of 100 stays in place instead of being reset.
    v.SetPosition("0");
    EXPECT_EQ(v.Top(), 100);
    v.SetSize("1^640^480");
    EXPECT_EQ(v.Width(), 640);
    EXPECT_EQ(v.Height(), 480);
    v.SetIntroFont("Arial^12");
    EXPECT_EQ(v.Font().Name, "Arial");
    EXPECT_EQ(v.Font().Size, 12);
    v.SetTextColor(255);
    EXPECT_EQ(v.Font().Color, 255);
    // Replaces name, size, style and colour in one go; the stored texts are then built from the
    // new font.
    v.SetFont(TSignonFont{"Serif", 9, fsItalic, clWindowText});
    EXPECT_EQ(v.IntroFont(), "Serif^9");
    EXPECT_EQ(v.IntroFontStyles(), "I");
}

TEST(ColorValues, RgbAndSystemColoursRoundTrip) {
    QPalette palette = QApplication::palette();
    // Turning a colour into its number and back must give the same colour, from black (0) to white
    // (0xFFFFFF).
    for (QColor c : {QColor(0, 0, 0), QColor(255, 0, 0), QColor(1, 2, 3), QColor(255, 255, 255)}) {
        EXPECT_EQ(ResolveColor(ColorValue(c), palette), c);
    }
    EXPECT_EQ(ColorValue(QColor(255, 0, 0)), 255);
    EXPECT_EQ(ColorValue(QColor(0, 0, 255)), 0xFF0000);
    // The two system colours are negative, so they cannot be mistaken for an RGB number, which
    // lies between 0 and 0xFFFFFF.
    EXPECT_EQ(clWindow, -16777211);
    EXPECT_EQ(clWindowText, -16777208);
    // Two different colours show which palette role each system colour takes: Base for the window
    // and Text for its text. The palette is a local copy, so the application's own is not changed.
    palette.setColor(QPalette::Base, QColor(1, 1, 1));
    palette.setColor(QPalette::Text, QColor(2, 2, 2));
    EXPECT_EQ(ResolveColor(clWindow, palette), QColor(1, 1, 1));
    EXPECT_EQ(ResolveColor(clWindowText, palette), QColor(2, 2, 2));
}

}  // namespace
}  // namespace kestrine

#pragma once

#include <QDialog>
#include <QString>

#include <string>

#include "signon/widgets/color_value.h"

class QLabel;
class QPushButton;

namespace kestrine {

class TRadioGroup;
class TSignonConfiguration;
class TSignonLookWindow;

// "Configuration Selection Question": a yes-or-no question of the properties window.
class TfrmSignonDialog : public QDialog {
    Q_OBJECT

  public:
    explicit TfrmSignonDialog(QWidget* parent = nullptr);

    QLabel* lblQuestion = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnNO = nullptr;
};

// "Sign-on Properties". Its Controller makes the choices; the window only forwards the clicks.
class TfrmSignonConfig : public QDialog {
    Q_OBJECT

  public:
    // The modal result of the "&Defaults" button.
    static constexpr int mrDefaults = 5;

    explicit TfrmSignonConfig(QWidget* parent = nullptr);

    TSignonConfiguration* Controller = nullptr;

    TRadioGroup* rgWindowPosition = nullptr;   // Center, Current, Remember
    TRadioGroup* rgWindowSize = nullptr;       // Normal, Current, Remember
    TRadioGroup* rgBackgroundColor = nullptr;  // Current, Select New
    QPushButton* btnChangeFont = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnDefaults = nullptr;
    QPushButton* btnHelp = nullptr;
};

// Runs the properties window and keeps its choices; reads and writes the sign-on settings.
// Measures and restyles the sign-on window it was opened from (none: nothing to measure, the
// stored place is kept).
class TSignonConfiguration {
  public:
    explicit TSignonConfiguration(TSignonLookWindow* signonWindow = nullptr);
    virtual ~TSignonConfiguration();
    TSignonConfiguration(const TSignonConfiguration&) = delete;
    TSignonConfiguration& operator=(const TSignonConfiguration&) = delete;

    std::string OrigHelp;
    TColor FIntroBackColor = clWindow;
    std::string FIntroFontValue;
    std::string FIntroFontStyles;
    TColor FIntroTextColor = clWindowText;
    std::string FPosition = "0";
    std::string FSize = "0";

    void ReadRegistrySettings();

    virtual void ResetToDefaults();
    virtual void ApplySettings();
    virtual void ChooseBackgroundColor();
    virtual void ChooseIntroFont();
    // The properties window's modal result: accepted, rejected or mrDefaults.
    virtual int ShowModal();

    // The properties window while ShowModal runs.
    TfrmSignonConfig* ConfigWindow() const { return FConfigWindow; }

  private:
    TSignonLookWindow* FSignonWindow = nullptr;
    TfrmSignonConfig* FConfigWindow = nullptr;
};

}  // namespace kestrine

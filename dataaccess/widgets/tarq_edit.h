#pragma once

#include <QLineEdit>

#include "dataaccess/tarq_control.h"

class QFocusEvent;

namespace kestrine {

// Entering and leaving a control as the user sees it: the focus coming from or going to another
// control of the window. Focus lost to a pop-up, another window or a message box, and given
// back when the window is active again, is neither.
class TFocusTracker {
  public:
    // True when the focus-in enters the control.
    bool Enters(const QFocusEvent& event);
    // True when the focus-out leaves it.
    bool Leaves(const QFocusEvent& event);

  private:
    bool FInside = false;
};

// True when the user could move the focus to the widget: shown, enabled and focusable.
bool CanFocusWidget(const QWidget& widget);
// Gives the widget the focus once the focus change in progress is over, its window first.
void FocusWidgetLater(QWidget& widget);

// A single-line edit bound to a field of a record.
class TTarqEdit : public QLineEdit, public TTarqControl {
    Q_OBJECT

  public:
    explicit TTarqEdit(QWidget* parent = nullptr);

    TTarqControlKind Kind() const override { return TTarqControlKind::Edit; }
    // The text when the control was entered.
    const std::string& TarqTag() const { return FTarqTag; }
    void SetTarqTag(std::string tag) { FTarqTag = std::move(tag); }

    // Sets the text as the program does (not as loading does): a validation may follow.
    void SetText(const QString& text);

    void AutoValidate() override;
    std::string ControlText() const override { return text().toStdString(); }
    void ShowLoadedText(const std::string& text) override;
    bool CanTakeFocus() const override;
    void TakeFocus() override;

  signals:
    void Entered();
    void Exited();
    void Changed();

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void TextChanged();

    std::string FTarqTag;
    bool FLoading = false;
    bool FValidating = false;
    TFocusTracker FFocus;
};

}  // namespace kestrine

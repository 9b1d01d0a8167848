#pragma once

#include <QLabel>

#include "dataaccess/tarq_control.h"

namespace kestrine {

// A label bound to a field of a record: its caption shows the external value.
class TTarqLabel : public QLabel, public TTarqControl {
    Q_OBJECT

  public:
    explicit TTarqLabel(QWidget* parent = nullptr);
    explicit TTarqLabel(const QString& caption, QWidget* parent = nullptr);

    TTarqControlKind Kind() const override { return TTarqControlKind::Label; }
    std::string Caption() const { return text().toStdString(); }
    void SetCaption(const std::string& caption) { setText(QString::fromStdString(caption)); }

    // A label is never edited, so it has nothing to validate when left.
    void AutoValidate() override {}
    std::string ControlText() const override { return Caption(); }
    void ShowLoadedText(const std::string& text) override { SetCaption(text); }
    bool CanTakeFocus() const override { return false; }
    void TakeFocus() override {}
};

}  // namespace kestrine

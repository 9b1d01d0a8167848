#pragma once

// What the detail display's files share: small conversions, texts, and the window's helpers
// for the grid's printing and the call's progress.
#include <QAction>
#include <QColor>
#include <QCoreApplication>
#include <QDate>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPrinter>
#include <QPushButton>
#include <QStatusBar>

#include "app/detail_display.h"
#include "broker/call_watch.h"
#include "broker/widgets/dialog_answers.h"
#include "dataaccess/widgets/tarq_combo_box.h"
#include "dataaccess/widgets/tarq_label.h"
#include "grid/widgets/grid_platform.h"
#include "orders/display_dates.h"

namespace kestrine {

inline QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

inline TDateSerial SerialOf(const QDate& date) {
    return EncodeDate(date.year(), date.month(), date.day());
}

inline void SetTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

inline constexpr const char* kDisplayCaption = "&Display";

// A custom data box's text with no custom data chosen.
inline constexpr const char* kNoCustomChoice = "None -";

// The desktop's printing, with a PDF file counting as a printer: a machine without any printer
// still prints to a file.
class TfrmDataTool::TGridPrinting : public TGridPlatform {
  public:
    explicit TGridPrinting(TSortGrid& grid) : FGrid(grid) {}
    void ShowError(QWidget* parent, const std::string& text) override {
        ShowMessage(parent, QString::fromStdString(text), QString(), QMessageBox::Critical,
                    QMessageBox::Ok);
    }
    bool PrinterInstalled() override {
        return FGrid.Printer().outputFormat() == QPrinter::PdfFormat ||
               TGridPlatform::Desktop().PrinterInstalled();
    }
    bool ExecutePrintDialog(QWidget* parent, QPrinter& printer, TPrintRange& range,
                            uint32_t& copies) override {
        return TGridPlatform::Desktop().ExecutePrintDialog(parent, printer, range, copies);
    }

  private:
    TSortGrid& FGrid;
};

// Reports the reply as it comes in, and keeps the window painting and answering Cancel.
class TfrmDataTool::TWatch : public TCallWatch {
  public:
    explicit TWatch(TfrmDataTool& window) : FWindow(window) { FSince.start(); }
    void Progress(const TCallProgress& progress) override {
        // A reply pours in many blocks a second: the window hears of it often enough to paint
        // and answer Cancel, not at every block.
        if (FSince.elapsed() < kEveryMs) {
            return;
        }
        FSince.restart();
        FWindow.ShowProgress(progress.Bytes, progress.Lines);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

  private:
    static constexpr qint64 kEveryMs = 40;
    TfrmDataTool& FWindow;
    QElapsedTimer FSince;
};

}  // namespace kestrine

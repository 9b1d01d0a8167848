#pragma once

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include "dataaccess/tarq_component.h"
#include "dataaccess/tarq_objects.h"
#include "dataaccess/tarq_user_interface.h"

class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;

namespace kestrine {

class TTarqFiler;
class TTarqControl;

// The report of one server error: number in the caption, file, field and record, the text.
class TFrmDisplayError : public QDialog {
    Q_OBJECT

  public:
    explicit TFrmDisplayError(QWidget* parent = nullptr);

    // Fills the window from the error; the Help button shows when helpButton.
    void Show(const TTarqErrorObj& error, bool helpButton, const TTarqHelpList& helpList);

    QPlainTextEdit* memError = nullptr;
    QLabel* lblFile = nullptr;
    QLabel* lblField = nullptr;
    QLabel* lblIENS = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnHelp = nullptr;

  private:
    void btnHelpClick();
    TTarqHelpList FHlpList;
};

// A help text of a field.
class TFrmDisplayHelp : public QDialog {
    Q_OBJECT

  public:
    explicit TFrmDisplayHelp(QWidget* parent = nullptr);
    void Show(const TTarqHelpObj& help);

    QPlainTextEdit* memHelp = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* bbtnPrint = nullptr;
};

// The filer's list of controls that lack a required value; shown without blocking.
class TfrmDataProblemList : public QDialog {
    Q_OBJECT

  public:
    explicit TfrmDataProblemList(QWidget* parent = nullptr);
    void Fill(const TTarqFiler& filer);

    QListWidget* ProblemListBox = nullptr;
    QPushButton* BitBtn1 = nullptr;

  private:
    void ProblemListBoxDblClick(QListWidgetItem* item);
    void BitBtn1Click();
    const TTarqFiler* FFiler = nullptr;
};

// A panel showing one line of field help.
class TTarqHelpPanel : public QLabel, public TTarqDisplayPanel {
    Q_OBJECT

  public:
    explicit TTarqHelpPanel(QWidget* parent = nullptr);
    std::string Caption() const override { return text().toStdString(); }
    void SetCaption(const std::string& caption) override {
        setText(QString::fromStdString(caption));
    }
};

// A window as the components' owner: its active data-aware control is the focused one.
class TTarqFormOwner : public TTarqOwner {
  public:
    explicit TTarqFormOwner(QWidget& window) : FWindow(window) {}
    TTarqControl* ActiveTarqControl() override;
    QWidget& Window() const { return FWindow; }

  private:
    QWidget& FWindow;
};

// The components' windows shown for real. Install with SetTarqUserInterface once the
// application exists.
class TQtTarqUserInterface : public TTarqUserInterface {
  public:
    ~TQtTarqUserInterface() override;
    void ShowErrorWindow(const TTarqErrorObj& error, bool helpButton,
                         const TTarqHelpList& helpList) override;
    void ShowHelpWindow(const TTarqHelpObj& help) override;
    void ShowProblemList(TTarqFiler& filer) override;
    void CloseProblemList(TTarqFiler& filer) override;
    void ForgetFiler(TTarqFiler& filer) override;
    void QuestionBeep() override;

    // The problem window of a filer, or none before its first problem list.
    TfrmDataProblemList* ProblemWindow(const TTarqFiler& filer) const;

  private:
    struct ProblemWindowOf {
        const TTarqFiler* Filer;
        QPointer<TfrmDataProblemList> Window;  // its owner window may free it first
    };
    std::vector<ProblemWindowOf> FProblemWindows;
};

}  // namespace kestrine

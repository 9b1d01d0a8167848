#include "app/detail_display.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QLocale>

#include "app/detail_display_parts.h"
#include "app/order_filter.h"
#include "app/window_layout.h"
#include "broker/carrowin.h"
#include "broker/errors.h"
#include "broker/widgets/dialog_answers.h"
#include "dataaccess/widgets/tarq_combo_box.h"

namespace kestrine {

namespace {

constexpr TDisplayMessage kMsgConnectionLost = {
    "The connection to the server was lost. Sign on again to continue.", "Connection Lost"};
constexpr TDisplayMessage kMsgCancelEndedConnection = {
    "Cancelling the call ended the connection to the server. Sign on again to continue.",
    "Connection Lost"};
constexpr const char* kSearchingCaption = "Searching";

}  // namespace

void TfrmDataTool::Message(const TDisplayMessage& message) {
    ShowMessage(this, QString::fromUtf8(message.Text), QString::fromUtf8(message.Caption),
                QMessageBox::NoIcon, QMessageBox::Ok);
}

void TfrmDataTool::SetBusy(bool busy) {
    FBusy = busy;
    btnCancelCall->setVisible(busy);
    btnCancelCall->setEnabled(busy);
    for (QWidget* w : {static_cast<QWidget*>(btnDisplay), static_cast<QWidget*>(btnExcel),
                       static_cast<QWidget*>(btnPrint), static_cast<QWidget*>(btnClose)}) {
        w->setEnabled(!busy);
    }
    for (QAction* a : {mnuItemDisplay, mnuItemExcel, mnuItemExit}) {
        a->setEnabled(!busy);
    }
    if (busy) {
        lblProgress->setText(QStringLiteral("Waiting for the server..."));
    }
}

void TfrmDataTool::ShowProgress(std::size_t bytes, std::size_t lines) {
    const QLocale locale;
    lblProgress->setText(QStringLiteral("Received %1 bytes,\n%2 lines")
                             .arg(locale.toString(static_cast<qulonglong>(bytes)),
                                  locale.toString(static_cast<qulonglong>(lines))));
}

bool TfrmDataTool::SignedOn() {
    FBroker.CheckConnection();
    return FBroker.Connected() || FBroker.ConnectionLost();
}

bool TfrmDataTool::Reconnect() {
    FBroker.CheckConnection();
    if (FBroker.Connected() || !FBroker.ConnectionLost()) {
        return true;  // connected, or never was: the call itself connects
    }
    // Without a word the user would meet the sign-on window, or an error of the old connection.
    Message(FCancelledConnection ? kMsgCancelEndedConnection : kMsgConnectionLost);
    FCancelledConnection = false;
    FBroker.SetConnected(true);
    return FBroker.Connected();
}

void TfrmDataTool::ShowBrokerError(const EBrokerError& error) {
    ShowMessage(this, QString::fromUtf8(kBrokerErrorPrefix) + QString::fromStdString(error.what()),
                QApplication::applicationDisplayName(), QMessageBox::NoIcon, QMessageBox::Ok);
}

bool TfrmDataTool::RunCall(const std::function<void()>& call) {
    try {
        if (!Reconnect()) {
            return false;
        }
    } catch (const EBrokerError& e) {
        ShowBrokerError(e);
        return false;
    }
    SetBusy(true);
    FWatch->Rearm();
    FBroker.SetCallWatch(FWatch.get());
    struct TEnd {
        TfrmDataTool* W;
        ~TEnd() {
            W->FBroker.SetCallWatch(nullptr);
            W->SetBusy(false);
        }
    } end{this};
    try {
        call();
        FCancelledConnection = false;
        lblProgress->clear();
        return true;
    } catch (const EBrokerError& e) {
        if (e.Code == kErrCallCancelled) {
            // Ending the call dropped the connection; the next call makes a new one, saying so.
            FCancelledConnection = true;
            lblProgress->setText(QStringLiteral("Cancelled"));
            return false;
        }
        lblProgress->clear();
        ShowBrokerError(e);
        return false;
    }
}

void TfrmDataTool::btnCancelCallClick() {
    if (FBusy) {
        FWatch->Cancel();
        btnCancelCall->setEnabled(false);
    }
}

void TfrmDataTool::btnDisplayClick() {
    if (FBusy) {
        return;
    }
    lblDisRecFound->setText(QStringLiteral("0"));
    if (!SignedOn()) {
        Message(kMsgNotSignedOn);
        return;
    }
    if (const TDisplayMessage* problem = DateOrderProblem(FBegDateInternal, FEndDateInternal)) {
        Message(*problem);
        return;
    }
    // The grid keeps each reply's text: the last one's memory, once its rows let go of it, takes
    // the next reply, with room for one like it, so the reply lands in memory already in use
    // (no new pages to clear) and the buffer neither grows nor is copied on the way.
    std::string reply = GrdMain->ClearDataRows();
    if (GrdMain->RowCount() > 1) {
        GrdMain->SetRow(1);
        GrdMain->SetCells(0, 1, "");
    }
    if (OverLimit(SerialOf(dtpkrBegDate->date()), SerialOf(dtpkrEndDate->date()))) {
        Message(kMsgOverLimit);
        return;
    }
    btnDisplay->setText(QString::fromLatin1(kSearchingCaption));
    reply.clear();
    if (const size_t room = FLastReplyBytes + FLastReplyBytes / 8; reply.capacity() < room) {
        std::string fresh;  // exactly this room: reserve on a string that holds memory doubles it
        fresh.reserve(room);
        reply.swap(fresh);
    }
    RunCall([&] {
        FBroker.CreateContext(kContextName);
        PrepareOrderQuery(FBroker, FBegDateInternal, FEndDateInternal, FCustomValue);
        FBroker.strCall(reply);
    });
    btnDisplay->setText(QString::fromLatin1(kDisplayCaption));
    FLastReplyBytes = reply.size();
    FillOrders(std::move(reply));
    WriteItemHeadings();
}

void TfrmDataTool::FillOrders(std::string reply) {
    if (reply.empty()) {
        // An empty reply is no lines.
        lblDisRecFound->setText(QStringLiteral("0"));
        return;
    }
    // Every column is written in its own position again.
    GrdMain->Order().Reset();
    GrdMain->BeginUpdate();
    WriteOrderHeadings();
    // The grid takes the reply over, each row pointing at its line; then the date pieces become
    // dates. Order lines come in date order, so the last date read is mostly the next one too.
    std::vector<int> pieces;
    for (const TDisplayColumn& column : OrderColumns()) {
        pieces.push_back(column.Piece);
    }
    TDateCache dates;
    const int lines = GrdMain->FillRows(std::move(reply), pieces,
                                        [&](std::string_view piece) -> const std::string& {
                                            return OrderDateText(piece, FLocale, dates);
                                        });
    lblDisRecFound->setText(QString::number(lines));
    if (lines > 1) {
        GrdMain->SetRowCount(lines + 1);
        GrdMain->SetOptions(GrdMain->Options() | goColMoving);
    }
    GrdMain->WidenColumnsToData();
    GrdMain->EndUpdate();
    FFilter->RowsLoaded(lines);
    FLayout->OrdersShown();
}

void TfrmDataTool::cbxCustomDataDropDown(int box) {
    if (FBusy) {
        return;
    }
    TTarqComboBoxLookUp* combo = cbxCustomData[box];
    FTextBeforeDropDown[box] = combo->currentText();
    FDroppedDown[box] = true;
    FChosen[box] = false;
    combo->clear();
    combo->setEditText(QString());
    btnClearItemClick();
    RunCall([&] {
        FBroker.CreateContext(kContextName);
        PrepareCustomListQuery(FBroker);
        FBroker.Call();
    });
    // Through the box's own list, which selects nothing by itself; "None -" first, so that a
    // filter can be taken back.
    combo->Items().AddObject(kNoCustomChoice, nullptr);
    for (const std::string& line : FBroker.Results()) {
        combo->Items().AddObject(CustomChoiceText(line), nullptr);
    }
    if (FBroker.Results().size() == 1) {
        combo->setCurrentIndex(1);  // the one choice there is
    }
}

void TfrmDataTool::CustomListClosed(int box) {
    if (!FDroppedDown[box]) {
        return;
    }
    FDroppedDown[box] = false;
    if (FChosen[box]) {
        return;
    }
    TTarqComboBoxLookUp* combo = cbxCustomData[box];
    combo->setCurrentIndex(combo->findText(FTextBeforeDropDown[box]));
    combo->setEditText(FTextBeforeDropDown[box]);
}

void TfrmDataTool::cbxCustomDataEnter(int box) {
    cbxCustomData[box]->view()->setMinimumWidth(300);
}

void TfrmDataTool::cbxCustomDataExit(int box) {
    const TCustomChoice choice = SplitCustomChoice(cbxCustomData[box]->Text());
    FCustomHeading[box] = choice.Heading;
    FCustomValue[box] = choice.Value;
    // A choice wider than the box shows its heading, not its tail.
    if (QLineEdit* edit = cbxCustomData[box]->lineEdit()) {
        edit->setCursorPosition(0);
    }
}

void TfrmDataTool::GrdMainClick() {
    if (FBusy) {
        return;
    }
    const int row = GrdMain->Row();
    // A sort moves the selection along with its order: no new order is selected.
    if (row < 1 || GrdMain->Sorting()) {
        return;
    }
    // The order number from the "IEN 442" column wherever the user moved it.
    FSelectedOrderIEN = GrdMain->Cells(GrdMain->Order().PositionOf(kIenColumn), row);
    btnClearItemClick();
    Btn442Click();
}

void TfrmDataTool::btnClearItemClick() {
    grdItem->ClearDataRows();
    if (grdItem->RowCount() > 1) {
        grdItem->SetRow(1);
        grdItem->SetCells(0, 1, "");
    }
    grdItem->SetRowCount(5);
}

void TfrmDataTool::Btn442Click() {
    if (FSelectedOrderIEN.empty() || FBusy) {
        return;
    }
    if (!RunCall([&] {
            PrepareItemQuery(FBroker, FSelectedOrderIEN);
            FBroker.Call();
        })) {
        return;
    }
    const std::vector<std::string>& results = FBroker.Results();
    const TItemAnswer answer = ClassifyItemAnswer(results);
    if (answer == TItemAnswer::NoData) {
        Message(kMsgNoDataFound);
    }
    if (answer == TItemAnswer::MoreThan80) {
        Message(kMsgMoreThan80);
        return;
    }
    if (answer == TItemAnswer::None) {
        return;
    }
    std::vector<std::string_view> lines(results.begin(), results.end());
    grdItem->SetRowCount(static_cast<int>(lines.size()) + 1);
    grdItem->FillRows(lines, [](std::string_view line, std::vector<std::string>& cells) {
        ItemCells(line, cells);
    });
    grdItem->WidenColumnsToData();
}

}  // namespace kestrine

#include "app/order_filter.h"

#include <QApplication>
#include <QLineEdit>

#include "app/result_grid.h"

namespace kestrine {

TOrderFilter::TOrderFilter(TResultGrid& grid, QLineEdit& box)
    : QObject(&box), FGrid(grid), FBox(box) {
    FPending.setSingleShot(true);
    FPending.setInterval(0);
    connect(&FPending, &QTimer::timeout, this, &TOrderFilter::Apply);
    connect(&FBox, &QLineEdit::textChanged, this, [this] { FPending.start(); });
    FGrid.SetOnRowsSorted(
        [this](QObject*, std::span<const int32_t> order) { FFilter.RowsSorted(order); });
}

void TOrderFilter::RowsLoaded(int count) {
    FPending.stop();
    FFilter.Load(FGrid.Model(), 1, count);
    FColMoving = FGrid.Options() & goColMoving;
    if (!FBox.text().isEmpty()) {
        Show(FBox.text().toStdString());
    }
    emit RowsShown();
}

void TOrderFilter::Flush() {
    if (FPending.isActive()) {
        FPending.stop();
        Apply();
    }
}

void TOrderFilter::Apply() {
    if (FFilter.SortPending()) {
        // Rows were sorted while others were hidden: every row takes that order first, so
        // that the rows shown next stand in it.
        QWidget* focus = QApplication::focusWidget();
        Show("");
        FGrid.SortColumn(FGrid.SortOptions().SortCol());
        if (focus != nullptr) {
            focus->setFocus();
        }
    }
    Show(FBox.text().toStdString());
    emit RowsShown();
}

void TOrderFilter::Show(std::string_view text) {
    FGrid.ShowRows(FFilter, text);
    // A hidden row is out of the grid and would miss a column move.
    const TGridOptions options = FGrid.Options() & ~TGridOptions{goColMoving};
    FGrid.SetOptions(FColMoving && !FFilter.Hiding() ? options | goColMoving : options);
}

}  // namespace kestrine

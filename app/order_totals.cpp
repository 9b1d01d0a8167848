/*
 * Sums the Cost column twice, over all rows shown and over the selected ones, and writes both
 * counts and sums into the label; nothing is kept between calls, so Update must run again after
 * either changes.
 */
#include "app/order_totals.h"

#include <QLabel>
#include <algorithm>

#include "app/result_grid.h"
#include "orders/cost_total.h"
#include "orders/display_logic.h"

namespace kestrine {

void TOrderTotals::Update(int shown) {
    // The Cost column wherever the user moved it.
    const int cost = FGrid.Order().PositionOf(kCostColumn);
    TCostTotal all;
    for (int r = 1; r <= shown; ++r) {
        all.Add(FGrid.CellView(cost, r));
    }
    const TGridRect selection = FGrid.Selection();
    TCostTotal selected;
    // Clips the selection to rows holding orders: rows 0 to 5 with 3 shown count as 1 to 3, and
    // with none shown both loops are skipped.
    for (int r = std::max(1, selection.Top); r <= std::min(shown, selection.Bottom); ++r) {
        selected.Add(FGrid.CellView(cost, r));
    }
    FLabel.setText(QStringLiteral("Shown: %1 orders, Cost %2    Selected: %3, Cost %4")
                       .arg(all.Rows)
                       .arg(QString::fromStdString(CentsText(all.Cents)))
                       .arg(selected.Rows)
                       .arg(QString::fromStdString(CentsText(selected.Cents))));
}

}  // namespace kestrine

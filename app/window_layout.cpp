/*
 * Carries window geometry, column order and widths, sort, export folder and custom choices between
 * the saved layout and the live window. The constructor captures the design that Reset returns to,
 * so it has to run before Restore. Restore applies all but the main grid's part, which waits in
 * FPending until OrdersShown applies it once. Columns are recorded by their own number, not by
 * position, so the records hold however the columns are moved.
 */
#include "app/window_layout.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

#include <algorithm>

#include "app/detail_display.h"
#include "app/result_grid.h"
#include "dataaccess/widgets/tarq_combo_box.h"

namespace kestrine {
namespace {

// A saved place counts as shown when this much of it lies on a screen: enough to grab its
// caption and move it.
constexpr int kVisibleEnough = 50;

std::vector<QRect> CurrentScreens() {
    std::vector<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens.push_back(screen->availableGeometry());
    }
    return screens;
}

// The place moved, and shrunk where needed, to lie within the screen.
QRect FittedInto(const QRect& saved, const QRect& screen) {
    // Bounding the size first keeps each upper limit below from falling under its lower one, which
    // std::clamp requires.
    QRect fitted(QPoint(0, 0), saved.size().boundedTo(screen.size()));
    // QRect::right() is left + width - 1, hence the + 1. On a screen 1920 wide from 0, a window
    // 800 wide can start at 1120 at most, so a saved left of 1500 becomes 1120.
    fitted.moveTo(std::clamp(saved.left(), screen.left(), screen.right() - fitted.width() + 1),
                  std::clamp(saved.top(), screen.top(), screen.bottom() - fitted.height() + 1));
    return fitted;
}

}  // namespace

QRect KeptOnScreen(const QRect& saved, const std::vector<QRect>& screens) {
    for (const QRect& screen : screens) {
        const QRect shown = screen.intersected(saved);
        // A top edge above the screen fails even when much of the window shows, as its caption
        // would be out of reach. On a screen 1920 wide, a window saved at left 1880 shows only 40
        // pixels and fails too.
        if (shown.width() >= kVisibleEnough && shown.height() >= kVisibleEnough &&
            saved.top() >= screen.top()) {
            const bool fits = saved.width() <= screen.width() && saved.height() <= screen.height();
            return fits ? saved : FittedInto(saved, screen);
        }
    }
    return screens.empty() ? saved : FittedInto(saved, screens.front());
}

TWindowLayout::TWindowLayout(TfrmDataTool& window) : QObject(&window), FWindow(window) {
    FDesignGeometry = QRect(window.pos(), window.size());
    FDesignOrders = Capture(*window.GrdMain);
    FDesignItems = Capture(*window.grdItem);
    // The View menu ends with the layout's own item.
    for (QAction* menu : window.mnuMain->actions()) {
        if (menu->menu() != nullptr && menu->menu()->actions().contains(window.mnuItmMainGrid)) {
            menu->menu()->addSeparator();
            FReset = menu->menu()->addAction(QStringLiteral("&Reset Layout"));
            FReset->setStatusTip(QStringLiteral("Window size, columns and sort as at first"));
            connect(FReset, &QAction::triggered, this, [this] { Reset(); });
        }
    }
    // The sort the user chose last, by column wherever the column stands.
    TResultGrid& grid = *window.GrdMain;
    // The handler already set is kept and runs first. It gets col by reference, so the column
    // recorded below is the one it leaves there.
    TSortEvent before = grid.OnEndSort();
    grid.SetOnEndSort([this, &grid, before](QObject* sender, int& col) {
        if (before) {
            before(sender, col);
        }
        FSortColumn = grid.Order().ColumnAt(col);
        FSortDescending = grid.SortOptions().SortDirection() == sdDescending;
    });
}

QString TWindowLayout::ExportFolder(const QString& fallback) const {
    return FExportFolder.isEmpty() ? fallback : FExportFolder;
}

// Order is indexed by position and Widths by column: with column 2 at position 0, Order[0] is 2
// and the width at position 0 goes to Widths[2].
TGridLayout TWindowLayout::Capture(TResultGrid& grid) const {
    TGridLayout layout;
    for (int p = 0; p < grid.ColCount(); ++p) {
        layout.Order.push_back(grid.Order().ColumnAt(p));
    }
    layout.Widths.resize(layout.Order.size());
    for (int p = 0; p < grid.ColCount(); ++p) {
        layout.Widths[static_cast<std::size_t>(grid.Order().ColumnAt(p))] = grid.ColWidths(p);
    }
    return layout;
}

void TWindowLayout::Apply(TResultGrid& grid, const TGridLayout& layout) {
    // A layout for another number of columns is ignored as a whole, since its indexes would not
    // match this grid.
    if (static_cast<int>(layout.Order.size()) != grid.ColCount()) {
        return;
    }
    for (int p = 0; p < grid.ColCount(); ++p) {
        // Works from the left, so positions before p are already settled and the column is found
        // at p or further right. From 0,1,2 to 2,0,1, column 2 moves from 2 to 0 and the rest then
        // stand right. This relies on Order() following each move.
        const int from = grid.Order().PositionOf(layout.Order[static_cast<std::size_t>(p)]);
        if (from != p) {
            grid.MoveColumn(from, p);
        }
    }
    for (int p = 0; p < grid.ColCount(); ++p) {
        grid.SetColWidths(p, layout.Widths[static_cast<std::size_t>(grid.Order().ColumnAt(p))]);
    }
}

void TWindowLayout::Restore() {
    const TDisplayLayout saved = LoadLayout();
    if (saved.HasGeometry) {
        const QRect kept =
            KeptOnScreen(QRect(saved.Left, saved.Top, saved.Width, saved.Height), CurrentScreens());
        // The minimum size wins over the fitted one, so on a very small screen the window can
        // still reach past the edge.
        FWindow.resize(kept.size().expandedTo(FWindow.minimumSize()));
        FWindow.move(kept.topLeft());
    }
    if (saved.Items) {
        Apply(*FWindow.grdItem, *saved.Items);
    }
    FPending = saved;
    FPendingOrders = saved.Orders.has_value() || saved.SortColumn >= 0;
    // Set now rather than with the first orders, so that a Save before they are shown writes the
    // saved sort back.
    FSortColumn = saved.SortColumn;
    FSortDescending = saved.SortDescending;
    FExportFolder = QString::fromStdString(saved.ExportFolder);
    for (std::size_t i = 0; i < saved.CustomChoices.size(); ++i) {
        if (!saved.CustomChoices[i].empty()) {
            FWindow.cbxCustomData[i]->SetText(saved.CustomChoices[i]);
            FWindow.cbxCustomDataExit(static_cast<int>(i));
        }
    }
}

void TWindowLayout::OrdersShown() {
    if (!FPendingOrders) {
        return;
    }
    FPendingOrders = false;
    TResultGrid& grid = *FWindow.GrdMain;
    if (FPending.Orders) {
        Apply(grid, *FPending.Orders);
    }
    // Row 0 is the heading, so more than 2 rows means at least two orders to sort.
    if (FPending.SortColumn >= 0 && grid.RowCount() > 2) {
        grid.SortOptions().SetSortDirection(FPending.SortDescending ? sdDescending : sdAscending);
        // Looked up after Apply, which may have moved the column to another position.
        grid.SortColumn(grid.Order().PositionOf(FPending.SortColumn));
    }
}

void TWindowLayout::Save() {
    TDisplayLayout layout;
    layout.HasGeometry = true;
    layout.Left = FWindow.x();
    layout.Top = FWindow.y();
    layout.Width = FWindow.width();
    layout.Height = FWindow.height();
    // Columns the first orders have not been given yet stay as saved.
    layout.Orders = FPendingOrders ? FPending.Orders : Capture(*FWindow.GrdMain);
    layout.Items = Capture(*FWindow.grdItem);
    layout.SortColumn = FSortColumn;
    layout.SortDescending = FSortDescending;
    layout.ExportFolder = FExportFolder.toStdString();
    for (std::size_t i = 0; i < layout.CustomChoices.size(); ++i) {
        layout.CustomChoices[i] = FWindow.cbxCustomData[i]->Text();
    }
    SaveLayout(layout);
}

void TWindowLayout::Reset() {
    ForgetLayout();
    // Without this, the next OrdersShown would bring back the layout just forgotten.
    FPendingOrders = false;
    FSortColumn = -1;
    FSortDescending = false;
    FExportFolder.clear();
    // Only the size goes back; the window stays where it is.
    FWindow.resize(FDesignGeometry.size());
    Apply(*FWindow.GrdMain, FDesignOrders);
    Apply(*FWindow.grdItem, FDesignItems);
}

}  // namespace kestrine

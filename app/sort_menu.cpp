/*
 * Fills two menus with one checkable item per column position, afresh each time they open, and
 * passes the chosen position to the grid's SortBy or SortThenBy. No sort state is kept here: the
 * check marks come from the grid's SortOptions(), so a sort made by a heading click shows too.
 */
#include "app/sort_menu.h"

#include <QAction>
#include <QMenu>

#include "app/result_grid.h"

namespace kestrine {

TSortMenu::TSortMenu(TResultGrid& grid, QMenu& view,
                     std::function<std::vector<std::string>()> headings)
    : QObject(&view), FGrid(grid), FHeadings(std::move(headings)) {
    view.addSeparator();
    FSortBy = view.addMenu(QStringLiteral("Sort &by"));
    FSortBy->setObjectName(QStringLiteral("mnuSortBy"));
    FThenBy = view.addMenu(QStringLiteral("&Then by"));
    FThenBy->setObjectName(QStringLiteral("mnuThenBy"));
    // The headings change with the custom data chosen and the columns moved.
    connect(FSortBy, &QMenu::aboutToShow, this, [this] { Fill(*FSortBy, false); });
    connect(FThenBy, &QMenu::aboutToShow, this, [this] { Fill(*FThenBy, true); });
    auto* open = new QAction(&grid);
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    open->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    grid.addAction(open);
    connect(open, &QAction::triggered, this, [this] {
        // Opens under the heading of the leftmost scrolled column. popup() emits aboutToShow, so
        // Fill runs for the shortcut as well.
        FSortBy->popup(FGrid.mapToGlobal(FGrid.CellRect(FGrid.LeftCol(), 0).bottomLeft()));
    });
}

void TSortMenu::Fill(QMenu& menu, bool second) {
    menu.clear();
    const std::vector<std::string> headings = FHeadings();
    const TSortOptions& sort = FGrid.SortOptions();
    for (int c = 0; c < static_cast<int>(headings.size()); ++c) {
        // A column without a heading shows its number, so that every item can be told apart.
        const QString text = headings[c].empty() ? QStringLiteral("(column %1)").arg(c + 1)
                                                 : QString::fromStdString(headings[c]);
        QAction* item = menu.addAction(text);
        item->setCheckable(true);
        if (second) {
            // The second key is stored as the text of a position, so the position is turned into
            // text to compare.
            item->setChecked(sort.SecondaryIndex() == std::to_string(c));
            // The first key cannot also be the second: SortThenBy would return without sorting.
            item->setEnabled(c != sort.SortCol());
            connect(item, &QAction::triggered, this, [this, c] { FGrid.SortThenBy(c); });
        } else {
            item->setChecked(c == sort.SortCol());
            connect(item, &QAction::triggered, this, [this, c] { FGrid.SortBy(c); });
        }
    }
}

}  // namespace kestrine

/*
 * Turns the selected block of a grid into clipboard text and HTML, and hooks two copy commands to
 * the grid. One pass over the rows builds both forms, so they hold the same cells in the same
 * order. A triggered action builds the pair afresh from the current selection and hands it to the
 * clipboard. The shortcut keys and the context menu share the same two actions.
 */
#include "grid/widgets/grid_copy.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>

#include "grid/widgets/string_grid.h"

namespace kestrine {

namespace {

QString CellText(const TStringGrid& grid, int col, int row) {
    // The view carries its own length, so the conversion goes by size and needs no terminating
    // zero.
    const std::string_view cell = grid.CellView(col, row);
    return QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()));
}

// A spreadsheet reads a quoted field whole, so a tab or a line break in it stays in its cell.
QString TabField(const QString& cell) {
    if (!cell.contains(QLatin1Char('\t')) && !cell.contains(QLatin1Char('\n')) &&
        !cell.contains(QLatin1Char('\r')) && !cell.contains(QLatin1Char('"'))) {
        return cell;
    }
    QString quoted = cell;
    // Inner quotes are doubled before the outer pair is added, or the outer pair would be doubled
    // as well.
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

TCopiedCells CopiedCells(const TStringGrid& grid, bool withHeadings) {
    const TGridRect sel = grid.Selection();
    std::vector<int> rows;
    // Row 0 goes in front only when it is a fixed row: with rows 3 to 5 selected, the list becomes
    // 0, 3, 4, 5.
    if (withHeadings && grid.FixedRows() > 0) {
        rows.push_back(0);
    }
    for (int r = sel.Top; r <= sel.Bottom; ++r) {
        rows.push_back(r);
    }
    TCopiedCells out;
    out.Html = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body><table>");
    for (const int r : rows) {
        const QString tag = r < grid.FixedRows() ? QStringLiteral("th") : QStringLiteral("td");
        out.Html += QStringLiteral("<tr>");
        for (int c = sel.Left; c <= sel.Right; ++c) {
            const QString cell = CellText(grid, c, r);
            // The tab comes before each column but the first, so three cells give two tabs and no
            // empty field at the end.
            if (c > sel.Left) {
                out.Text += QLatin1Char('\t');
            }
            out.Text += TabField(cell);
            // Both values go into one arg call, which replaces in a single pass, so a cell text
            // containing %1 stays as it is.
            out.Html += QStringLiteral("<%1>%2</%1>").arg(tag, cell.toHtmlEscaped());
        }
        out.Text += QLatin1Char('\n');
        out.Html += QStringLiteral("</tr>");
    }
    out.Html += QStringLiteral("</table></body></html>");
    return out;
}

QMimeData* CopiedCellsMimeData(const TStringGrid& grid, bool withHeadings) {
    const TCopiedCells cells = CopiedCells(grid, withHeadings);
    // The object has no parent; the clipboard takes ownership of it in setMimeData, and any other
    // caller must delete it.
    auto* data = new QMimeData;
    data->setText(cells.Text);
    data->setHtml(cells.Html);
    return data;
}

TGridCopy::TGridCopy(TStringGrid& grid) : QObject(&grid), FGrid(grid) {
    auto add = [&](const char* text, QKeySequence keys, bool headings) {
        auto* action = new QAction(QString::fromUtf8(text), &grid);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        grid.addAction(action);
        // The flag is captured by value because the lambda outlives this constructor.
        connect(action, &QAction::triggered, this, [this, headings] {
            QApplication::clipboard()->setMimeData(CopiedCellsMimeData(FGrid, headings));
        });
        return action;
    };
    FCopy = add("Copy", QKeySequence(Qt::CTRL | Qt::Key_Insert), false);
    FCopyWithHeadings =
        add("Copy with headings", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Insert), true);
    grid.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&grid, &QWidget::customContextMenuRequested, this, &TGridCopy::ShowMenu);
}

void TGridCopy::ShowMenu(const QPoint& at) {
    int col = -1;
    int row = -1;
    FGrid.MouseToCell(at.x(), at.y(), col, row);
    // This also turns away a row of -1, so no menu opens where no cell was found.
    if (row < FGrid.FixedRows()) {
        return;
    }
    QMenu menu(&FGrid);
    menu.addAction(FCopy);
    menu.addAction(FCopyWithHeadings);
    // The call blocks until the menu closes, so a menu on the stack is enough; its actions belong
    // to the grid and outlive it.
    menu.exec(FGrid.viewport()->mapToGlobal(at));
}

}  // namespace kestrine

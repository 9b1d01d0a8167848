#pragma once

#include <QObject>
#include <QString>

class QAction;
class QMimeData;
class QPoint;

namespace kestrine {

class TStringGrid;

// A grid's selected cells as a spreadsheet pastes them: tab-separated text (a cell holding a
// tab, a line break or a quote is quoted, its quotes doubled) and an HTML table of the same
// cells, escaped. With headings, the header row's cells of the same columns come first.
struct TCopiedCells {
    QString Text;
    QString Html;
};
TCopiedCells CopiedCells(const TStringGrid& grid, bool withHeadings);
// Both forms, as text/plain and text/html, for the clipboard.
QMimeData* CopiedCellsMimeData(const TStringGrid& grid, bool withHeadings);

// "Copy" (Ctrl+Insert) and "Copy with headings" (Ctrl+Shift+Insert) for a grid: the keys while
// the grid has the focus, and a context menu over its data rows (a right click on a heading
// stays the grid's own). Owned by the grid.
class TGridCopy : public QObject {
    Q_OBJECT

  public:
    explicit TGridCopy(TStringGrid& grid);
    QAction* CopyAction() const { return FCopy; }
    QAction* CopyWithHeadingsAction() const { return FCopyWithHeadings; }

  private:
    void ShowMenu(const QPoint& at);

    TStringGrid& FGrid;
    QAction* FCopy = nullptr;
    QAction* FCopyWithHeadings = nullptr;
};

}  // namespace kestrine

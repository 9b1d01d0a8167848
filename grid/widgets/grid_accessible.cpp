/*
 * Presents a string grid to screen readers as a Qt accessibility table whose children are its
 * cells. The factory makes the table object for a grid; the table makes cell objects on request,
 * registers them with Qt and deletes them when it goes. A cell stores little more than its
 * coordinates and reads text, position and selection from the grid at each query, so nothing has
 * to be refreshed when the contents change. The factory must be installed before Qt first asks for
 * a grid's interface, and focus moves are announced separately through the same table.
 */
#include "grid/widgets/grid_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>

#include "grid/widgets/string_grid.h"

namespace kestrine {
namespace {

class TGridAccessible;

// One cell; a cell of a fixed row is a column heading, of a fixed column a row heading.
class TGridCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
  public:
    // The cell keeps a reference to the table, so it must not outlive it; the table's destructor
    // sees to that.
    TGridCellAccessible(TGridAccessible& table, int col, int row)
        : FTable(table), FCol(col), FRow(row) {}

    bool isValid() const override;
    // A cell has no QObject of its own, so Qt cannot look it up by object; TGridAccessible::Cell
    // registers it by hand instead.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    // The cast matters: the table cell part is a second base at its own address, and the void
    // pointer returned carries no type to correct it later.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::TableCellInterface
                   ? static_cast<QAccessibleTableCellInterface*>(this)
                   : nullptr;
    }

    bool isSelected() const override;
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override;
    int columnIndex() const override { return FCol; }
    int rowIndex() const override { return FRow; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override;

  private:
    TGridAccessible& FTable;
    int FCol, FRow;
};

class TGridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
  public:
    explicit TGridAccessible(TStringGrid* grid) : QAccessibleWidget(grid, QAccessible::Table) {}
    // Deleting by id removes each cell from Qt's cache as well as from memory, so no registered
    // cell is left with a reference to a dead table.
    ~TGridAccessible() override {
        for (const QAccessible::Id id : std::as_const(FCells)) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    TStringGrid& Grid() const { return *static_cast<TStringGrid*>(widget()); }

    // The cell's interface, made once and kept by the accessibility cache while the grid
    // lives.
    QAccessibleInterface* Cell(int col, int row) const {
        if (col < 0 || row < 0 || col >= Grid().ColCount() || row >= Grid().RowCount()) {
            return nullptr;
        }
        const qint64 key = static_cast<qint64>(row) * Grid().ColCount() + col;
        const auto found = FCells.constFind(key);
        if (found != FCells.constEnd()) {
            // The cache may have dropped the interface behind a remembered id. Then a new cell is
            // made below and its id replaces the old one.
            if (QAccessibleInterface* cell = QAccessible::accessibleInterface(*found)) {
                return cell;
            }
        }
        // The Qt queries that lead here are const, yet a cell holds a non-const table, hence the
        // const_cast; FCells is mutable for the same reason.
        auto* cell = new TGridCellAccessible(const_cast<TGridAccessible&>(*this), col, row);
        FCells.insert(key, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }

    // QAccessibleInterface: the cells are the children, row after row.
    int childCount() const override { return Grid().RowCount() * Grid().ColCount(); }
    // With 4 columns, index 9 is column 1 of row 2. The test for zero columns prevents a division
    // by zero, and Cell turns down an index past the last row.
    QAccessibleInterface* child(int index) const override {
        const int cols = Grid().ColCount();
        return index < 0 || cols == 0 ? nullptr : Cell(index % cols, index / cols);
    }
    // The inverse of child: with 4 columns, column 1 of row 2 gives 9. Null, or an interface that
    // is not a table cell, gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        const QAccessibleTableCellInterface* cell =
            child ? const_cast<QAccessibleInterface*>(child)->tableCellInterface() : nullptr;
        return cell ? cell->rowIndex() * Grid().ColCount() + cell->columnIndex() : -1;
    }
    QAccessibleInterface* focusChild() const override {
        return Grid().hasFocus() ? Cell(Grid().Col(), Grid().Row()) : nullptr;
    }
    // Takes screen coordinates, while CellRect is compared in those of the viewport. The search
    // stops at the first hit, so a point outside the cells costs a look at every one of them.
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint at = Grid().viewport()->mapFromGlobal(QPoint(x, y));
        for (int r = 0; r < Grid().RowCount(); ++r) {
            for (int c = 0; c < Grid().ColCount(); ++c) {
                if (Grid().CellRect(c, r).contains(at)) {
                    return Cell(c, r);
                }
            }
        }
        return nullptr;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::TableInterface ? static_cast<QAccessibleTableInterface*>(this)
                                                   : QAccessibleWidget::interface_cast(type);
    }

    // QAccessibleTableInterface.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    // Qt passes the row first, Cell takes the column first.
    QAccessibleInterface* cellAt(int row, int column) const override { return Cell(column, row); }
    int columnCount() const override { return Grid().ColCount(); }
    int rowCount() const override { return Grid().RowCount(); }
    int selectedCellCount() const override { return static_cast<int>(selectedCells().size()); }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    // With several fixed rows only the topmost supplies the description; with none it is empty.
    QString columnDescription(int column) const override {
        return Grid().FixedRows() > 0 ? QString::fromStdString(Grid().Cells(column, 0)) : QString();
    }
    QString rowDescription(int) const override { return QString(); }
    // Both corners of the selection are inclusive. Positions outside the grid are left out, since
    // Cell returns nullptr for them.
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        const TGridRect s = Grid().Selection();
        for (int r = s.Top; r <= s.Bottom; ++r) {
            for (int c = s.Left; c <= s.Right; ++c) {
                if (QAccessibleInterface* cell = Cell(c, r)) {
                    cells.append(cell);
                }
            }
        }
        return cells;
    }
    QList<int> selectedColumns() const override { return {}; }
    // Rows count as selected only under goRowSelect; otherwise the selection is a block of cells
    // and the list stays empty.
    QList<int> selectedRows() const override {
        QList<int> rows;
        const TGridRect s = Grid().Selection();
        if ((Grid().Options() & goRowSelect) != 0) {
            for (int r = s.Top; r <= s.Bottom; ++r) {
                rows.append(r);
            }
        }
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override { return selectedRows().contains(row); }
    // Selecting works by making the row current. Fixed rows are refused, as are rows past the end.
    bool selectRow(int row) override {
        if (row < Grid().FixedRows() || row >= Grid().RowCount()) {
            return false;
        }
        Grid().SetRow(row);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

  private:
    // Ids rather than pointers, so that an interface deleted elsewhere is found missing instead of
    // being used.
    mutable QHash<qint64, QAccessible::Id> FCells;
};

// A cell object can outlast its place: when RowCount falls to 9, the cell of row 9 turns invalid.
// The table is asked first because Grid() dereferences its widget.
bool TGridCellAccessible::isValid() const {
    return FTable.isValid() && FCol < FTable.Grid().ColCount() && FRow < FTable.Grid().RowCount();
}

QWindow* TGridCellAccessible::window() const {
    return FTable.window();
}

QAccessibleInterface* TGridCellAccessible::parent() const {
    return &FTable;
}

QAccessibleInterface* TGridCellAccessible::table() const {
    return &FTable;
}

QString TGridCellAccessible::text(QAccessible::Text t) const {
    // Keeps Cells from being asked for coordinates the grid no longer has.
    if (!isValid()) {
        return QString();
    }
    const QString cell = QString::fromStdString(FTable.Grid().Cells(FCol, FRow));
    switch (t) {
        case QAccessible::Name:
        case QAccessible::Value:
            return cell;
        case QAccessible::Description:
            // What a screen reader says beside the value: the column's heading.
            return FRow >= FTable.Grid().FixedRows() ? FTable.columnDescription(FCol) : QString();
        default:
            return QString();
    }
}

QRect TGridCellAccessible::rect() const {
    if (!isValid()) {
        return QRect();
    }
    const TStringGrid& grid = FTable.Grid();
    const QRect local = grid.CellRect(FCol, FRow);
    // Only the corner needs mapping to the screen; the size is the same in both systems.
    return QRect(grid.viewport()->mapToGlobal(local.topLeft()), local.size());
}

// Rows are tested first, so a corner cell that is fixed both ways is a column heading.
QAccessible::Role TGridCellAccessible::role() const {
    if (FRow < FTable.Grid().FixedRows()) {
        return QAccessible::ColumnHeader;
    }
    if (FCol < FTable.Grid().FixedCols()) {
        return QAccessible::RowHeader;
    }
    return QAccessible::Cell;
}

QAccessible::State TGridCellAccessible::state() const {
    QAccessible::State state;
    if (!isValid()) {
        state.invalid = true;
        return state;
    }
    const TStringGrid& grid = FTable.Grid();
    state.selectable = role() == QAccessible::Cell;
    state.selected = isSelected();
    state.focusable = state.selectable;
    state.focused = grid.hasFocus() && grid.Col() == FCol && grid.Row() == FRow;
    // Matches setText, which ignores what it is given.
    state.readOnly = true;
    return state;
}

// The role test keeps headings from being reported as selected even where the selection's range
// covers them.
bool TGridCellAccessible::isSelected() const {
    const TGridRect s = FTable.Grid().Selection();
    return FCol >= s.Left && FCol <= s.Right && FRow >= s.Top && FRow <= s.Bottom &&
           role() == QAccessible::Cell;
}

// One heading per fixed row, from the top down. For a cell that is itself a column heading, the
// list includes that cell.
QList<QAccessibleInterface*> TGridCellAccessible::columnHeaderCells() const {
    QList<QAccessibleInterface*> headers;
    for (int r = 0; r < FTable.Grid().FixedRows(); ++r) {
        headers.append(FTable.Cell(FCol, r));
    }
    return headers;
}

QList<QAccessibleInterface*> TGridCellAccessible::rowHeaderCells() const {
    QList<QAccessibleInterface*> headers;
    for (int c = 0; c < FTable.Grid().FixedCols(); ++c) {
        headers.append(FTable.Cell(c, FRow));
    }
    return headers;
}

}  // namespace

// Returning nullptr for other objects lets Qt go on to its other factories. qobject_cast also
// accepts classes derived from TStringGrid.
QAccessibleInterface* GridAccessibleFactory(const QString&, QObject* object) {
    if (auto* grid = qobject_cast<TStringGrid*>(object)) {
        return new TGridAccessible(grid);
    }
    return nullptr;
}

void InstallGridAccessibility() {
    // The static initialiser runs once, so repeated calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(&GridAccessibleFactory);
        return true;
    }();
    (void)installed;
}

void NotifyCurrentCell(TStringGrid& grid) {
    // Without an accessibility client, or while the focus is elsewhere, there is nothing to
    // announce, and no table or cell objects are built.
    if (!QAccessible::isActive() || !grid.hasFocus()) {
        return;
    }
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&grid);
    QAccessibleTableInterface* cells = table ? table->tableInterface() : nullptr;
    if (cells == nullptr) {
        return;
    }
    // The event names the cell, not the grid, so that a reader follows the current cell while
    // keyboard focus stays on the one widget.
    QAccessibleEvent focus(cells->cellAt(grid.Row(), grid.Col()), QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

}  // namespace kestrine

#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orders/display_dates.h"

namespace kestrine {

class TGridModel;

// What a column's cells become in a workbook: a number (a cost or a count), a date, or text.
enum class TCellKind { Text, Number, Date };

// How the detail display's grids are exported; the export's folder dialog offers both.
enum class TExportKind { Csv, Workbook };

// The kinds of the main grid's and the item grid's columns: the numeric ones are numbers, the
// order number excepted (an entry number is no amount); the date column is a date.
std::vector<TCellKind> OrderCellKinds();
std::vector<TCellKind> ItemCellKinds();

// The export file for its kind: the CSV's name, or the same with ".xlsx" in place of ".csv".
std::string ExportFileOf(const std::string& csvFile, TExportKind kind);

// Writes the grid as an Excel workbook of one sheet: the header row (row 0) in bold, frozen,
// with an auto-filter; every row after it, hidden columns included. A cell of a Number column
// that reads as a plain number (-12.50, 3) is a number, shown with two decimals where its text
// has two; a cell of a Date column that reads as a date in the locale's short date format is a
// date shown in the reader's short date format; every other cell is a string, never a formula.
// Column widths follow the content. The file is replaced whole or left as it was
// (TReplacedFile); throws EFileWriteError, naming the file and the cause, when it cannot be
// written.
void WriteWorkbookFile(const TGridModel& model, std::span<const TCellKind> kinds,
                       const TDateLocale& locale, const std::string& fileName);

}  // namespace kestrine

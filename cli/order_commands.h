#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "orders/display_dates.h"

namespace kestrine {
class TGridModel;
}

namespace kestrine::cli {

class TTerminal;
struct TParsedArguments;

// `orders`: the order query of the detail display for a date range and up to three custom
// choices, with the display's checks and messages; the grid printed, sorted or written as CSV.
int RunOrders(const TParsedArguments& parsed, std::ostream& out, std::ostream& err,
              TTerminal& terminal, const TDateLocale& locale);
// `items IEN`: the item query of one order.
int RunItems(const TParsedArguments& parsed, std::ostream& out, std::ostream& err,
             TTerminal& terminal);

// A day written YYYY-MM-DD; the zero date when the text is not one.
TDateSerial ParseIsoDate(const std::string& text);

// The column a --sort value names, by its heading (case and surrounding blanks do not matter)
// or its number from 0, and the direction; false with a reason when it names none.
bool ParseSortSpec(const std::string& spec, const std::vector<std::string>& headings, int& column,
                   bool& descending, std::string& error);
// Sorts the data rows of the grid by a column as the window's grid sorts on a heading click: in
// the column's style (its column table's), dates read as `dates` writes them, not case
// sensitive, cells that do not read first, level rows keeping their order.
void SortRows(TGridModel& model, int column, TSortStyle style, bool descending,
              const TDateForm& dates);

}  // namespace kestrine::cli

#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "grid/grid_types.h"
#include "orders/display_dates.h"

namespace kestrine {

class TCarrowin;

// The detail display's queries, checks and texts, apart from any window: the window and the
// headless client both go through these.

inline constexpr const char* kContextName = "KWYHL GUI";
inline constexpr const char* kOrderListRpc = "KWYHL LIST";
inline constexpr const char* kCustomListRpc = "KWYHL LIST X";
inline constexpr const char* kItemDetailRpc = "KWYHL ITEM DET";
// The broker's time limit for every call from the first Display on.
inline constexpr int kDisplayTimeLimit = 600;
// The longest range: the ending date at most this many days after the beginning date.
inline constexpr int kMaxRangeDays = 100;

// A message box's text and caption.
struct TDisplayMessage {
    const char* Text;
    const char* Caption;
};

inline constexpr TDisplayMessage kMsgNotSignedOn = {"Please Sign On first", "Not Logged On"};
inline constexpr TDisplayMessage kMsgNoDateRange = {"Please select a date range.", "No Date Range"};
inline constexpr TDisplayMessage kMsgDateOrder = {
    "The Starting Date must be before the Ending Date", "Error with Date Selected"};
inline constexpr TDisplayMessage kMsgOverLimit = {
    "You have selected a range of more than 100 days.", "Over Limit"};
inline constexpr TDisplayMessage kMsgNoDataFound = {"No Data Found", "Information"};
inline constexpr TDisplayMessage kMsgMoreThan80 = {
    "More than 80 lines found for this PO, too many to display.", "Information"};
inline constexpr TDisplayMessage kMsgExportNotSignedOn = {"Please Sign On first.", "Not Logged On"};
inline constexpr TDisplayMessage kMsgExportNoData = {"Please DISPLAY the data to send to Excel.",
                                                     "No Data"};
inline constexpr TDisplayMessage kMsgSecurityReminder = {
    "The data you are about to export may contain Patient Identifiable Information, which "
    "requires appropriate measures to ensure its confidentiality.  Please select only a secure, "
    "encrypted location to save this data.",
    "Security Reminder"};
inline constexpr TDisplayMessage kMsgNoDirectory = {
    "Please Select a Directory for Temporary CSV File.", "No Directory"};
inline constexpr TDisplayMessage kMsgPrintNoData = {"Please DISPLAY the data to print.", "No Data"};
// When the desktop cannot open the export file; %1 is the file.
inline constexpr const char* kNoCsvProgramText =
    "No program could be started to open the CSV file. The data was saved in\n\n%1\n\n"
    "Open the file with a spreadsheet program yourself. It is deleted when you leave the "
    "Excel button or close this window.";
inline constexpr const char* kNoCsvProgramCaption = "No Program for CSV Files";
// The same for an export written as an Excel workbook.
inline constexpr const char* kNoWorkbookProgramText =
    "No program could be started to open the Excel workbook. The data was saved in\n\n%1\n\n"
    "Open the file with a spreadsheet program yourself. It is deleted when you leave the "
    "Excel button or close this window.";
inline constexpr const char* kNoWorkbookProgramCaption = "No Program for Excel Workbooks";
inline constexpr const char* kBrokerErrorPrefix = "Broker Error: ";
inline constexpr const char* kCreateFolderQuestion =
    "The specified directory does not exist. Create it?";

// One column of a result grid: its heading, the piece of the result line it shows (from 1), its
// design width and how a sort on it compares cells: as texts, numbers (ssNumeric) or dates
// (ssDateTime). The window and the headless client both sort by it.
struct TDisplayColumn {
    const char* Heading;
    int Piece;
    int Width;
    TSortStyle Sort = ssNormal;
};

inline constexpr int kOrderColumns = 21;
inline constexpr int kItemColumns = 13;
// The main grid's "Date" column, its three custom columns and the order number's column.
inline constexpr int kDateColumn = 1;
inline constexpr int kCostColumn = 4;  // "Cost", whose sum the totals give
inline constexpr int kFirstCustomColumn = 17;
inline constexpr int kIenColumn = 20;
inline constexpr const char* kIenHeading = "IEN 442";

const std::array<TDisplayColumn, kOrderColumns>& OrderColumns();
const std::array<TDisplayColumn, kItemColumns>& ItemColumns();
// The 21 headings of the main grid, columns 17 to 19 from the custom headings.
std::vector<std::string> OrderHeadings(const std::array<std::string, 3>& customHeadings);
std::vector<std::string> ItemHeadings();

// The last date piece read and what it became, for lines that come in date order.
struct TDateCache {
    std::string Piece;
    std::string Text;
    bool Valid = false;
};

// The date piece of an order line as the "Date" column shows it: in the short date format, or
// empty when it is not a date.
const std::string& OrderDateText(std::string_view piece, const TDateLocale& locale,
                                 TDateCache& cache);

// Fills `cells` (resized to 21) from one order line: each column's piece, the date piece read
// as a date and written in the short date format (empty when it is not a date). The line is
// split once.
void OrderCells(std::string_view line, const TDateLocale& locale, std::vector<std::string>& cells,
                TDateCache* cache = nullptr);
// The first 13 pieces of an item line.
void ItemCells(std::string_view line, std::vector<std::string>& cells);

// The checks before an order query, on the internal date texts: "" for a missing date gives
// kMsgNoDateRange, an ending date before the beginning kMsgDateOrder (equal dates pass).
// nullptr when the query may run as far as these go.
const TDisplayMessage* DateOrderProblem(const std::string& begInternal,
                                        const std::string& endInternal);
// True when the ending day is more than kMaxRangeDays after the beginning day.
bool OverLimit(TDateSerial beg, TDateSerial end);

// A custom data box's text split at "- ": the column heading and the value sent to the server.
struct TCustomChoice {
    std::string Heading;
    std::string Value;
};
TCustomChoice SplitCustomChoice(std::string_view text);
// A custom data line as its box lists it: piece 1, " - ", piece 2.
std::string CustomChoiceText(std::string_view line);

// What an item answer is: nothing, "No Data" (still shown as a row), "MORE THAN 80" (not
// shown) or item lines.
enum class TItemAnswer { None, NoData, MoreThan80, Lines };
TItemAnswer ClassifyItemAnswer(const std::vector<std::string>& results);

// Where the main grid's columns stand after the user moved them: the column shown at each
// position. A new Display writes every column in its own position again.
class TColumnOrder {
  public:
    explicit TColumnOrder(int columns = kOrderColumns);
    void Reset();
    // The column at position `from` now stands at `to`, those between shift by one.
    void Move(int from, int to);
    int ColumnAt(int position) const { return FAt[position]; }
    int PositionOf(int column) const;

  private:
    std::vector<int> FAt;
};

// The broker set up for each of the three queries (procedure and literal parameters). The order
// query also gets the longer time limit. The item query's order number stands at the second
// position with the first left undefined, so the server receives it as its only parameter.
void PrepareOrderQuery(TCarrowin& broker, const std::string& begInternal,
                       const std::string& endInternal, const std::array<std::string, 3>& custom);
void PrepareCustomListQuery(TCarrowin& broker);
void PrepareItemQuery(TCarrowin& broker, const std::string& orderIEN);

// The export file: folder, "/", the two displayed dates joined by "_", ".csv". "" when no folder
// is chosen.
std::string ExportFileName(const std::string& folder, const std::string& begText,
                           const std::string& endText);
// The folder the export's folder dialog starts at, under the user's home.
std::string DefaultExportFolder(const std::string& home);
// The title line printed on every page.
std::string PrintTitle(const std::string& server, const std::string& begText,
                       const std::string& endText, const std::string& today);

}  // namespace kestrine

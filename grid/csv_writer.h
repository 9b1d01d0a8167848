#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace kestrine {

class TGridModel;

// What a CSV meant for a spreadsheet may begin with, so that the spreadsheet reads it as UTF-8
// rather than in the system's code page.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The writers hand the output the lines of this many rows at a time.
constexpr int kCsvRowsPerWrite = 4096;

// What a cell becomes: written as it is, or, for a file meant for a spreadsheet, with an
// apostrophe before a cell that a spreadsheet would run as a formula (one that starts with =, +,
// -, @, TAB or CR and is not a plain number like -12.50), so that it shows as text.
enum class TCsvCells { AsTheyAre, FormulasGuarded };

// Writes every cell, the header row first and hidden columns included, one line per row
// ending in CR LF. A cell holding a comma, a double quote, CR or LF is enclosed in double
// quotes with each inner double quote doubled; any other cell is written as it is. Throws
// std::ios_base::failure when the stream fails, with the system's cause in code() where the
// stream left one. Lines are made by a few threads and the stream is written by one of its own
// while the call lasts.
void WriteCSV(const TGridModel& model, std::ostream& out, TCsvCells cells = TCsvCells::AsTheyAre);
// The same into the file, which is replaced whole or left as it was (TReplacedFile), beginning
// with kUtf8ByteOrderMark when asked: throws EFileWriteError, naming the file and the cause,
// when it cannot be written.
void WriteCSVFile(const TGridModel& model, const std::string& fileName,
                  TCsvCells cells = TCsvCells::AsTheyAre, bool byteOrderMark = false);

// For writers of rows that come without a grid, one cell as WriteCSV writes it: whether a cell
// holding any of the text is enclosed in quotes, whether a guarded cell gets the apostrophe, and
// the cell appended to out.
bool CsvQuoted(std::string_view text);
bool CsvGuarded(std::string_view cell);
void AppendCsvCell(std::string_view cell, TCsvCells cells, std::string& out);

}  // namespace kestrine

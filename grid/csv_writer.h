#pragma once

#include <ostream>
#include <string>

namespace kestrine {

class TGridModel;

// The writers hand the output the lines of this many rows at a time.
constexpr int kCsvRowsPerWrite = 1024;

// Writes every cell, the header row first and hidden columns included, one line per row
// ending in CR LF. A cell holding a comma, a double quote, CR or LF is enclosed in double
// quotes with each inner double quote doubled; any other cell is written as it is. Throws
// std::ios_base::failure when the stream fails. Lines are made by a few threads and the stream
// is written by one of its own while the call lasts.
void WriteCSV(const TGridModel& model, std::ostream& out);
// The same into the file, created or emptied; throws std::ios_base::failure when the file
// cannot be opened, written or closed.
void WriteCSVFile(const TGridModel& model, const std::string& fileName);

}  // namespace kestrine

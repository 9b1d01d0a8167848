#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace kestrine {

class TGridModel;

// Appends one cell as a CSV field: a cell holding a comma, a double quote, CR or LF is
// enclosed in double quotes with each inner double quote doubled; any other cell as it is.
void AppendCsvField(std::string& out, std::string_view cell);

// Writes every cell, the header row first and hidden columns included, one line per row
// ending in CR LF. Throws std::ios_base::failure when the stream fails.
void WriteCSV(const TGridModel& model, std::ostream& out);

}  // namespace kestrine

#pragma once

#include <ostream>

namespace kestrine {

class TGridModel;

// Writes every cell, the header row first and hidden columns included, one line per row
// ending in CR LF. A cell holding a comma, a double quote, CR or LF is enclosed in double
// quotes with each inner double quote doubled; any other cell is written as it is. Throws
// std::ios_base::failure when the stream fails.
void WriteCSV(const TGridModel& model, std::ostream& out);

}  // namespace kestrine

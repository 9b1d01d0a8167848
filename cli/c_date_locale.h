#pragma once

#include <string>

#include "app/display_dates.h"

namespace kestrine::cli {

// The date settings of the C library's current LC_TIME locale: its month names and its short
// date format ("%m/%d/%y" reads "MM/dd/yy").
TDateLocale CDateLocale();

// A strftime date format in the pattern of the date functions; conversions they cannot write
// are dropped.
std::string DatePatternOf(const std::string& strftimeFormat);

}  // namespace kestrine::cli

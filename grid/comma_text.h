#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrine {

// Splits comma text: blanks (codes 1 to 32) around values are skipped, a value in double
// quotes runs to its closing quote with "" standing for one quote, any other value runs to
// the next comma or blank, and a comma that ends the text adds an empty last value.
std::vector<std::string> SplitCommaText(std::string_view text);
// The same into `values` (cleared first), reusing its strings.
void SplitCommaText(std::string_view text, std::vector<std::string>& values);

}  // namespace kestrine

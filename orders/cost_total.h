#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrine {

// A cost as the server writes it ("1072.34", "-3.5", "7", ".25") in whole cents; false for
// any other text, also for a third decimal that is not zero. Sums stay exact this way.
bool CostCents(std::string_view text, int64_t& cents);
// Cents as a cost with two decimals: "1085.64", "-0.05".
std::string CentsText(int64_t cents);

// The count of a set of orders and the sum of the costs among them that read as costs.
struct TCostTotal {
    int64_t Rows = 0;
    int64_t Cents = 0;
    void Add(std::string_view cost) {
        ++Rows;
        int64_t cents = 0;
        if (CostCents(cost, cents)) {
            Cents += cents;
        }
    }
};

}  // namespace kestrine

/*
 * Turns cost texts into whole cents and back with integers alone, so no binary fraction rounds a
 * cost. TCostTotal in the header calls CostCents for each order's cost and sums the results;
 * CentsText writes cents as text again.
 */
#include "orders/cost_total.h"

#include <cstdlib>

namespace kestrine {

bool CostCents(std::string_view text, int64_t& cents) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (whole.empty() && fraction.empty()) {
        return false;
    }
    // Beyond the cents only zeros; more than fifteen whole digits could not be summed exactly.
    while (fraction.size() > 2 && fraction.back() == '0') {
        fraction.remove_suffix(1);
    }
    if (whole.size() > 15 || fraction.size() > 2) {
        return false;
    }
    // At most fifteen whole digits plus two for the cents keep value below 10^17, well inside
    // int64_t, so the loops need no overflow check.
    int64_t value = 0;
    for (const char c : whole) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    // Missing decimals count as zeros: "-3.5" goes 3, 35, 350 and ends as -350.
    for (size_t i = 0; i < 2; ++i) {
        const char c = i < fraction.size() ? fraction[i] : '0';
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    // Written only here, so a rejected text leaves the caller's cents untouched.
    cents = negative ? -value : value;
    return true;
}

std::string CentsText(int64_t cents) {
    const bool negative = cents < 0;
    // Negated as unsigned, since the lowest int64_t has no positive counterpart.
    const uint64_t magnitude =
        negative ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
    std::string fraction = std::to_string(magnitude % 100);
    if (fraction.size() < 2) {
        fraction.insert(0, "0");
    }
    return (negative ? "-" : "") + std::to_string(magnitude / 100) + "." + fraction;
}

}  // namespace kestrine

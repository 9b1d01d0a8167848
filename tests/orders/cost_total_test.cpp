// Costs summed in whole cents, as the totals line under the order grid gives them.
#include <gtest/gtest.h>

#include "orders/cost_total.h"

namespace kestrine {
namespace {

// At most two decimals may carry value: "12.500" reads as 1250 because its third is zero, while
// "1.234" is refused rather than rounded. Thousands commas are refused too.
TEST(CostTotal, CostsReadAsWholeCentsAndOtherTextsAreNoCost) {
    const struct {
        const char* Text;
        bool Reads;
        int64_t Cents;
    } cases[] = {
        {"1072.34", true, 107234},
        {"7", true, 700},
        {"-3.5", true, -350},
        {".25", true, 25},
        {"12.500", true, 1250},
        {"+1.00", true, 100},
        {"", false, 0},
        {"1.234", false, 0},
        {"1,000.00", false, 0},
        {"abc", false, 0},
        {"-", false, 0},
        {"1.2.3", false, 0},
        {"1234567890123456", false, 0},
    };
    for (const auto& c : cases) {
        int64_t cents = 0;
        EXPECT_EQ(CostCents(c.Text, cents), c.Reads) << c.Text;
        if (c.Reads) {
            EXPECT_EQ(cents, c.Cents) << c.Text;
        }
    }
}

// 100000 times 10 cents is 1000000 cents, shown as "10000.00". A double cannot hold 0.10 exactly,
// so its error would grow with each addition.
TEST(CostTotal, ASumOfManyCentsIsExactWhereDoublesDrift) {
    TCostTotal total;
    for (int i = 0; i < 100000; ++i) {
        total.Add("0.10");
    }
    total.Add("");  // counted, no cost
    EXPECT_EQ(total.Rows, 100001);
    EXPECT_EQ(CentsText(total.Cents), "10000.00");
    // Whole division of -5 by 100 gives 0 and drops the sign, so the minus needs separate care.
    EXPECT_EQ(CentsText(-5), "-0.05");
    EXPECT_EQ(CentsText(0), "0.00");
}

}  // namespace
}  // namespace kestrine

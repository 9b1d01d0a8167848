/*
 * Builds sample data and a layout for exercising the sort grid. One function returns rows of text,
 * headings first, filled from a seeded random generator; the other gives a grid its font, 21
 * column widths, options and size. Neither calls the other: a caller lays out a grid and fills in
 * the rows itself, and the two fit together because both assume 21 columns.
 */
#pragma once

#include <QDate>
#include <QLocale>
#include <random>
#include <string>
#include <vector>

#include "grid/widgets/sort_grid.h"

namespace kestrine::testing {

// Rows shaped like the order list of the detail display: 21 columns, dates in the locale's
// short format, costs with two decimals.
inline std::vector<std::vector<std::string>> PurchaseOrders(int count, unsigned seed = 1) {
    static const char* const kHeadings[] = {"STN",
                                            "Date",
                                            "PO",
                                            "Method",
                                            "Cost",
                                            "Status",
                                            "FCP",
                                            "Cost Center",
                                            "Agent Assigned PO",
                                            "Ship To",
                                            "# Line Item",
                                            "Vendor",
                                            "FOB",
                                            "App",
                                            "Primary 2237",
                                            "Purchase Card Holder",
                                            "Liq Amount",
                                            "AGENT ",
                                            "None -",
                                            "None -",
                                            "IEN 442"};
    static const char* const kMethods[] = {"DELIVERY ORDER", "PURCHASE CARD", "INVOICE/RECEIVING",
                                           "REQUISITION"};
    static const char* const kStatus[] = {"Transaction Complete", "Ordered (No Fiscal Action)",
                                          "Partial Order Received", "Cancelled"};
    static const char* const kVendors[] = {"ACME SURGICAL SUPPLY", "NORTHWIND MEDICAL",
                                           "BLUE RIVER LOGISTICS", "GRANITE OFFICE PRODUCTS",
                                           "PIONEER LAB SERVICES", "HARBOR PHARMACEUTICALS"};
    // The same seed gives the same sequence of draws, so a data set can be had again by passing
    // its seed. The dates are written in the default locale, so their text changes with that
    // locale even when the seed does not.
    std::mt19937 rng(seed);
    QLocale locale;
    std::vector<std::vector<std::string>> rows;
    rows.emplace_back(std::begin(kHeadings), std::end(kHeadings));
    for (int i = 0; i < count; ++i) {
        // Offsets run from 0 to 2399 days, so the dates lie between 1 January 2018 and 27 July
        // 2024.
        QDate date = QDate(2018, 1, 1).addDays(static_cast<qint64>(rng() % 2400));
        char cost[32];
        // The second number is padded to two digits: 1234 and 7 give "1234.07". The longest
        // possible text, "89999.99", fits the buffer with room to spare.
        std::snprintf(cost, sizeof cost, "%u.%02u", static_cast<unsigned>(rng() % 90000),
                      static_cast<unsigned>(rng() % 100));
        char liq[32];
        std::snprintf(liq, sizeof liq, "%u.%02u", static_cast<unsigned>(rng() % 9000),
                      static_cast<unsigned>(rng() % 100));
        // Draws of 12, 2 and 450 after the remainders give 500 + 12, 'A' + 2 and 10000 + 450, that
        // is "512-C10450".
        std::string po = std::to_string(500 + rng() % 200) + "-" +
                         std::string(1, static_cast<char>('A' + rng() % 6)) +
                         std::to_string(10000 + rng() % 89999);
        // The cells stand in the order of kHeadings, so a cell added or dropped here needs the
        // same change there. The last cell counts up with i, which makes each row unique and lets
        // the order before a sort be recognised afterwards.
        rows.push_back({std::to_string(500 + rng() % 200),
                        locale.toString(date, QLocale::ShortFormat).toStdString(),
                        po,
                        kMethods[rng() % 4],
                        cost,
                        kStatus[rng() % 4],
                        std::to_string(100 + rng() % 800),
                        std::to_string(8000 + rng() % 900),
                        "AGENT" + std::to_string(rng() % 40),
                        "WAREHOUSE " + std::to_string(1 + rng() % 9),
                        std::to_string(1 + rng() % 40),
                        kVendors[rng() % 6],
                        rng() % 2 ? "ORIGIN" : "DESTINATION",
                        rng() % 3 ? "APPROVED" : "PENDING",
                        std::to_string(rng() % 99999),
                        rng() % 4 ? "" : "J SMITH",
                        liq,
                        rng() % 5 ? "" : "CUSTOM",
                        "",
                        "",
                        std::to_string(100000 + i)});
    }
    return rows;
}

// The main grid of the detail display, as laid out there.
inline void LayOutLikeTheOrderGrid(TSortGrid& grid) {
    // The widths add up to 1430 pixels, more than the 880 the grid is resized to below, so the
    // columns do not fit side by side.
    static const int kWidths[] = {37,  57, 72, 97, 57, 96, 86, 64, 34, 75, 24,
                                  119, 75, 67, 58, 65, 73, 64, 64, 64, 82};
    grid.setFont(QFont("Tahoma", 8));
    grid.SetDefaultRowHeight(17);
    // The count comes before the loop so that the indexes 0 to 20 name existing columns when their
    // widths are set.
    grid.SetColCount(21);
    for (int c = 0; c < 21; ++c) {
        grid.SetColWidths(c, kWidths[c]);
    }
    grid.SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goColSizing |
                    goColMoving | goRowSelect | goThumbTracking | goFixedRowClick);
    grid.SetFixedColor(Qt::white);
    grid.resize(880, 236);
}

}  // namespace kestrine::testing

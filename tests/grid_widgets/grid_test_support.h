#pragma once

#include <QApplication>
#include <QLocale>
#include <string>
#include <vector>

#include "grid/widgets/grid_platform.h"
#include "grid/widgets/sort_grid.h"

namespace kestrine::testing {

// One application object for every grid test; the tests run offscreen.
inline QApplication& App() {
    static int argc = 1;
    static char name[] = "test_grid";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        return a;
    }();
    return *app;
}

// Answers the grid's questions from a script and records what would have been shown.
class TScriptedGridPlatform : public TGridPlatform {
  public:
    void ShowError(QWidget*, const std::string& text) override { Errors.push_back(text); }
    bool PrinterInstalled() override { return HasPrinter; }
    bool ExecutePrintDialog(QWidget*, QPrinter&, TPrintRange& range, uint32_t& copies) override {
        ++DialogsShown;
        if (!DialogAccepts) {
            return false;
        }
        range = DialogRange;
        copies = DialogCopies;
        return true;
    }

    std::vector<std::string> Errors;
    bool HasPrinter = true;
    bool DialogAccepts = true;
    TPrintRange DialogRange = prAllPages;
    uint32_t DialogCopies = 1;
    int DialogsShown = 0;
};

// Column `col` of the data rows, top to bottom.
inline std::vector<std::string> Column(const TSortGrid& grid, int col) {
    std::vector<std::string> out;
    for (int r = 1; r < grid.RowCount(); ++r) {
        out.push_back(grid.Cells(col, r));
    }
    return out;
}

// A grid filled from rows of cells, the first being the header row.
inline void Fill(TSortGrid& grid, const std::vector<std::vector<std::string>>& rows) {
    size_t cols = 0;
    for (const auto& r : rows) {
        cols = std::max(cols, r.size());
    }
    grid.SetColCount(static_cast<int>(cols));
    grid.SetRowCount(static_cast<int>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c) {
            grid.SetCells(static_cast<int>(c), static_cast<int>(r), rows[r][c]);
        }
    }
}

}  // namespace kestrine::testing

namespace kestrine::testing {

// Base of fixtures holding widgets: the application exists before any member is built.
struct TWithApp {
    TWithApp() { App(); }
};

}  // namespace kestrine::testing

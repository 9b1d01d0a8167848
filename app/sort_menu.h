#pragma once

#include <QObject>
#include <functional>
#include <string>
#include <vector>

class QMenu;

namespace kestrine {

class TResultGrid;

// The View menu's "Sort by" and "Then by": a column of the order grid, by its heading, as the
// first key (again: the other direction) or as the second key under the first. Ctrl+Shift+S in
// the grid opens "Sort by" there.
class TSortMenu : public QObject {
    Q_OBJECT

  public:
    // headings gives each column position's heading as the grid shows it.
    TSortMenu(TResultGrid& grid, QMenu& view, std::function<std::vector<std::string>()> headings);
    QMenu* SortBy() const { return FSortBy; }
    QMenu* ThenBy() const { return FThenBy; }

  private:
    void Fill(QMenu& menu, bool second);

    TResultGrid& FGrid;
    std::function<std::vector<std::string>()> FHeadings;
    QMenu* FSortBy = nullptr;
    QMenu* FThenBy = nullptr;
};

}  // namespace kestrine

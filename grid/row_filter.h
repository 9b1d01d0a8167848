#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "grid/grid_model.h"

namespace kestrine {

// A text as the filter compares it: the letters A to Z lowered, and the accented letters of the
// wire's code page (Windows-1252) written as their plain letters ("Müller" as "muller", "Æ" as
// "ae"); every other character stays.
std::string FoldForFilter(std::string_view text);
// The words of a filter text, folded; blanks and control characters separate them.
std::vector<std::string> FilterWords(std::string_view text);

// The folded texts of a set of rows, made once: which rows hold every word, each in some cell.
// Row ids are the rows' places at loading, from 0.
class TRowTextIndex {
  public:
    void Clear();
    // Room for this many rows and bytes of cells, so the texts are not copied as they grow.
    void Reserve(size_t rows, size_t bytes);
    // The next row's cells.
    void Add(const TGridRow& row, int cols);
    size_t size() const { return FEnds.size(); }
    // matches[id] set for each row holding every word (all rows for no words).
    void Match(std::span<const std::string> words, std::vector<char>& matches) const;
    // All rows' folded text, for measuring against a plain scan.
    std::string_view Text() const { return FText; }

  private:
    std::string FText;  // each row's cells, a unit separator after each cell
    std::vector<uint32_t> FEnds;
};

// The data rows of a model, filtered by words: the hidden rows are kept here, out of the
// model, and come back in the order the rows had when the filter was cleared. A sort while rows
// are hidden orders the rows shown; Sorted() tells the caller the hidden ones still need it.
class TRowFilter {
  public:
    // Rows first .. first + count - 1 of the model, as they stand, are the full set (nothing is
    // hidden); the model had `rowCount` rows then, which it gets back when nothing is hidden.
    void Load(const TGridModel& model, int first, int count);
    // The rows shown moved as a sort moved them: order[i] is the row, numbered from the first
    // as before the sort, that is now at place i.
    void RowsSorted(std::span<const int32_t> order);
    // Takes the model's data rows out and returns those to show for the text, in their order;
    // the caller gives the model RowCountFor(result) rows and puts them back with PutRows.
    std::vector<TGridRow> Select(TGridModel& model, std::string_view text);
    // The model's row count for the rows selected.
    int RowCountFor(const std::vector<TGridRow>& shown) const;

    // The rows' folded texts, made at the first call after a load (the first Select).
    const TRowTextIndex& Index(const TGridModel& model);
    bool Hiding() const { return FShown.size() < FOrder.size(); }
    size_t Shown() const { return FShown.size(); }
    size_t Total() const { return FOrder.size(); }
    // Rows were sorted while some were hidden: those are not in that order yet.
    bool SortPending() const { return FSortPending; }

  private:
    TRowTextIndex FIndex;
    bool FIndexed = false;
    int FFirst = 1;
    int FRowCountAtLoad = 0;
    std::vector<int32_t> FOrder;  // every row's id, in the rows' order
    std::vector<int32_t> FShown;  // the ids of the rows in the model, in their order
    std::vector<TGridRow> FHeld;  // by id: the rows out of the model
    std::vector<char> FMatches;
    bool FSortPending = false;
};

}  // namespace kestrine

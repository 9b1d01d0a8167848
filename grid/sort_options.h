#pragma once

#include <cstdint>
#include <string>

#include "grid/grid_types.h"
#include "grid/sorting.h"

namespace kestrine {

// How the grid sorts; owned by the grid, changed field by field.
class TSortOptions {
  public:
    // Further key columns as comma text, for example "3,5".
    const std::string& SecondaryIndex() const { return fSecondaryIndex; }
    void SetSecondaryIndex(std::string value) { fSecondaryIndex = std::move(value); }
    bool CanSort() const { return fCanSort; }
    void SetCanSort(bool value) { fCanSort = value; }
    TSortStyle SortStyle() const { return fSortStyle; }
    void SetSortStyle(TSortStyle value) { fSortStyle = value; }
    // When false, the letters A to Z are lowered before keys are compared.
    bool SortCaseSensitive() const { return fSortCaseSen; }
    void SetSortCaseSensitive(bool value) { fSortCaseSen = value; }
    // The column of the last sort request; its header shows the sort indicator.
    int SortCol() const { return fSortCol; }
    void SetSortCol(int value) { fSortCol = value; }
    TSortDirection SortDirection() const { return fSortDirection; }
    void SetSortDirection(TSortDirection value) { fSortDirection = value; }
    // The comparison of ssCustom; it lasts for one sort.
    const TSortCustom& SortCustom() const { return fSortCustom; }
    void SetSortCustom(TSortCustom value) { fSortCustom = std::move(value); }
    // Re-sort by SortCol whenever the column or row count changes.
    bool UpdateOnSizeChange() const { return fUpdateOnSizeChange; }
    void SetUpdateOnSizeChange(bool value) { fUpdateOnSizeChange = value; }
    // After a sort, the current row moves to the first of the rows selected before it.
    bool KeepSelection() const { return fKeepSelection; }
    void SetKeepSelection(bool value) { fKeepSelection = value; }

  private:
    std::string fSecondaryIndex;
    bool fCanSort = true;
    TSortStyle fSortStyle = ssNormal;
    bool fSortCaseSen = false;
    int fSortCol = 0;
    TSortDirection fSortDirection = sdAscending;
    TSortCustom fSortCustom;
    bool fUpdateOnSizeChange = false;
    bool fKeepSelection = false;
};

// What and how the grid prints; owned by the grid.
class TPrintOptions {
  public:
    // The job's name in the printer queue.
    const std::string& JobTitle() const { return fJobTitle; }
    void SetJobTitle(std::string value) { fJobTitle = std::move(value); }
    // Printed at the top of every page.
    const std::string& PageTitle() const { return fPageTitle; }
    void SetPageTitle(std::string value) { fPageTitle = std::move(value); }
    uint32_t Copies() const { return fCopies; }
    void SetCopies(uint32_t value) { fCopies = value; }
    TPrintRange PrintRange() const { return fPrintRange; }
    void SetPrintRange(TPrintRange value) { fPrintRange = value; }
    // The page (from 1) that PrintPreview draws.
    uint32_t PreviewPage() const { return fPreviewPage; }
    void SetPreviewPage(uint32_t value) { fPreviewPage = value; }
    uint32_t FromRow() const { return fFromRow; }
    void SetFromRow(uint32_t value) { fFromRow = value; }
    uint32_t ToRow() const { return fToRow; }
    void SetToRow(uint32_t value) { fToRow = value; }

  private:
    std::string fJobTitle;
    std::string fPageTitle;
    uint32_t fCopies = 0;
    TPrintRange fPrintRange = prAllPages;
    uint32_t fPreviewPage = 0;
    uint32_t fFromRow = 0;
    uint32_t fToRow = 0;
};

}  // namespace kestrine

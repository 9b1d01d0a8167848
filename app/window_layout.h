#pragma once

#include <QObject>
#include <QRect>
#include <QString>

#include <vector>

#include "orders/display_layout.h"

class QAction;

namespace kestrine {

class TfrmDataTool;
class TResultGrid;

// A saved place on the screens there are now: the same when it shows on one of them, otherwise
// moved (and shrunk where needed) onto the first.
QRect KeptOnScreen(const QRect& saved, const std::vector<QRect>& screens);

// Keeps the detail display's layout per user: restores it as the window opens, gives the main
// grid its saved columns and sort with the first orders shown (a Display writes every column in
// its own place, as it always has, afterwards), saves it as the window closes, and forgets it
// on View > Reset Layout.
class TWindowLayout : public QObject {
  public:
    explicit TWindowLayout(TfrmDataTool& window);

    QAction* ResetAction() const { return FReset; }
    // The folder the export's dialog starts at: the last one chosen, or `fallback`.
    QString ExportFolder(const QString& fallback) const;
    void SetExportFolder(const QString& folder) { FExportFolder = folder; }

    void Restore();
    void OrdersShown();
    void Save();
    // The window, its grids and its boxes as designed; nothing saved until the window closes.
    void Reset();

  private:
    TGridLayout Capture(TResultGrid& grid) const;
    static void Apply(TResultGrid& grid, const TGridLayout& layout);

    TfrmDataTool& FWindow;
    QAction* FReset = nullptr;
    QRect FDesignGeometry;
    TGridLayout FDesignOrders;
    TGridLayout FDesignItems;
    TDisplayLayout FPending;  // the grids' part, for the first orders shown
    bool FPendingOrders = false;
    int FSortColumn = -1;
    bool FSortDescending = false;
    QString FExportFolder;
};

}  // namespace kestrine

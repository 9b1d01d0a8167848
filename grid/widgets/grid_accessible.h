#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace kestrine {

class TStringGrid;

// What assistive technology sees of a drawn grid: a table of cells, the fixed rows its column
// headings and the fixed columns its row headings, the current cell its focus child. The grid
// draws its cells itself, so without this a screen reader finds one blank control.
//
// The factory the application installs (QAccessible::installFactory) once, before any grid is
// asked for; nullptr for any object that is no grid.
QAccessibleInterface* GridAccessibleFactory(const QString& className, QObject* object);
// Installs the factory; further calls do nothing.
void InstallGridAccessibility();
// Tells assistive technology that the grid's current cell moved.
void NotifyCurrentCell(TStringGrid& grid);

}  // namespace kestrine

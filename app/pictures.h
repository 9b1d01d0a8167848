#pragma once

#include <QIcon>
#include <QPixmap>

namespace kestrine {

// The program's own pictures, drawn here rather than kept as files: a kestrel in flight over
// the program's colours.
QPixmap SplashPicture();     // 450 x 250, fills the splash window
QPixmap LogoPicture();       // 49 x 41, the About box
QPixmap MainPicture();       // 97 x 97, the main menu
QPixmap DisplayGridGlyph();  // 24 x 24, the detail display button
QPixmap ApplicationIconPicture(int size);
QIcon ApplicationIcon();  // every size the desktop asks for

}  // namespace kestrine

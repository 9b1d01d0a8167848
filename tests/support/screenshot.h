#pragma once

#include <QDir>
#include <QImage>
#include <QString>

#include <cstdlib>

namespace kestrine::test {

// Not a blank picture: more than twenty of the pixels sampled (every second row and column)
// differ from the first one.
inline bool HasContent(const QImage& picture) {
    const QRgb first = picture.pixel(0, 0);
    int differing = 0;
    for (int y = 0; y < picture.height(); y += 2) {
        for (int x = 0; x < picture.width(); x += 2) {
            differing += picture.pixel(x, y) != first ? 1 : 0;
        }
    }
    return differing > 20;
}

// Writes a picture for the documentation when KESTRINE_SCREENSHOT_DIR names a folder (as
// `make screenshots` does, with pinned fonts); false only when writing it failed. Tests that
// call it carry "Screenshot" in their name, so that `make screenshots` runs them.
inline bool SaveScreenshot(const QImage& picture, const QString& name) {
    const char* dir = std::getenv("KESTRINE_SCREENSHOT_DIR");
    if (dir == nullptr || *dir == '\0') {
        return true;
    }
    QDir out(QString::fromLocal8Bit(dir));
    return out.mkpath(QStringLiteral(".")) && picture.save(out.filePath(name + ".png"));
}

}  // namespace kestrine::test

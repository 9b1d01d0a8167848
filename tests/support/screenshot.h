#pragma once

#include <QDir>
#include <QImage>
#include <QString>

#include <cstdlib>

namespace kestrine::test {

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

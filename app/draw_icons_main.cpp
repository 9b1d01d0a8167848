// kestrine-icons FOLDER: writes the program's icon as
// FOLDER/hicolor/<size>x<size>/apps/kestrine.png for the desktop's icon theme; the build runs it,
// and the install puts the pictures in place.
#include <QDir>
#include <QGuiApplication>

#include <cstdio>

#include "app/pictures.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrine-icons FOLDER\n");
        return 2;
    }
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString folder =
            QStringLiteral("%1/hicolor/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        if (!QDir().mkpath(folder) || !kestrine::ApplicationIconPicture(size).save(
                                          folder + QStringLiteral("/kestrine.png"))) {
            std::fprintf(stderr, "kestrine-icons: cannot write %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}

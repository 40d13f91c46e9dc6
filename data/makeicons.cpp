// Writes the program's icon as hicolor PNGs: `sitelark_icons FOLDER` fills FOLDER/NxN/apps.
#include "about/aboutpictures.h"

#include <QDir>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s HICOLOR-FOLDER\n", argv[0]);
        return 2;
    }
    // Painting into images needs no application object and no display.
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
        const QString file = folder + QStringLiteral("/sitelark.png");
        if (!QDir().mkpath(folder) || !sitelarkIconImage(size).save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}

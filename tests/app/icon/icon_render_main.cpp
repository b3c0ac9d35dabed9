// Writes the application icon's PNG renderings next to its SVG, and the window icon's sizes as
// plain pixels (scripts/render-icon).
#include "app_icon_rendering.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>

// Renders the application icon at every side in appIconSizes after making the png and raw folders:
// each side is saved as a PNG, and sides no larger than appIconRawLargestSide are also written as
// raw RGBA bytes, which must be exactly side × side × 4 bytes (1024 for side 16). A null image, a
// failed save, a failed open or a short write prints the path and returns 1, keeping the files
// already written. A full run returns 0.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    using namespace quorvane::testing;
    QDir().mkpath(appIconFolder() + QStringLiteral("/png"));
    QDir().mkpath(appIconFolder() + QStringLiteral("/raw"));
    for (int side : appIconSizes) {
        const QImage image = renderAppIcon(side);
        const QString path = appIconPngPath(side);
        if (image.isNull() || !image.save(path, "PNG")) {
            std::fprintf(stderr, "quorvane-icon-render: could not write %s\n", qPrintable(path));
            return 1;
        }
        if (side > appIconRawLargestSide) continue;
        QFile raw(appIconRawPath(side));
        if (!raw.open(QIODevice::WriteOnly | QIODevice::Truncate) || raw.write(rawRgba(image)) != side * side * 4) {
            std::fprintf(stderr, "quorvane-icon-render: could not write %s\n", qPrintable(raw.fileName()));
            return 1;
        }
    }
    return 0;
}

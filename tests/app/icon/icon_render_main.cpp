// Writes the application icon's PNG renderings next to its SVG (scripts/render-icon).
#include "app_icon_rendering.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QDir().mkpath(quorvane::testing::appIconFolder() + QStringLiteral("/png"));
    for (int side : quorvane::testing::appIconSizes) {
        const QImage image = quorvane::testing::renderAppIcon(side);
        const QString path = quorvane::testing::appIconPngPath(side);
        if (image.isNull() || !image.save(path, "PNG")) {
            std::fprintf(stderr, "quorvane-icon-render: could not write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}

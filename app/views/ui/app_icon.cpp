#include "app/views/ui/app_icon.h"

#include "app/core/install_location.h"

#include <QImage>
#include <QPixmap>
#include <QResource>

// Resources of a static library are registered by hand, and only from the global namespace.
static void registerAppIconResource() { Q_INIT_RESOURCE(app_icon); }

namespace quorvane::ui {

QString AppIcon::desktopFileId() {
    return QString::fromLatin1(quorvane::desktopFileId.data(), static_cast<qsizetype>(quorvane::desktopFileId.size()));
}

QIcon AppIcon::icon() {
    static const bool registered = (registerAppIconResource(), true);
    (void)registered;
    QIcon icon;
    for (const int side : windowIconSides) {
        // The PNGs' pixels as plain RGBA, stored uncompressed: read in place, where decoding the
        // PNGs cost more than the rest of the window icon together.
        const QResource pixels(QStringLiteral(":/quorvane/icon/%1.rgba").arg(side));
        const qint64 bytes = qint64(side) * side * 4;
        if (!pixels.isValid() || pixels.compressionAlgorithm() != QResource::NoCompression || pixels.size() != bytes)
            continue;
        const QImage image(pixels.data(), side, side, side * 4, QImage::Format_RGBA8888);
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace quorvane::ui

#include "app/views/ui/app_icon.h"

#include "app/core/install_location.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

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
    const QDir folder(QStringLiteral(":/quorvane/icon"));
    for (const QString& name : folder.entryList({QStringLiteral("*.png")}, QDir::Files)) {
        // Named by their side. Read as the PNGs they are: asking every image plugin what a file
        // is, as adding it by name does, costs about as much as decoding it.
        const int side = QFileInfo(name).baseName().toInt();
        if (side <= 0 || side > windowIconLargestSide) continue;
        QImageReader png(folder.filePath(name), "png");
        png.setAutoDetectImageFormat(false);
        if (const QImage image = png.read(); !image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace quorvane::ui

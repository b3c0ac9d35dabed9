#pragma once

// The application icon's PNG renderings are drawn from its SVG here, by
// scripts/render-icon and by the test that keeps the committed files in step with the SVG.
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <array>

namespace quorvane::testing {

inline constexpr std::array<int, 8> appIconSizes{16, 24, 32, 48, 64, 128, 256, 512};

inline QString appIconFolder() { return QStringLiteral(QUORVANE_SOURCE_DIR "/data/icons"); }

inline QString appIconSvgPath() { return appIconFolder() + QStringLiteral("/com.fennimoor.quorvane.svg"); }

inline QString appIconPngPath(int side) { return appIconFolder() + QStringLiteral("/png/%1.png").arg(side); }

// A null image when the SVG does not load.
inline QImage renderAppIcon(int side) {
    QSvgRenderer renderer(appIconSvgPath());
    if (!renderer.isValid()) return {};
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace quorvane::testing

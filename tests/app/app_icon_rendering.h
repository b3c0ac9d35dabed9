#pragma once

// The application icon's PNG renderings are drawn from its SVG here, by
// scripts/render-icon and by the test that keeps the committed files in step with the SVG. The
// sizes a window icon carries are also kept as the PNGs' plain RGBA pixels, which the program
// reads without decoding.
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <array>

namespace quorvane::testing {

inline constexpr std::array<int, 8> appIconSizes{16, 24, 32, 48, 64, 128, 256, 512};
// The sizes kept as plain pixels as well: AppIcon::windowIconSides.
inline constexpr int appIconRawLargestSide = 128;

inline QString appIconFolder() { return QStringLiteral(QUORVANE_SOURCE_DIR "/data/icons"); }

inline QString appIconSvgPath() { return appIconFolder() + QStringLiteral("/com.fennimoor.quorvane.svg"); }

inline QString appIconPngPath(int side) { return appIconFolder() + QStringLiteral("/png/%1.png").arg(side); }

inline QString appIconRawPath(int side) { return appIconFolder() + QStringLiteral("/raw/%1.rgba").arg(side); }

// `image`'s pixels as unpremultiplied RGBA, row after row.
inline QByteArray rawRgba(const QImage& image) {
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    QByteArray bytes;
    for (int row = 0; row < rgba.height(); ++row)
        bytes.append(reinterpret_cast<const char*>(rgba.constScanLine(row)), qsizetype(rgba.width()) * 4);
    return bytes;
}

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

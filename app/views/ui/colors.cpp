#include "app/views/ui/colors.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace quorvane::ui {

QColor green() { return QColor(0x34, 0xc7, 0x59); }
QColor orange() { return QColor(0xff, 0x95, 0x00); }
QColor red() { return QColor(0xff, 0x3b, 0x30); }
QColor purple() { return QColor(0xaf, 0x52, 0xde); }
QColor gray() { return QColor(0x8e, 0x8e, 0x93); }

QColor accent(const QPalette& palette) { return palette.color(QPalette::Highlight); }

QColor secondary(const QPalette& palette) { return withOpacity(palette.color(QPalette::WindowText), 0.55); }
QColor tertiary(const QPalette& palette) { return withOpacity(palette.color(QPalette::WindowText), 0.3); }
QColor quaternary(const QPalette& palette) { return withOpacity(palette.color(QPalette::WindowText), 0.12); }

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

namespace {

QColor composited(const QColor& color, const QColor& background) {
    const double a = color.alphaF();
    auto mix = [a](double top, double bottom) { return top * a + bottom * (1 - a); };
    return QColor::fromRgbF(float(mix(color.redF(), background.redF())),
                            float(mix(color.greenF(), background.greenF())),
                            float(mix(color.blueF(), background.blueF())));
}

double luminance(const QColor& color) {
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

}  // namespace

double contrastRatio(const QColor& foreground, const QColor& background) {
    const QColor bottom = composited(background, Qt::white);
    const double a = luminance(composited(foreground, bottom));
    const double b = luminance(bottom);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor readable(const QColor& tint, const QColor& background, double ratio) {
    const QColor bottom = composited(background, Qt::white);
    const QColor drawn = composited(tint, bottom);
    const QColor toward = luminance(bottom) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    // The least shift that reaches the ratio keeps the colour's hue recognisable.
    for (int step = 0; step <= 20; ++step) {
        const double t = step / 20.0;
        const QColor shade = QColor::fromRgbF(float(drawn.redF() * (1 - t) + toward.redF() * t),
                                              float(drawn.greenF() * (1 - t) + toward.greenF() * t),
                                              float(drawn.blueF() * (1 - t) + toward.blueF() * t));
        if (contrastRatio(shade, bottom) >= ratio) return shade;
    }
    return toward;
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    widget->setPalette(p);
}

}  // namespace quorvane::ui

/*
 * Keeps a few fixed named colours and derives the rest from a palette: text strengths by scaling
 * the window-text alpha, and the backdrop shade by darkening the window colour. Translucent
 * colours are flattened by source-over compositing in over. Contrast uses the accessibility
 * guidelines' relative-luminance formula, with the background first put on white. readable walks a
 * colour toward black or white in twentieths until it meets a ratio, and tintedText feeds it the
 * box a faded tint makes on the window.
 */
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

// Strong enough to read at 4.5:1 on the greys it is drawn on (down to the picker's row box).
QColor secondary(const QPalette& palette) { return withOpacity(palette.color(QPalette::WindowText), 0.6); }
QColor tertiary(const QPalette& palette) { return withOpacity(palette.color(QPalette::WindowText), 0.3); }
QColor quaternary(const QPalette& palette) { return withOpacity(palette.color(QPalette::WindowText), 0.12); }

// Multiplies rather than replaces, so a colour that is already translucent gets fainter: 0.6 on
// alpha 0.5 gives 0.3.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

// Source-over: the bottom contributes its alpha times what the top lets through. For example, a
// top at 0.5 over an opaque bottom gives b = 0.5 and alpha = 1, so each channel is the plain
// average. Two fully transparent inputs return transparent black instead of dividing by zero.
QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    const double b = bottom.alphaF() * (1 - a);
    const double alpha = a + b;
    if (alpha <= 0) return QColor(0, 0, 0, 0);
    auto mix = [a, b, alpha](double t, double u) { return float((t * a + u * b) / alpha); };
    return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                            mix(top.blueF(), bottom.blueF()), float(alpha));
}

// darker(108) divides the colour's HSV value by 1.08.
QColor backdropShade(const QPalette& palette) { return palette.color(QPalette::Window).darker(108); }

namespace {

// The colour as it reaches the screen: the alpha left by compositing is forced to opaque before a
// luminance is taken.
QColor composited(const QColor& color, const QColor& background) {
    QColor seen = over(color, background);
    seen.setAlphaF(1);
    return seen;
}

// Each sRGB channel is linearised (with the 0.04045 knee) and weighted by how bright that primary
// looks, so white gives 1 and black gives 0.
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
    // A background with luminance above 0.18 counts as light and the text moves toward black; a
    // darker one moves toward white.
    const QColor toward = luminance(bottom) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    // The least shift that reaches the ratio keeps the colour's hue recognisable. The aim is a
    // hair above it, so the colours as drawn (8 bits each, a tint's fill rounded) still reach it.
    const double aim = ratio * 1.01;
    // Twenty-one steps run from t = 0 (the colour as drawn) to t = 1 (pure black or white). Each
    // channel is rounded to 8 bits before the test, so the shade returned is exactly the one
    // checked. If even the last step misses the aim, black or white is returned.
    for (int step = 0; step <= 20; ++step) {
        const double t = step / 20.0;
        auto mix = [t](double from, double to) { return int(std::lround((from * (1 - t) + to * t) * 255)); };
        const QColor shade(mix(drawn.redF(), toward.redF()), mix(drawn.greenF(), toward.greenF()),
                           mix(drawn.blueF(), toward.blueF()));
        if (contrastRatio(shade, bottom) >= aim) return shade;
    }
    return toward;
}

QColor tintedText(const QColor& tint, double opacity, const QPalette& palette) {
    // The background is the tint at `opacity` over the window colour, so the text is the full tint
    // shifted until it reads at the text ratio on its own faded box.
    return readable(tint, over(withOpacity(tint, opacity), palette.color(QPalette::Window)));
}

// Setting both roles colours labels (WindowText) and editable or item text (Text) alike.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    widget->setPalette(p);
}

}  // namespace quorvane::ui

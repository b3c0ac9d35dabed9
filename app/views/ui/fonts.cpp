/*
 * Derives every text style from the application font, changing only pixel size and weight, so the
 * family follows the desktop. The monospaced style starts from the system fixed-pitch font
 * instead.
 */
#include "app/views/ui/fonts.h"

#include <QApplication>
#include <QFontDatabase>

namespace quorvane::ui {

namespace {

// Sizes are set in pixels rather than points, so a style does not grow with the font DPI setting.
QFont sized(int pixels) {
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    return font;
}

}  // namespace

QFont bodyFont() { return sized(13); }
QFont calloutFont() { return sized(12); }
QFont captionFont() { return sized(10); }
// Bold only when asked; otherwise the same font as captionFont.
QFont caption2Font(bool bold) { return bold ? weighted(sized(10), QFont::Bold) : sized(10); }
QFont headlineFont() { return weighted(sized(13), QFont::DemiBold); }
QFont title3Font() { return sized(15); }
QFont title2Font() { return sized(17); }
QFont largeTitleFont() { return sized(26); }

QFont monospacedFont(int pixelSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    return font;
}

QFont weighted(QFont font, QFont::Weight weight) {
    font.setWeight(weight);
    return font;
}

}  // namespace quorvane::ui

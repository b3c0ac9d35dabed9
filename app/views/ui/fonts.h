#pragma once

#include <QFont>

namespace quorvane::ui {

// Text styles in pixel sizes, so one point of the layouts is one pixel.
QFont bodyFont();                       // 13
QFont calloutFont();                    // 12
QFont captionFont();                    // 10
QFont caption2Font(bool bold = false);  // 10
QFont headlineFont();                   // 13, semibold (drawn bold: DejaVu has no demi-bold)
QFont title3Font();                     // 15
QFont title2Font();                     // 17
QFont largeTitleFont();                 // 26
// The fixed-pitch system font at `pixelSize`.
QFont monospacedFont(int pixelSize = 12);
// `font` at `weight`.
QFont weighted(QFont font, QFont::Weight weight);

}  // namespace quorvane::ui

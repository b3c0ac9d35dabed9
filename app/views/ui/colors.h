#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

namespace quorvane::ui {

// The named colours the windows use, and the palette-derived text styles.
QColor green();
QColor orange();
QColor red();
QColor purple();
QColor gray();
// The highlight colour of the palette (the accent).
QColor accent(const QPalette& palette);
// The palette's text colour at falling strength.
QColor secondary(const QPalette& palette);
QColor tertiary(const QPalette& palette);
QColor quaternary(const QPalette& palette);
// `color` with its alpha multiplied by `opacity`.
QColor withOpacity(QColor color, double opacity);
// `top` as drawn over `bottom` (opaque when `bottom` is).
QColor over(const QColor& top, const QColor& bottom);
// The darkest shade of the backdrop behind the picker and the editor, a gradient down from the
// window colour: text drawn on the backdrop is made readable against this.
QColor backdropShade(const QPalette& palette);
// The contrast of two colours as the accessibility guidelines measure it, from 1 to 21; each
// composited over `background` first where it is translucent.
double contrastRatio(const QColor& foreground, const QColor& background);
// What is asked of enabled text and of symbols against what they are drawn on.
inline constexpr double textContrast = 4.5;
inline constexpr double symbolContrast = 3.0;
// `tint` as drawn on `background`, darkened (or lightened, on a dark background) just enough
// to stand out from it by `ratio`.
QColor readable(const QColor& tint, const QColor& background, double ratio = textContrast);
// The colour of text in `tint` on a box filled with `tint` at `opacity` over the window.
QColor tintedText(const QColor& tint, double opacity, const QPalette& palette);
// Sets the widget's text colour (plain and editable text alike).
void setTextColor(QWidget* widget, const QColor& color);

}  // namespace quorvane::ui

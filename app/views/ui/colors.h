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
// Sets the widget's text colour (plain and editable text alike).
void setTextColor(QWidget* widget, const QColor& color);

}  // namespace quorvane::ui

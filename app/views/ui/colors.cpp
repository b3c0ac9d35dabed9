#include "app/views/ui/colors.h"

#include <QWidget>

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

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    widget->setPalette(p);
}

}  // namespace quorvane::ui

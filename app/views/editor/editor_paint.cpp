/*
 * Shared painting helpers for the editor canvas: colours from the palette, fonts, rounded shapes,
 * focus rings, symbols, a neutral backdrop, elision and plain tool tips. Colours and fonts are
 * read from the application palette and font at each call, so they follow a change of either. The
 * stroke helpers save and restore the painter and leave its state as they found it.
 */
#include "app/views/editor/editor_paint.h"

#include "app/views/ui/colors.h"
#include "app/views/ui/fonts.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/symbols.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPalette>
#include <QPixmap>
#include <QTextDocument>
#include <QWidget>

#include <cmath>

namespace quorvane::editorpaint {

namespace {

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

}  // namespace

QColor accent() { return ui::accent(QApplication::palette()); }
QColor primary() { return QApplication::palette().color(QPalette::WindowText); }
QColor secondary() { return ui::secondary(QApplication::palette()); }
QColor tertiary() { return ui::tertiary(QApplication::palette()); }
QColor quaternary() { return ui::quaternary(QApplication::palette()); }
// The window colour at 85 percent opacity, so what lies beneath shows faintly through.
QColor regularMaterial() { return withAlpha(QApplication::palette().color(QPalette::Window), 0.85); }
// A grey veil that reads on white and on a wallpaper alike.
QColor thinMaterial() { return QColor(136, 136, 146, 64); }

QFont font(double pixelSize, QFont::Weight weight) {
    QFont f = QApplication::font();
    // Rounded to whole pixels and kept at least 1: 12.4 gives 12, and 0.3 gives 1.
    f.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    f.setWeight(weight);
    return f;
}
QFont bodyFont() { return ui::bodyFont(); }
QFont calloutFont() { return ui::calloutFont(); }
QFont captionFont() { return ui::captionFont(); }
QFont caption2Font() { return ui::caption2Font(); }

QPainterPath roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    // Clamped between 0 and half the shorter side: a 40 by 20 rect asked for 16 gets 10.
    const double r = std::max(0.0, std::min(radius, std::min(rect.width(), rect.height()) / 2));
    path.addRoundedRect(rect, r, r);
    return path;
}

void strokeInside(QPainter& painter, const QRectF& rect, double radius, const QColor& color, double width) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, width));
    // The pen is centred on the path, so the rect shrinks by half the width on each side to keep
    // the stroke inside: a 2.5 pen moves in 1.25, and the radius drops by 1.25 too.
    const double h = width / 2;
    painter.drawPath(roundedRect(rect.adjusted(h, h, -h, -h), std::max(0.0, radius - h)));
    painter.restore();
}

void paintFocusRing(QPainter& painter, const QRectF& rect, double radius) {
    strokeInside(painter, rect, radius, accent().darker(125), 2.5);
    // A thin light ring just inside the 2.5-wide accent ring, its radius reduced by the same 2.5.
    strokeInside(painter, rect.adjusted(2.5, 2.5, -2.5, -2.5), std::max(0.0, radius - 2.5), QColor(255, 255, 255, 210),
                 1);
}

void paintSymbol(QPainter& painter, const QRectF& square, const QString& name, const QColor& color) {
    // The pixmap is a square on the shorter side, rounded up, and centred in the given rect.
    const int side = std::max(1, int(std::ceil(std::min(square.width(), square.height()))));
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Drawn at the scale the painter will show it, so small symbols stay sharp when zoomed.
    const qreal scale = std::max<qreal>(1.0, std::abs(painter.worldTransform().m11()));
    // Rendered for the device ratio times the painter's zoom: at ratio 2 and a zoom of 1.5, a
    // 20-pixel symbol is drawn for a factor of 3.
    const QPixmap pm = ui::Symbols::pixmap(name, side, color, dpr * scale);
    const QRectF target(square.center().x() - side / 2.0, square.center().y() - side / 2.0, side, side);
    painter.drawPixmap(target, pm, QRectF(pm.rect()));
}

QIcon symbolIcon(const QString& name, const QColor& color, int) {
    // The int argument is ignored, and an invalid colour falls back to secondary().
    return ui::Symbols::icon(name, color.isValid() ? color : secondary());
}

void paintNeutralBackground(QPainter& painter, const QRectF& rect) {
    const QColor top = QApplication::palette().color(QPalette::Window);
    QLinearGradient g(rect.topLeft(), rect.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, ui::backdropShade(QApplication::palette()));
    painter.fillRect(rect, g);
}

QString elideMiddle(const QString& text, const QFont& f, double width) {
    return QFontMetricsF(f).elidedText(text, Qt::ElideMiddle, width);
}

QString plainToolTip(const QWidget* widget) { return widget->property("plainToolTip").toString(); }

void setPlainToolTip(QWidget* widget, const QString& text) {
    // The property is written only when the text differs, while ui::setPlainToolTip is called
    // every time.
    if (widget->property("plainToolTip").toString() != text) widget->setProperty("plainToolTip", text);
    ui::setPlainToolTip(widget, text);
}

}  // namespace quorvane::editorpaint

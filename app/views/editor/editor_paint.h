#pragma once

// Drawing helpers shared by the editor's canvas pieces: graded foreground styles, the
// translucent fills that stand in for materials, the small fonts and symbol pictures.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>

class QWidget;

namespace quorvane::editorpaint {

QColor accent();
QColor primary();
QColor secondary();
QColor tertiary();
QColor quaternary();
// The translucent fills drawn where a platform material would be.
QColor regularMaterial();
QColor thinMaterial();

// Pixel-sized fonts so one point of the design is one pixel.
QFont font(double pixelSize, QFont::Weight weight = QFont::Normal);
QFont bodyFont();
QFont calloutFont();
QFont captionFont();
QFont caption2Font();

QPainterPath roundedRect(const QRectF& rect, double radius);
// A rounded border whose stroke lies wholly inside `rect`.
void strokeInside(QPainter& painter, const QRectF& rect, double radius, const QColor& color, double width);
// The keyboard focus ring of the canvas's own controls: an accent border with a light inner
// line, so it shows on the accent fill too.
void paintFocusRing(QPainter& painter, const QRectF& rect, double radius);

// A system symbol by its name, tinted; `side` is the square it is fitted into.
void paintSymbol(QPainter& painter, const QRectF& square, const QString& name, const QColor& color);
QIcon symbolIcon(const QString& name, const QColor& color = QColor(), int side = 16);

// The backdrop behind the picker and the editor.
void paintNeutralBackground(QPainter& painter, const QRectF& rect);

// Text in one line, cut in the middle when too long.
QString elideMiddle(const QString& text, const QFont& font, double width);

// The plain text of a tooltip set through setPlainToolTip.
QString plainToolTip(const QWidget* widget);
void setPlainToolTip(QWidget* widget, const QString& text);

}  // namespace quorvane::editorpaint

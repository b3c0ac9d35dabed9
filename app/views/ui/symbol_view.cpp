/*
 * Draws named symbols through Symbols::pixmap and sets one beside a text. paintSymbol centres a
 * pointSize square in the given rectangle and scales into it the cached pixmap rendered for the
 * painter's device pixel ratio. SymbolView paints that way from its stored name, size and colour.
 * SymbolLabel pairs a SymbolView sized to its font's line height with a wrapping label that takes
 * the spare width.
 */
#include "app/views/ui/symbol_view.h"

#include "app/views/ui/symbols.h"
#include "app/views/ui/wrapping_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace quorvane::ui {

void paintSymbol(QPainter& painter, const QRectF& rect, const QString& name, int pointSize, const QColor& color) {
    // For a 16-point symbol in a 40 × 20 rect at the origin, the centre is (20, 10), so the target
    // is the 16 × 16 square from (12, 2).
    const QRectF target(rect.center().x() - pointSize / 2.0, rect.center().y() - pointSize / 2.0, pointSize, pointSize);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = Symbols::pixmap(name, pointSize, color, dpr);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
    painter.restore();
}

SymbolView::SymbolView(QString name, int pointSize, QColor color, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), pointSize_(pointSize), color_(color) {
    setProperty("symbol", name_);
    // Fixed at pointSize + 2 a side, so no layout stretches or squeezes the symbol.
    setFixedSize(sizeHint());
}

void SymbolView::setColor(const QColor& color) {
    color_ = color;
    update();
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintSymbol(p, rect(), name_, pointSize_, color_);
}

SymbolLabel::SymbolLabel(const QString& symbol, const QString& text, const QFont& font, std::optional<QColor> color,
                         QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // The symbol is one line of the font tall, so it matches the text beside it.
    const int size = QFontMetrics(font).height();
    symbol_ = new SymbolView(symbol, size, color.value_or(palette().color(QPalette::WindowText)), this);
    // Wraps, so a long name in a heading cannot widen its window.
    label_ = wrappingLabel(text, font, color, false, this);
    row->addWidget(symbol_);
    row->addWidget(label_, 1);
}

}  // namespace quorvane::ui

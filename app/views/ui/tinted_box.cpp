/*
 * A widget that paints a rounded, radius-8 rectangle in a tint made from the colour and opacity,
 * holding its children in a vertical layout.
 */
#include "app/views/ui/tinted_box.h"

#include "app/views/ui/colors.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quorvane::ui {

TintedBox::TintedBox(QColor color, double opacity, QWidget* parent)
    : QWidget(parent), tint_(withOpacity(color, opacity)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(8, 8, 8, 8);
}

void TintedBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // This keeps the rounded corners smooth.
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(path, tint_);
}

}  // namespace quorvane::ui

/*
 * Paints on every paint event, antialiased so the corners of radius_ come out smooth; the fill
 * covers the widget's whole rectangle.
 */
#include "app/views/ui/rounded_fill.h"

#include "app/views/ui/colors.h"

#include <QPainter>
#include <QPainterPath>

namespace quorvane::ui {

void RoundedFill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.fillPath(path, withOpacity(quaternary(palette()), 0.4));
}

}  // namespace quorvane::ui

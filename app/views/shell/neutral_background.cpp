/*
 * Paints the backdrop as a vertical gradient on each repaint.
 */
#include "app/views/shell/neutral_background.h"

#include "app/views/ui/colors.h"

#include <QLinearGradient>
#include <QPainter>

namespace quorvane {

void NeutralBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The ends sit at y 0 and the current height, so the gradient always spans the whole widget.
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, palette().color(QPalette::Window));
    gradient.setColorAt(1, ui::backdropShade(palette()));
    p.fillRect(rect(), gradient);
}

}  // namespace quorvane

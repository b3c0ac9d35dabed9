#include "app/views/shell/neutral_background.h"

#include <QLinearGradient>
#include <QPainter>

namespace quorvane {

void NeutralBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient gradient(0, 0, 0, height());
    const QColor window = palette().color(QPalette::Window);
    gradient.setColorAt(0, window);
    gradient.setColorAt(1, window.darker(108));
    p.fillRect(rect(), gradient);
}

}  // namespace quorvane

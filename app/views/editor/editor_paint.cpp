#include "app/views/editor/editor_paint.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHash>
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

QString themeName(const QString& symbol) {
    static const QHash<QString, QString> names{
        {"chevron.left", "go-previous-symbolic"},
        {"chevron.right", "go-next-symbolic"},
        {"magnifyingglass", "system-search-symbolic"},
        {"xmark.circle.fill", "edit-clear-symbolic"},
        {"folder", "folder-symbolic"},
        {"wifi", "network-wireless-symbolic"},
        {"wifi.slash", "network-wireless-offline-symbolic"},
        {"wifi.exclamationmark", "network-wireless-no-route-symbolic"},
        {"cable.connector", "network-wired-symbolic"},
        {"eject", "media-eject-symbolic"},
        {"arrow.clockwise", "view-refresh-symbolic"},
        {"arrow.uturn.backward.circle", "edit-undo-symbolic"},
        {"rotate.right", "object-rotate-right-symbolic"},
        {"clock.arrow.circlepath", "document-open-recent-symbolic"},
        {"clock.badge.checkmark", "document-open-recent-symbolic"},
        {"square.grid.2x2", "view-app-grid-symbolic"},
        {"square.grid.2x2.fill", "view-app-grid-symbolic"},
        {"rectangle.grid.2x2", "view-app-grid-symbolic"},
        {"doc.text.magnifyingglass", "edit-find-symbolic"},
    };
    return names.value(symbol);
}

// Pictograms for symbols no icon theme carries.
bool drawPictogram(QPainter& p, const QRectF& r, const QString& name, const QColor& color) {
    const double u = std::min(r.width(), r.height());
    const QRectF sq(r.center().x() - u / 2, r.center().y() - u / 2, u, u);
    QPen pen(color, std::max(1.0, u / 12));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    bool drawn = true;
    if (name == "app.dashed" || name == "questionmark.square.dashed") {
        pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        p.drawPath(roundedRect(sq.adjusted(u * 0.1, u * 0.1, -u * 0.1, -u * 0.1), u * 0.2));
        if (name == "questionmark.square.dashed") {
            p.setPen(color);
            p.setFont(font(u * 0.5, QFont::Bold));
            p.drawText(sq, Qt::AlignCenter, QStringLiteral("?"));
        }
    } else if (name == "square.stack") {
        p.setPen(pen);
        p.drawPath(roundedRect(sq.adjusted(u * 0.15, u * 0.3, -u * 0.15, -u * 0.1), u * 0.12));
        p.drawLine(QPointF(sq.left() + u * 0.25, sq.top() + u * 0.2), QPointF(sq.right() - u * 0.25, sq.top() + u * 0.2));
        p.drawLine(QPointF(sq.left() + u * 0.35, sq.top() + u * 0.1), QPointF(sq.right() - u * 0.35, sq.top() + u * 0.1));
    } else if (name == "square.grid.2x2" || name == "square.grid.2x2.fill" || name == "rectangle.grid.2x2") {
        const bool fill = name.endsWith(".fill");
        p.setPen(fill ? Qt::NoPen : pen);
        if (fill) p.setBrush(color);
        const double c = u * 0.36, g = u * 0.1, o = (u - 2 * c - g) / 2;
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                p.drawPath(roundedRect(QRectF(sq.left() + o + i * (c + g), sq.top() + o + j * (c + g), c, c), c * 0.25));
    } else if (name == "arrow.up.forward.app") {
        p.setPen(pen);
        p.drawPath(roundedRect(sq.adjusted(u * 0.1, u * 0.25, -u * 0.25, -u * 0.1), u * 0.15));
        p.drawLine(QPointF(sq.center().x(), sq.center().y()), QPointF(sq.right() - u * 0.1, sq.top() + u * 0.1));
        p.drawLine(QPointF(sq.right() - u * 0.1, sq.top() + u * 0.1), QPointF(sq.right() - u * 0.4, sq.top() + u * 0.1));
        p.drawLine(QPointF(sq.right() - u * 0.1, sq.top() + u * 0.1), QPointF(sq.right() - u * 0.1, sq.top() + u * 0.4));
    } else if (name == "xmark.circle.fill") {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(sq.adjusted(u * 0.1, u * 0.1, -u * 0.1, -u * 0.1));
        p.setPen(QPen(QApplication::palette().color(QPalette::Base), u / 10));
        p.drawLine(sq.center() + QPointF(-u * 0.18, -u * 0.18), sq.center() + QPointF(u * 0.18, u * 0.18));
        p.drawLine(sq.center() + QPointF(-u * 0.18, u * 0.18), sq.center() + QPointF(u * 0.18, -u * 0.18));
    } else if (name == "folder") {
        p.setPen(pen);
        QPainterPath path;
        path.moveTo(sq.left() + u * 0.1, sq.top() + u * 0.25);
        path.lineTo(sq.left() + u * 0.4, sq.top() + u * 0.25);
        path.lineTo(sq.left() + u * 0.5, sq.top() + u * 0.35);
        path.lineTo(sq.right() - u * 0.1, sq.top() + u * 0.35);
        path.lineTo(sq.right() - u * 0.1, sq.bottom() - u * 0.2);
        path.lineTo(sq.left() + u * 0.1, sq.bottom() - u * 0.2);
        path.closeSubpath();
        p.drawPath(path);
    } else {
        drawn = false;
    }
    p.restore();
    return drawn;
}

QPixmap tinted(const QIcon& icon, const QSize& size, const QColor& color, qreal dpr) {
    QPixmap pm = icon.pixmap(size, dpr);
    if (pm.isNull() || !color.isValid()) return pm;
    QPainter p(&pm);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(pm.rect(), color);
    return pm;
}

}  // namespace

QColor accent() { return QApplication::palette().color(QPalette::Highlight); }
QColor primary() { return QApplication::palette().color(QPalette::WindowText); }
QColor secondary() { return withAlpha(primary(), 0.55); }
QColor tertiary() { return withAlpha(primary(), 0.3); }
QColor quaternary() { return withAlpha(primary(), 0.12); }
QColor regularMaterial() { return withAlpha(QApplication::palette().color(QPalette::Window), 0.85); }
// A grey veil that reads on white and on a wallpaper alike.
QColor thinMaterial() { return QColor(136, 136, 146, 64); }

QFont font(double pixelSize, QFont::Weight weight) {
    QFont f = QApplication::font();
    f.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    f.setWeight(weight);
    return f;
}
QFont bodyFont() { return font(13); }
QFont calloutFont() { return font(12); }
QFont captionFont() { return font(10); }
QFont caption2Font() { return font(10); }

QPainterPath roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    const double r = std::max(0.0, std::min(radius, std::min(rect.width(), rect.height()) / 2));
    path.addRoundedRect(rect, r, r);
    return path;
}

void strokeInside(QPainter& painter, const QRectF& rect, double radius, const QColor& color, double width) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, width));
    const double h = width / 2;
    painter.drawPath(roundedRect(rect.adjusted(h, h, -h, -h), std::max(0.0, radius - h)));
    painter.restore();
}

void paintSymbol(QPainter& painter, const QRectF& square, const QString& name, const QColor& color) {
    const QString theme = themeName(name);
    if (!theme.isEmpty()) {
        const QIcon icon = QIcon::fromTheme(theme);
        if (!icon.isNull()) {
            const int side = std::max(1, int(std::ceil(std::min(square.width(), square.height()))));
            const QPixmap pm = tinted(icon, QSize(side, side), color, painter.device()->devicePixelRatioF());
            if (!pm.isNull()) {
                const QRectF target(square.center().x() - side / 2.0, square.center().y() - side / 2.0, side, side);
                painter.drawPixmap(target, pm, QRectF(pm.rect()));
                return;
            }
        }
    }
    if (drawPictogram(painter, square, name, color)) return;
    // An unknown name still shows something.
    painter.save();
    painter.setPen(QPen(color, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(square.adjusted(2, 2, -2, -2));
    painter.restore();
}

QIcon symbolIcon(const QString& name, const QColor& color, int side) {
    const QColor c = color.isValid() ? color : secondary();
    QPixmap pm(side * 2, side * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        paintSymbol(p, QRectF(0, 0, side, side), name, c);
    }
    return QIcon(pm);
}

void paintNeutralBackground(QPainter& painter, const QRectF& rect) {
    const QColor top = QApplication::palette().color(QPalette::Window);
    QLinearGradient g(rect.topLeft(), rect.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, top.darker(108));
    painter.fillRect(rect, g);
}

QString elideMiddle(const QString& text, const QFont& f, double width) {
    return QFontMetricsF(f).elidedText(text, Qt::ElideMiddle, width);
}

QString plainToolTip(const QWidget* widget) { return widget->property("plainToolTip").toString(); }

void setPlainToolTip(QWidget* widget, const QString& text) {
    widget->setProperty("plainToolTip", text);
    widget->setToolTip(text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
}

}  // namespace quorvane::editorpaint

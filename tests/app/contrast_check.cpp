/*
 * Checks whether the text and symbols that widgets show stand out far enough from what lies behind
 * them in a captured picture of a window. contrastFaults first lays the picture over white. For
 * each visible, enabled widget of root's window, carried gives the text, the ratio it needs and
 * where inside the widget it sits. shownArea cuts that area down to what the widget itself still
 * paints, and the result is scaled to device pixels. measure takes the commonest colour there as
 * background and the colour furthest from it as strongest, and a fault is recorded when that ratio
 * falls short.
 */
#include "contrast_check.h"

#include "app/views/ui/colors.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QTransform>
#include <QWidget>

#include <algorithm>

namespace quorvane::testing {

namespace {

// Every pixel as it is seen: translucent ones over white, as a window's backing would be.
QImage seen(const QImage& picture) {
    QImage source = picture;
    // With the ratio reset, the capture is drawn pixel for pixel; otherwise it would be drawn at
    // its logical size, so a capture at ratio 2 would shrink to half.
    source.setDevicePixelRatio(1);
    QImage out(source.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage(0, 0, source);
    return out;
}

std::optional<RegionContrast> measure(const QImage& opaque, const QRegion& region) {
    QHash<QRgb, int> counts;
    // Clipping to the image keeps every row and column read inside it.
    for (const QRect& rect : region.intersected(opaque.rect())) {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(opaque.constScanLine(y));
            // Keys are kept opaque, so one colour is always counted under one key.
            for (int x = rect.left(); x <= rect.right(); ++x) ++counts[line[x] | 0xff000000u];
        }
    }
    if (counts.isEmpty()) return std::nullopt;
    // The background is the commonest colour, and a tie goes to the smaller value, so the result
    // does not depend on the hash's order: with 50 white and 50 black pixels, black (0xff000000)
    // wins.
    QRgb background = counts.constBegin().key();
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        if (it.value() > counts.value(background) || (it.value() == counts.value(background) && it.key() < background))
            background = it.key();
    // 1.0 is a colour's ratio with itself, so a region of one colour reports the background as
    // strongest, at 1.0.
    RegionContrast result{QColor(background), QColor(background), 1.0};
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        const double ratio = ui::contrastRatio(QColor(it.key()), result.background);
        if (ratio > result.ratio) {
            result.ratio = ratio;
            result.strongest = QColor(it.key());
        }
    }
    return result;
}

struct Carried {
    QString text;
    double required = ui::textContrast;
    QRect area;  // in the widget's own coordinates
};

// A button's frame and focus ring lie in its edges; the text, well inside them.
QRect buttonInside(const QWidget* w) {
    // For example, height 30 with a 16-pixel font leaves 7 spare, so the inset is 4; at height 18
    // it is 1, and at a height below the font's it is 0.
    const int spare = std::max(0, (w->height() - QFontMetrics(w->font()).height()) / 2);
    const int inset = std::min(4, spare);
    return w->rect().adjusted(inset, inset, -inset, -inset);
}

std::optional<Carried> carried(const QWidget* w) {
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->text().trimmed().isEmpty()) return std::nullopt;
        return Carried{label->text(), ui::textContrast, label->contentsRect()};
    }
    if (const auto* field = qobject_cast<const QLineEdit*>(w)) {
        // An empty field is measured on its placeholder.
        const QString text = field->text().isEmpty() ? field->placeholderText() : field->text();
        if (text.isEmpty()) return std::nullopt;
        // The frame is taken off every side, so its border is not counted as the text's colour.
        const int frame = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w) : 0;
        return Carried{
            text, ui::textContrast,
            field->contentsRect().adjusted(frame, frame, -frame, -frame).marginsRemoved(field->textMargins())};
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        const auto* tool = qobject_cast<const QToolButton*>(w);
        const bool textShown = !button->text().isEmpty() &&
                               !(tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !button->icon().isNull());
        if (textShown)
            return Carried{QString(button->text()).remove(QLatin1Char('&')), ui::textContrast, buttonInside(w)};
        // A tool button always shows something; any other button only with its icon.
        if (tool || !button->icon().isNull())
            return Carried{button->toolTip().isEmpty() ? button->accessibleName() : button->toolTip(),
                           ui::symbolContrast, buttonInside(w)};
        return std::nullopt;
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
        // Empty combo boxes and editable ones are left out.
        if (combo->currentText().isEmpty() || combo->isEditable()) return std::nullopt;
        return Carried{combo->currentText(), ui::textContrast, buttonInside(w)};
    }
    if (const auto* bar = qobject_cast<const QMenuBar*>(w)) {
        QStringList titles;
        for (const QAction* action : bar->actions())
            if (action->isVisible() && !action->text().isEmpty()) titles << QString(action->text()).remove('&');
        if (titles.isEmpty()) return std::nullopt;
        // The whole bar is measured, with its visible titles joined as its name.
        return Carried{titles.join(' '), ui::textContrast, bar->rect()};
    }
    return std::nullopt;
}

QRect inRoot(const QWidget* w, const QWidget* root, const QRect& rect) {
    return rect.translated(w->mapTo(root, QPoint(0, 0)));
}

// What the widget's own painting still shows: its area, clipped by its ancestors, less its
// children and whatever is stacked above it.
QRegion shownArea(const QWidget* w, const QWidget* root, const QRect& area) {
    QRegion shown = QRegion(inRoot(w, root, area)).intersected(root->rect());
    // What Qt reports as visible of the widget already excludes what its ancestors clip.
    shown &= w->visibleRegion().translated(w->mapTo(root, QPoint(0, 0)));
    for (const QObject* child : w->children()) {
        const auto* c = qobject_cast<const QWidget*>(child);
        // Children paint over the widget, so their areas are removed.
        if (c && !c->isWindow() && c->isVisible()) shown -= inRoot(c, root, c->rect());
    }
    // At each level up to root, the siblings after a node in its parent's list are stacked above
    // it, so their areas are removed.
    for (const QWidget* node = w; node != root && node->parentWidget(); node = node->parentWidget()) {
        bool above = false;
        for (const QObject* sibling : node->parentWidget()->children()) {
            if (sibling == node) {
                above = true;
                continue;
            }
            const auto* s = qobject_cast<const QWidget*>(sibling);
            if (above && s && !s->isWindow() && s->isVisible()) shown -= inRoot(s, root, s->rect());
        }
    }
    return shown;
}

QString name(const QWidget* w, const QString& text) {
    QString out = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty()) out += QStringLiteral(" \"%1\"").arg(w->objectName());
    QString shown = text.simplified();
    // For example, a 75-character text keeps its first 59 characters plus an ellipsis: 60 in all.
    if (shown.size() > 60) shown = shown.left(59) + QChar(0x2026);
    return out + QStringLiteral(" \u201C%1\u201D").arg(shown);
}

}  // namespace

QString ContrastFault::description() const {
    return QStringLiteral("%1: %2:1, needs %3:1 (%4 on %5)")
        .arg(widget, QString::number(measured.ratio, 'f', 2), QString::number(required, 'f', 1),
             measured.strongest.name(), measured.background.name());
}

std::optional<RegionContrast> regionContrast(const QImage& picture, const QRegion& region) {
    return measure(seen(picture), region);
}

std::vector<ContrastFault> contrastFaults(const QWidget* root, const QImage& picture) {
    const QImage opaque = seen(picture);
    // Areas are in logical coordinates, the picture in device pixels: at ratio 2, a 10×10 rect at
    // (5,5) maps to 20×20 at (10,10).
    const QTransform toPixels = QTransform::fromScale(picture.devicePixelRatio(), picture.devicePixelRatio());
    std::vector<const QWidget*> widgets{root};
    for (const QWidget* w : root->findChildren<QWidget*>()) widgets.push_back(w);
    std::vector<ContrastFault> faults;
    for (const QWidget* w : widgets) {
        // Widgets of other windows, hidden ones and disabled ones are not checked.
        if (w->window() != root->window() || !w->isVisible() || !w->isEnabled()) continue;
        const auto what = carried(w);
        if (!what) continue;
        const QRegion shown = shownArea(w, root, what->area);
        if (shown.isEmpty()) continue;
        const auto measured = measure(opaque, toPixels.map(shown));
        // No measure comes back when the shown region lies wholly outside the picture.
        if (measured && measured->ratio < what->required)
            faults.push_back({name(w, what->text), *measured, what->required});
    }
    return faults;
}

}  // namespace quorvane::testing

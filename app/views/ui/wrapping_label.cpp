#include "app/views/ui/wrapping_label.h"

#include "app/views/ui/colors.h"
#include "app/views/ui/plain_text.h"

#include <QEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace quorvane::ui {

namespace {

// Words up to this many average characters keep the label from narrowing further; longer
// ones are broken.
constexpr int longestUnbrokenWord = 16;
// The widest a label asks to be before it wraps on its own.
constexpr int preferredLineLength = 60;

}  // namespace

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent) : MeasuredLabel(parent) {
    setTextFormat(Qt::PlainText);
    setOpenExternalLinks(false);
    setWordWrap(true);
    ui::setText(this, text);
}

bool WrappingLabel::drawsItself() const {
    return wordWrap() && textFormat() == Qt::PlainText && pixmap().isNull() &&
           !(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable));
}

WrappingLabel::~WrappingLabel() = default;

void WrappingLabel::prepare(QTextLayout& layout) const {
    QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    layout.setFont(font());
    layout.setTextOption(option);
    QString shown = text();
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(shown);
}

qreal WrappingLabel::breakLines(QTextLayout& layout, qreal width) const {
    const qreal leading = fontMetrics().leading();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max<qreal>(width, 1));
        height += leading;
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    return height;
}

qreal WrappingLabel::layOut(QTextLayout& layout, qreal width) const {
    prepare(layout);
    layout.beginLayout();
    const qreal height = breakLines(layout, width);
    layout.endLayout();
    return height;
}

void WrappingLabel::keepWrapMode() const {
    if (!wordWrap()) return;
    auto* document = findChild<QTextDocument*>();
    if (!document) return;
    // Measuring lays the text out at another width and back, each asking for a repaint: from
    // a paint that would be the next paint, and so on without end. What it measures is not drawn.
    const auto measure = [this, document] {
        const QSignalBlocker quiet(document->parent());
        (void)QLabel::heightForWidth(std::max(width(), 1));  // NOLINT(bugprone-parent-virtual-call)
    };
    // QLabel lays its text out anew after a change, resetting the wrap mode: let it, then
    // set ours again. QLabel's own, for its side effect: a measured height may be a kept one.
    measure();
    QTextOption option = document->defaultTextOption();
    // The sentence runs in the interface's direction, as the label draws it itself: guessed
    // from the text, a right-to-left name at its start would turn the whole line around.
    if (option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere && option.textDirection() == layoutDirection())
        return;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    document->setDefaultTextOption(option);
    measure();
}

int WrappingLabel::heightForWidth(int width) const {
    if (!drawsItself()) {
        keepWrapMode();
        return MeasuredLabel::heightForWidth(width);
    }
    const Look now{text(),  font(), alignment() & Qt::AlignHorizontal_Mask, layoutDirection(), contentsMargins(),
                   margin()};
    if (!wrapped_ || !(now == measured_)) {
        measured_ = now;
        heights_.clear();
        wrapped_ = std::make_unique<QTextLayout>();
        prepare(*wrapped_);
        // Clearing the lines keeps the shaping, where a new layout session would shape anew.
        wrapped_->setCacheEnabled(true);
        wrapped_->beginLayout();
    }
    for (const auto& [w, h] : heights_)
        if (w == width) return h;
    const QMargins m = contentsMargins();
    const int inner = width - m.left() - m.right() - 2 * margin();
    wrapped_->clearLayout();
    const int height = int(std::ceil(breakLines(*wrapped_, inner))) + m.top() + m.bottom() + 2 * margin();
    if (heights_.size() == 4) heights_.erase(heights_.begin());
    heights_.emplace_back(width, height);
    return height;
}

bool WrappingLabel::event(QEvent* event) {
    // Metrics a font or screen change moves without the font comparing unequal.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::ScreenChangeInternal)
        wrapped_.reset();
    return MeasuredLabel::event(event);
}

QSize WrappingLabel::minimumSizeHint() const {
    QSize hint = MeasuredLabel::minimumSizeHint();
    if (!wordWrap()) return hint;
    const QMargins m = contentsMargins();
    const int cap = fontMetrics().averageCharWidth() * longestUnbrokenWord + m.left() + m.right() + 2 * margin();
    hint.setWidth(std::min(hint.width(), cap));
    // One line, as QLabel says: layouts ask heightForWidth at the width they give. The height at
    // the narrowest width would make a long name's dialog taller than the screen.
    hint.setHeight(heightForWidth(QWIDGETSIZE_MAX));
    return hint;
}

QSize WrappingLabel::sizeHint() const {
    if (!wordWrap()) return MeasuredLabel::sizeHint();
    const QMargins m = contentsMargins();
    const int cap = fontMetrics().averageCharWidth() * preferredLineLength + m.left() + m.right() + 2 * margin();
    const int natural = fontMetrics().horizontalAdvance(text()) + m.left() + m.right() + 2 * margin() + 1;
    const int width = std::max(minimumSizeHint().width(), std::min(natural, cap));
    return {width, heightForWidth(width)};
}

void WrappingLabel::paintEvent(QPaintEvent* event) {
    if (!drawsItself()) {
        keepWrapMode();
        MeasuredLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    QTextLayout layout;
    const qreal height = layOut(layout, area.width());
    qreal top = area.top();
    if (alignment() & Qt::AlignVCenter) top += std::max<qreal>(0, (area.height() - height) / 2);
    else if (alignment() & Qt::AlignBottom) top += std::max<qreal>(0, area.height() - height);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    layout.draw(&painter, QPointF(area.left(), top));
}

QLabel* wrappingLabel(const QString& text, const QFont& font, std::optional<QColor> color, bool selectable,
                      QWidget* parent) {
    QLabel* label = new WrappingLabel(text, parent);
    label->setFont(font);
    if (color) setTextColor(label, *color);
    if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

}  // namespace quorvane::ui

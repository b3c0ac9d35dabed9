#include "app/views/ui/measured_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QProxyStyle>
#include <QRectF>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvane::ui {

namespace {

// The height of the box QLabel measures its text in.
constexpr int measureHeight = 2000;
// The line width QPainter gives text that does not wrap.
constexpr qreal unwrappedLineWidth = 0x01000000;

struct PlacedLines {
    qreal height = 0;
    qreal widest = 0;
};

// Breaks the shaped text's lines anew at `lineWidth` and places them as QPainter does, each on
// a whole pixel below the last; stops once they reach `limit`.
PlacedLines placeLines(QTextLayout& layout, qreal lineWidth, qreal leading,
                       qreal limit = std::numeric_limits<qreal>::infinity()) {
    PlacedLines placed{-leading, 0};
    layout.clearLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(lineWidth);
        placed.height = std::ceil(placed.height + leading);
        line.setPosition(QPointF(0, placed.height));
        placed.height += line.ascent() + line.descent();
        placed.widest = std::max(placed.widest, line.naturalTextWidth());
        if (placed.height >= limit) break;
    }
    return placed;
}

}  // namespace

MeasuredLabel::MeasuredLabel(QWidget* parent) : QLabel(parent) {}

MeasuredLabel::~MeasuredLabel() = default;

bool MeasuredLabel::measuresItself() const {
    if (textFormat() != Qt::PlainText || text().isEmpty() || buddy() || !pixmap().isNull()) return false;
    if (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable))
        return false;
    if (alignment() & Qt::AlignJustify) return false;
    // QPainter expands tabs in left-aligned text and measures each length variant of a text.
    return !text().contains(QLatin1Char('\t')) && !text().contains(QChar(0x9c));
}

MeasuredLabel::Look MeasuredLabel::look() const {
    return {text(),
            font(),
            textFormat(),
            wordWrap(),
            alignment(),
            margin(),
            indent(),
            frameWidth(),
            contentsMargins(),
            !pixmap().isNull(),
            textInteractionFlags(),
            buddy()};
}

void MeasuredLabel::follow() const {
    Look now = look();
    if (!(now == measured_)) {
        if (now.text != measured_.text || now.font != measured_.font) shaped_.reset();
        measured_ = std::move(now);
        hints_.reset();
        heights_.clear();
    }
    const std::pair bounds(minimumSize(), maximumSize());
    if (bounds != heightsBounds_) {
        heightsBounds_ = bounds;
        heights_.clear();
    }
}

QSize MeasuredLabel::minimumSizeHint() const {
    if (!measuresItself()) return QLabel::minimumSizeHint();
    ensurePolished();
    follow();
    if (!hints_ || hints_->policy != sizePolicy()) {
        // As QLabel: the wrapped size it prefers, and the widest word at the height of one line.
        const QSize hint = sizeForWidth(-1);
        const QSize least(sizeForWidth(0).width(), std::min(sizeForWidth(QWIDGETSIZE_MAX).height(), hint.height()));
        hints_ = Hints{hint, least, sizePolicy()};
    }
    return hints_->least;
}

QSize MeasuredLabel::sizeHint() const {
    if (!measuresItself()) return QLabel::sizeHint();
    follow();
    // As QLabel, its own minimum size hint: a subclass's may ask this one.
    if (!hints_) (void)MeasuredLabel::minimumSizeHint();
    return hints_->hint;
}

int MeasuredLabel::heightForWidth(int width) const {
    follow();
    for (const auto& [w, h] : heights_)
        if (w == width) return h;
    const int height = measuresItself() ? sizeForWidth(width).height() : QLabel::heightForWidth(width);
    if (heights_.size() == 4) heights_.erase(heights_.begin());
    heights_.emplace_back(width, height);
    return height;
}

QSize MeasuredLabel::sizeForWidth(int width) const {
    int w = width;
    if (minimumWidth() > 0) w = std::max(w, minimumWidth());
    const QMargins c = contentsMargins();
    const QSize contentsMargin(c.left() + c.right(), c.top() + c.bottom());
    int hextra = 2 * margin();
    int vextra = hextra;
    const QFontMetrics fm = fontMetrics();
    const int flagsSet = int(alignment()) | Qt::TextExpandTabs | (wordWrap() ? Qt::TextWordWrap : 0);
    const int align = int(QStyle::visualAlignment(text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight,
                                                  Qt::Alignment(QFlag(flagsSet))));
    int indentation = indent();
    if (indentation < 0 && frameWidth()) indentation = fm.horizontalAdvance(QLatin1Char('x')) - margin() * 2;
    if (indentation > 0) {
        if (align & (Qt::AlignLeft | Qt::AlignRight)) hextra += indentation;
        if (align & (Qt::AlignTop | Qt::AlignBottom)) vextra += indentation;
    }
    // QLabel measures without centring, which would only round the size.
    const int flags = align & ~(Qt::AlignVCenter | Qt::AlignHCenter);
    const bool tryWidth = w < 0 && (align & Qt::TextWordWrap);
    if (tryWidth) w = std::min(fm.averageCharWidth() * 80, maximumSize().width());
    else if (w < 0) w = measureHeight;
    w -= hextra + contentsMargin.width();
    QRect box = textRect(w, flags);
    if (tryWidth && box.height() < 4 * fm.lineSpacing() && box.width() > w / 2) box = textRect(w / 2, flags);
    if (tryWidth && box.height() < 2 * fm.lineSpacing() && box.width() > w / 4) box = textRect(w / 4, flags);
    return (QSize(box.width() + hextra, box.height() + vextra) + contentsMargin).expandedTo(minimumSize());
}

QTextLayout& MeasuredLabel::shaped() const {
    if (!shaped_) {
        // As QPainter lays text out: its line breaks as line separators, returns as spaces.
        QString laidOut = text();
        for (QChar& c : laidOut) {
            if (c == QLatin1Char('\r')) c = QLatin1Char(' ');
            else if (c == QLatin1Char('\n')) c = QChar::LineSeparator;
        }
        shaped_ = std::make_unique<QTextLayout>(laidOut, font());
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        option.setAlignment(Qt::AlignLeft);
        shaped_->setTextOption(option);
        // One layout session for the label's life: a new one would shape the text again, while
        // clearing the lines keeps the shaping and only breaks the lines anew.
        shaped_->setCacheEnabled(true);
        shaped_->beginLayout();
    }
    return *shaped_;
}

QRect MeasuredLabel::textRect(int width, int flags) const {
    const QRectF box(QRect(0, 0, width, measureHeight));
    const qreal lineWidth = (flags & Qt::TextWordWrap) ? std::max<qreal>(0, box.width()) : unwrappedLineWidth;
    const PlacedLines placed = placeLines(shaped(), lineWidth, QFontMetricsF(font()).leading());
    // Right or bottom alignment would move the box by whole pixels less its size: the same size.
    return QRectF(0, 0, placed.widest, placed.height).toAlignedRect();
}

bool MeasuredLabel::paintsItself() const {
    if (!measuresItself() || text().isRightToLeft() || (alignment() & Qt::AlignRight)) return false;
    if (indent() > 0 || frameWidth() != 0) return false;
    const QFont& f = font();
    if (f.underline() || f.overline() || f.strikeOut()) return false;
    // Fusion draws a label's text with the pen of its palette and nothing else; a style sheet
    // or another style may draw it otherwise.
    const QStyle* drawing = style();
    if (const auto* proxy = qobject_cast<const QProxyStyle*>(drawing)) {
        if (drawing->metaObject() != &QProxyStyle::staticMetaObject) return false;
        drawing = proxy->baseStyle();
    }
    return drawing && drawing->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0;
}

void MeasuredLabel::paintEvent(QPaintEvent* event) {
    if (!paintsItself()) {
        QLabel::paintEvent(event);
        return;
    }
    // What QLabel, the style and QPainter::drawText do for plain text, from the kept shaping:
    // the one of the text shown now, measured or not since it changed.
    follow();
    QPainter painter(this);
    drawFrame(&painter);
    const QRectF area(contentsRect().adjusted(margin(), margin(), -margin(), -margin()));
    QStyleOption option;
    option.initFrom(this);
    painter.setPen(QPen(option.palette.brush(foregroundRole()), painter.pen().widthF()));
    const Qt::Alignment align = QStyle::visualAlignment(Qt::LeftToRight, alignment());
    QTextLayout& layout = shaped();
    const qreal lineWidth = wordWrap() ? std::max<qreal>(0, area.width()) : unwrappedLineWidth;
    // Lines below the label are not laid out.
    const auto [height, widest] = placeLines(layout, lineWidth, QFontMetricsF(painter.font()).leading(), area.height());
    qreal top = 0;
    if (align & Qt::AlignBottom) top = area.height() - height;
    else if (align & Qt::AlignVCenter) top = (area.height() - height) / 2;
    const qreal left = (align & Qt::AlignHCenter) ? (area.width() - widest) / 2 : 0;
    const bool clipped = !area.contains(QRectF(area.x() + left, area.y() + top, widest, height));
    if (clipped) {
        painter.save();
        painter.setClipRect(area, Qt::IntersectClip);
    }
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const qreal x = (align & Qt::AlignHCenter) ? (area.width() - line.horizontalAdvance()) / 2 : 0;
        line.draw(&painter, QPointF(area.x() + x, area.y() + top));
    }
    if (clipped) painter.restore();
}

bool MeasuredLabel::event(QEvent* event) {
    // Metrics a font or screen change moves without the font comparing unequal.
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ScreenChangeInternal:
        heights_.clear();
        hints_.reset();
        shaped_.reset();
        break;
    default: break;
    }
    return QLabel::event(event);
}

}  // namespace quorvane::ui

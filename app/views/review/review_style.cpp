/*
 * Maps the review windows' text styles, colours, labels and symbols onto the shared ui kit, and
 * implements the small widgets the header declares. The colour helpers use the widget's palette,
 * or the application's when given none. SymbolView and paintSymbol draw a symbol pixmap in a
 * square the size of its point size, centred in a rectangle. SymbolLabel pairs one with a wrapping
 * label, and TintedBox paints a rounded fill behind a padded column. Disclosure shows or hides a
 * body from a checkable tool button, and unavailableView centres a symbol, a title and a
 * description between stretches.
 */
#include "app/views/review/review_style.h"

#include "app/views/ui/colors.h"
#include "app/views/ui/fonts.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/symbols.h"
#include "app/views/ui/wrapping_label.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QVBoxLayout>

namespace quorvane::review {

QFont textFont(TextStyle style, QFont::Weight weight, bool monospaced) {
    // A style outside the four cases leaves the default-constructed QFont.
    QFont f;
    switch (style) {
    case TextStyle::body: f = ui::bodyFont(); break;
    case TextStyle::callout: f = ui::calloutFont(); break;
    case TextStyle::caption: f = ui::captionFont(); break;
    case TextStyle::title3: f = ui::title3Font(); break;
    }
    // Monospaced keeps the style's pixel size but switches to the monospaced font; the weight is
    // applied afterwards, so it holds in both cases.
    if (monospaced) f = ui::monospacedFont(f.pixelSize());
    return ui::weighted(f, weight);
}

QColor green() { return ui::green(); }
QColor orange() { return ui::orange(); }
QColor red() { return ui::red(); }

namespace {

QPalette paletteOf(const QWidget* widget) { return widget ? widget->palette() : QApplication::palette(); }

}  // namespace

QColor secondary(const QWidget* widget) { return ui::secondary(paletteOf(widget)); }
QColor tertiary(const QWidget* widget) { return ui::tertiary(paletteOf(widget)); }
QColor quaternary(const QWidget* widget) { return ui::quaternary(paletteOf(widget)); }

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    // Both roles are set, because labels paint with WindowText and editable text widgets paint
    // with Text.
    p.setColor(QPalette::Text, color);
    widget->setPalette(p);
}

QLabel* plainLabel(const QString& text, const QFont& font, std::optional<QColor> color, bool selectable,
                   QWidget* parent) {
    // A WrappingLabel, so long text wraps rather than widening the window.
    QLabel* label = new ui::WrappingLabel(text, parent);
    label->setFont(font);
    if (color) setTextColor(label, *color);
    if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

void setPlainToolTip(QWidget* widget, const QString& text) { ui::setPlainToolTip(widget, text); }

void paintSymbol(QPainter& painter, const QRectF& rect, const QString& name, int pointSize, const QColor& color) {
    // The target is a pointSize square centred in rect. For a 20×20 rect at the origin and a point
    // size of 16, it spans 2 to 18 on each axis.
    const QRectF target(rect.center().x() - pointSize / 2.0, rect.center().y() - pointSize / 2.0, pointSize, pointSize);
    // The pixmap is made at the device's pixel ratio so it stays sharp on dense screens; with no
    // device the ratio is 1.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = ui::Symbols::pixmap(name, pointSize, color, dpr);
    // save and restore keep the smooth-transform hint from reaching the caller's later painting.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
    painter.restore();
}

SymbolView::SymbolView(QString name, int pointSize, QColor color, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), pointSize_(pointSize), color_(color) {
    setProperty("symbol", name_);
    // Fixed at the size hint, the point size plus 2 each way: 18×18 for a 16-point symbol.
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
    // The symbol is one font line tall, so it lines up with the text beside it.
    const int size = QFontMetrics(font).height();
    // Without a colour the symbol takes the palette's text colour, matching the label, which also
    // keeps its default colour.
    symbol_ = new SymbolView(symbol, size, color.value_or(palette().color(QPalette::WindowText)), this);
    // Wraps, so a long name in a heading cannot widen its window.
    label_ = plainLabel(text, font, color, false, this);
    row->addWidget(symbol_);
    row->addWidget(label_, 1);
}

TintedBox::TintedBox(QColor color, double opacity, QWidget* parent)
    : QWidget(parent), tint_(ui::withOpacity(color, opacity)) {
    // The 8-pixel margins keep the content inside the rounded corners of the tint.
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(8, 8, 8, 8);
}

void TintedBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Only the rounded rectangle is filled; the corners outside it stay transparent, and children
    // paint over the fill.
    path.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(path, tint_);
}

Disclosure::Disclosure(const QString& title, QWidget* content, QWidget* parent) : QWidget(parent), body_(content) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    toggle_ = new QToolButton(this);
    toggle_->setText(title);
    toggle_->setCheckable(true);
    toggle_->setChecked(false);
    toggle_->setAutoRaise(true);
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_->setArrowType(Qt::RightArrow);
    toggle_->setFont(review::textFont(TextStyle::callout, QFont::Medium));
    column->addWidget(toggle_, 0, Qt::AlignLeft);
    column->addWidget(body_);
    // Starts collapsed. The toggled handler changes the arrow and the visibility together, so the
    // two never disagree.
    body_->setVisible(false);
    QObject::connect(toggle_, &QToolButton::toggled, this, [this](bool open) {
        toggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        body_->setVisible(open);
    });
}

QWidget* unavailableView(const QString& symbol, const QString& title, const QString& description, QWidget* parent) {
    auto* view = new QWidget(parent);
    auto* column = new QVBoxLayout(view);
    column->setSpacing(8);
    // A stretch above and another below centre the column vertically.
    column->addStretch(1);
    auto* picture = new SymbolView(symbol, 32, secondary(view), view);
    column->addWidget(picture, 0, Qt::AlignHCenter);
    auto* heading = plainLabel(title, review::textFont(TextStyle::title3, QFont::DemiBold), std::nullopt, false, view);
    heading->setObjectName("unavailableTitle");
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    auto* text = plainLabel(description, review::textFont(TextStyle::callout), secondary(view), true, view);
    text->setObjectName("unavailableDescription");
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    column->addStretch(1);
    return view;
}

}  // namespace quorvane::review

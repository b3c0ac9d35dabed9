/*
 * Lays out the editor's toolbar row and keeps it within its width by collapsing labels instead of
 * hiding items. addAction and addCollapsible register items with a collapse level, a width saving
 * and a compact switch. Every resize and layout request runs fit(), which reconstructs the fully
 * labelled width and picks the shallowest level that fits. apply() then switches only the items
 * whose state changes. ElidingLabel cuts its own text and offers the whole text as a tooltip only
 * when it was cut.
 */
#include "app/views/editor/editor_toolbar.h"

#include "app/views/editor/editor_paint.h"
#include "app/views/ui/box_layout.h"

#include <QAction>
#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionToolBar>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>

namespace quorvane {

// ---- eliding label

QSize ElidingLabel::minimumSizeHint() const {
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    // Three ellipsis widths plus margins: the label may shrink almost to nothing, which is what
    // lets the subtitle give way before the buttons do.
    return QSize(fm.horizontalAdvance(QStringLiteral("\u2026")) * 3 + m.left() + m.right(),
                 QLabel::minimumSizeHint().height());
}

bool ElidingLabel::elided() const { return fontMetrics().horizontalAdvance(text()) > contentsRect().width(); }

void ElidingLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = contentsRect();
    p.setPen(palette().color(foregroundRole()));
    p.drawText(r, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
               fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
}

bool ElidingLabel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && elided()) {
        // Only a cut text gets this tooltip; an uncut one falls through to QLabel's own handling.
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        return true;
    }
    return QLabel::event(event);
}

// ---- toolbar

namespace {

// Disabled under the focus (busy, or nothing left to revert), the button keeps it instead of
// handing it to the next control, which a screen reader would speak; the editor gives it on.
class ToolbarButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    // While disabled it reports the move as done without moving, so the focus stays put.
    bool focusNextPrevChild(bool next) override { return !isEnabled() || QToolButton::focusNextPrevChild(next); }
};

}  // namespace

EditorToolbar::EditorToolbar(QWidget* parent)
    : QWidget(parent), row_(ui::row(this, {}, {.spacing = 4, .margins = QMargins(6, 3, 6, 3)})) {}

QToolButton* EditorToolbar::addAction(QAction* action, int collapseLevel) {
    auto* button = new ToolbarButton(this);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const int side = style()->pixelMetric(QStyle::PM_ToolBarIconSize, nullptr, this);
    button->setIconSize(QSize(side, side));
    button->setVisible(action->isVisible());
    button->installEventFilter(this);
    // The button tracks the action's visibility from now on, not just its state at creation.
    connect(action, &QAction::visibleChanged, button, [button, action] { button->setVisible(action->isVisible()); });
    row_->addWidget(button);
    if (collapseLevel > 0) {
        // The closures outlive nothing: once the button is deleted they save 0 and switch nothing.
        QPointer<QToolButton> b = button;
        collapsibles_.push_back({button, collapseLevel,
                                 [b] {
                                     if (!b || b->text().isEmpty()) return 0;
                                     // What a text beside the icon adds to a tool button's width.
                                     const QFontMetrics fm(b->font());
                                     // For example, a 40 px label in a font whose space is 4 px
                                     // saves 4 + 40 + 2·4 = 52 px.
                                     return 4 + fm.size(Qt::TextShowMnemonic, b->text()).width() +
                                            2 * fm.horizontalAdvance(QLatin1Char(' '));
                                 },
                                 [b](bool compact) {
                                     if (b)
                                         b->setToolButtonStyle(compact ? Qt::ToolButtonIconOnly
                                                                       : Qt::ToolButtonTextBesideIcon);
                                 }});
    }
    return button;
}

void EditorToolbar::addWidget(QWidget* widget) { row_->addWidget(widget); }

QString EditorToolbar::toolTipText(const QToolButton* button) {
    const QAction* action = button->defaultAction();
    if (!action) return button->toolTip();
    QString name = action->text();
    name.remove(QLatin1Char('&'));
    const QString help = action->toolTip();
    // Two buttons may share a look once their labels are gone: the tooltip says which is which.
    if (button->toolButtonStyle() != Qt::ToolButtonIconOnly || name.isEmpty() || help == name) return help;
    return name + QStringLiteral(": ") + help;
}

bool EditorToolbar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // Only buttons made by addAction carry a default action; anything else keeps its normal
        // tooltip.
        if (auto* button = qobject_cast<QToolButton*>(watched); button && button->defaultAction()) {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), toolTipText(button), button);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void EditorToolbar::addCollapsible(QWidget* widget, int collapseLevel, std::function<int()> saving,
                                   std::function<void(bool compact)> setCompact) {
    row_->addWidget(widget);
    collapsibles_.push_back({widget, collapseLevel, std::move(saving), std::move(setCompact)});
}

void EditorToolbar::addStretch() {
    auto* space = new QWidget(this);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row_->addWidget(space);
}

QToolButton* EditorToolbar::buttonFor(const QAction* action) const {
    // Searches direct children only, which is where addAction creates its buttons.
    for (auto* b : findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (b->defaultAction() == action) return b;
    return nullptr;
}

QSize EditorToolbar::minimumSizeHint() const {
    // The narrowest form, whatever the current level: the window may shrink to it.
    QSize s = row_->minimumSize();
    for (const auto& c : collapsibles_)
        if (c.widget && c.widget->isVisibleTo(this) && !c.compact) s.rwidth() -= c.saving();
    return s;
}

bool EditorToolbar::event(QEvent* event) {
    // The base class handles the event first, so the layout is updated before fit() reads its size
    // hint.
    const bool result = QWidget::event(event);
    // An item grew or shrank (a count, a badge, a button shown): fit again.
    if (event->type() == QEvent::LayoutRequest) fit();
    return result;
}

void EditorToolbar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fit();
}

void EditorToolbar::fit() {
    // Guards against re-entry: setCompact changes a widget's size, which posts a layout request
    // that would call fit() again.
    if (fitting_) return;
    fitting_ = true;
    // The width every label asks for, from the width at the current level.
    int full = row_->sizeHint().width();
    for (const auto& c : collapsibles_)
        if (c.widget && c.widget->isVisibleTo(this) && c.compact) full += c.saving();
    int level = 0;
    int needed = full;
    // With full 552 and width 480: level 1 takes off 52, leaving 500, still too wide, so level 2
    // takes off its items too. Past deepestLevel it stops, even if the row still does not fit.
    while (level < deepestLevel && needed > width()) {
        ++level;
        needed = full;
        for (const auto& c : collapsibles_)
            if (c.widget && c.widget->isVisibleTo(this) && c.level <= level) needed -= c.saving();
    }
    apply(level);
    fitting_ = false;
}

void EditorToolbar::apply(int level) {
    level_ = level;
    for (auto& c : collapsibles_) {
        // State is recorded even for hidden or deleted widgets, so minimumSizeHint and fit() count
        // them correctly once they show.
        const bool compact = c.level <= level;
        if (compact == c.compact) continue;
        c.compact = compact;
        if (c.widget) c.setCompact(compact);
    }
}

void EditorToolbar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionToolBar opt;
    opt.initFrom(this);
    opt.state |= QStyle::State_Horizontal;
    opt.toolBarArea = Qt::TopToolBarArea;
    opt.positionOfLine = QStyleOptionToolBar::OnlyOne;
    opt.positionWithinLine = QStyleOptionToolBar::OnlyOne;
    // Draws the platform's toolbar background as a lone toolbar in the top area.
    style()->drawControl(QStyle::CE_ToolBar, &opt, &p, this);
}

}  // namespace quorvane

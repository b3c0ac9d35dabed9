#include "app/views/ui/disclosure.h"
#include "app/views/ui/spoken_text.h"

#include "app/views/ui/announcer.h"
#include "app/views/ui/fonts.h"
#include "app/views/ui/plain_text.h"

#include <QVBoxLayout>

namespace quorvane::ui {

Disclosure::Disclosure(const QString& title, QWidget* content, QWidget* parent) : QWidget(parent), body_(content) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    toggle_ = new QToolButton(this);
    // Before its text is set: the first change makes the interface a screen reader keeps.
    markDisclosureToggle(toggle_);
    setText(toggle_, title);
    toggle_->setCheckable(true);
    toggle_->setChecked(false);
    toggle_->setAutoRaise(true);
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_->setArrowType(Qt::RightArrow);
    toggle_->setFont(weighted(calloutFont(), QFont::Medium));
    column->addWidget(toggle_, 0, Qt::AlignLeft);
    column->addWidget(body_);
    body_->setVisible(false);
    // Made before the toggle, the content would come before it in Tab order: its first stop
    // follows the toggle, as it is read.
    QWidget* firstStop = body_->focusPolicy() & Qt::TabFocus ? body_ : nullptr;
    for (QWidget* w = body_->nextInFocusChain(); !firstStop && w != body_ && body_->isAncestorOf(w);
         w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus) firstStop = w;
    // Text alone is a stop of its own, or the keys would pass what the toggle opened.
    if (!firstStop) {
        markReadingStop(body_);
        firstStop = body_;
    }
    QWidget::setTabOrder(toggle_, firstStop);
    QObject::connect(toggle_, &QToolButton::toggled, this, [this](bool open) {
        toggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        body_->setVisible(open);
        // Qt 6.4 tells a screen reader only that the check changed, which Orca does not say of
        // an expandable button: what the person did is said.
        if (toggle_->hasFocus()) {
            const QString name = toggle_->accessibleName().isEmpty() ? toggle_->text() : toggle_->accessibleName();
            ui::announce(toggle_, name + (open ? QStringLiteral(" expanded") : QStringLiteral(" collapsed")));
        }
    });
}

}  // namespace quorvane::ui

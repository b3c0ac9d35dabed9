#include "app/views/ui/disclosure.h"
#include "app/views/ui/spoken_text.h"

#include "app/views/ui/fonts.h"

#include <QAccessible>
#include <QVBoxLayout>

namespace quorvane::ui {

Disclosure::Disclosure(const QString& title, QWidget* content, QWidget* parent) : QWidget(parent), body_(content) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    toggle_ = new QToolButton(this);
    // Before its text is set: the first change makes the interface a screen reader keeps.
    markDisclosureToggle(toggle_);
    toggle_->setText(title);
    toggle_->setCheckable(true);
    toggle_->setChecked(false);
    toggle_->setAutoRaise(true);
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_->setArrowType(Qt::RightArrow);
    toggle_->setFont(weighted(calloutFont(), QFont::Medium));
    column->addWidget(toggle_, 0, Qt::AlignLeft);
    column->addWidget(body_);
    body_->setVisible(false);
    QObject::connect(toggle_, &QToolButton::toggled, this, [this](bool open) {
        toggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        body_->setVisible(open);
        // The button only tells of its check, which a screen reader does not say of an
        // expandable button.
        QAccessible::State changed;
        changed.expanded = true;
        changed.collapsed = true;
        QAccessibleStateChangeEvent event(toggle_, changed);
        QAccessible::updateAccessibility(&event);
    });
}

}  // namespace quorvane::ui

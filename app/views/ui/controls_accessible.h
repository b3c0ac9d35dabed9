#pragma once

// What a screen reader is shown of a whole kept to its controls (ui::keepToControls), and of
// what holds some of them inside it: the controls and what holds them, not the texts, which
// the whole's name and description read.

#include "app/views/ui/spoken_text.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace quorvane::ui {

class ControlsAccessible : public QAccessibleWidget {
public:
    explicit ControlsAccessible(QWidget* widget, QAccessible::Role role = QAccessible::Client)
        : QAccessibleWidget(widget, role) {}

    int childCount() const override { return int(shownChildren(widget()).size()); }
    QAccessibleInterface* child(int index) const override {
        const auto shown = shownChildren(widget());
        return index >= 0 && index < shown.size() ? QAccessible::queryAccessibleInterface(shown[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child ? int(shownChildren(widget()).indexOf(qobject_cast<QWidget*>(child->object()))) : -1;
    }
};

}  // namespace quorvane::ui

/*
 * An application-wide event filter makes Return or Enter click the focused push or tool button,
 * unless that button is default or auto-default and so answers the key itself. The key may carry
 * no modifier but the keypad's. returnPressesFocusedButton installs the filter once on the
 * application, which also owns it.
 */
#include "app/views/ui/keyboard_activation.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace quorvane::ui {

namespace {

class ReturnPressesButton : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad modifier is masked off, so Enter from the keypad still counts; Shift+Return
        // and the like pass on untouched.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // Push and tool buttons only: Return in a dialog does not toggle a check box.
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !button->hasFocus() ||
            (!qobject_cast<QPushButton*>(button) && !qobject_cast<QToolButton*>(button)))
            return false;
        // A default push button answers Return itself.
        if (auto* push = qobject_cast<QPushButton*>(button); push && (push->autoDefault() || push->isDefault()))
            return false;
        if (button->isEnabled() && button->isVisible()) button->click();
        // Consumed even when the button is disabled or hidden, so the key never goes on to the
        // dialog's default button.
        return true;
    }
};

}  // namespace

void returnPressesFocusedButton() {
    // If the application is destroyed, it deletes its child filter and this pointer turns null, so
    // a later call installs the filter on a new application.
    static QPointer<QObject> installed;
    auto* app = QCoreApplication::instance();
    if (installed || !app) return;
    installed = new ReturnPressesButton(app);
    app->installEventFilter(installed);
}

}  // namespace quorvane::ui

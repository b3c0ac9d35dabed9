/*
 * Tells a screen reader a menu command's shortcut in the key-binding form that GTK uses.
 * tellMenuShortcuts installs an accessible factory once. For an action that has a shortcut, is
 * neither a submenu nor a separator, and is held by a menu, the factory makes a ShortcutMenuItem;
 * it declines every other object, which leaves that object to Qt. The item answers as a menu item
 * of the first menu found among the action's associated objects, and its press action hands out
 * gtkAccelerator's text as the third field of its key binding.
 */
#include "app/views/ui/menu_shortcuts.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QStyle>

namespace quorvane::ui {

QString gtkAccelerator(const QKeySequence& keys) {
    if (keys.isEmpty()) return QString();
    // Only the first combination of a sequence is written, so Ctrl+K, Ctrl+C gives "<Control>k".
    // Modifiers always come in the order Control, Shift, Alt, Super.
    const QKeyCombination combination = keys[0];
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    QString out;
    if (modifiers & Qt::ControlModifier) out += QStringLiteral("<Control>");
    if (modifiers & Qt::ShiftModifier) out += QStringLiteral("<Shift>");
    if (modifiers & Qt::AltModifier) out += QStringLiteral("<Alt>");
    if (modifiers & Qt::MetaModifier) out += QStringLiteral("<Super>");
    const Qt::Key key = combination.key();
    // Letters are written lower-case: Ctrl+Shift+Z gives "<Control><Shift>z".
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return out + QChar(u'a' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return out + QChar(u'0' + (key - Qt::Key_0));
    // Numbered from F1, so Key_F5 gives "F5".
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return out + QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    // X's names for the keys that are punctuation.
    switch (key) {
    case Qt::Key_Comma: return out + QStringLiteral("comma");
    case Qt::Key_Period: return out + QStringLiteral("period");
    case Qt::Key_Slash: return out + QStringLiteral("slash");
    case Qt::Key_Minus: return out + QStringLiteral("minus");
    case Qt::Key_Plus: return out + QStringLiteral("plus");
    case Qt::Key_Space: return out + QStringLiteral("space");
    // Any other key takes Qt's portable name for the key alone, after the modifiers already
    // written.
    default: return out + QKeySequence(key).toString(QKeySequence::PortableText);
    }
}

namespace {

// A command of a menu with a shortcut, as Qt's own menu item is, with its key binding told.
class ShortcutMenuItem : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ShortcutMenuItem(QAction* action, QMenu* menu) : action_(action), menu_(menu) {}

    // Both pointers are QPointers: once the action or the menu is destroyed, the item is invalid
    // and the methods below answer empty.
    bool isValid() const override { return action_ && menu_; }
    QObject* object() const override { return action_; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(menu_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::MenuItem; }
    QRect rect() const override {
        if (!isValid()) return QRect();
        // actionGeometry is in the menu's coordinates, so it is shifted by where the menu's origin
        // lies on screen.
        return menu_->actionGeometry(action_).translated(menu_->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) return s;
        // Invisible when either the menu or the action is hidden; focused while the menu's active
        // action is this one.
        s.invisible = !menu_->isVisible() || !action_->isVisible();
        s.focused = menu_->activeAction() == action_;
        s.hotTracked = menu_->style()->styleHint(QStyle::SH_Menu_MouseTracking) != 0;
        s.disabled = !action_->isEnabled();
        s.checkable = action_->isCheckable();
        s.checked = action_->isChecked();
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (!action_) return QString();
        switch (t) {
        case QAccessible::Name: return withoutMnemonic(action_->text());
        // The accelerator text stays in Qt's portable form; only the key binding below uses GTK's
        // form.
        case QAccessible::Accelerator: return action_->shortcut().toString(QKeySequence::PortableText);
        default: return QString();
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // A disabled action is never triggered, even when asked by name.
        if (name == pressAction() && action_ && action_->isEnabled()) action_->trigger();
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name != pressAction() || !action_) return {};
        const QString accelerator = gtkAccelerator(action_->shortcut());
        // No mnemonic or path of its own: the accelerator, third.
        return accelerator.isEmpty() ? QStringList() : QStringList{QString(), QString(), accelerator};
    }

private:
    static QString withoutMnemonic(QString text) {
        // "&&" stands for a literal ampersand, so it is parked as a marker while the single '&'
        // are dropped. For example, "Save && &Quit" becomes "Save \1 &Quit", then "Save \1 Quit",
        // then "Save & Quit".
        static const QString marker = QStringLiteral("\u0001");
        text.replace(QStringLiteral("&&"), marker);
        text.remove(QLatin1Char('&'));
        return text.replace(marker, QStringLiteral("&"));
    }

    QPointer<QAction> action_;
    QPointer<QMenu> menu_;
};

QAccessibleInterface* menuItemFactory(const QString&, QObject* object) {
    auto* action = qobject_cast<QAction*>(object);
    if (!action || action->menu() || action->isSeparator() || action->shortcut().isEmpty()) return nullptr;
    // An action may also sit in toolbars or other widgets; the first menu among its holders
    // becomes the item's parent. An action held by no menu is left to Qt.
    for (QObject* holder : action->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(holder)) return new ShortcutMenuItem(action, menu);
    return nullptr;
}

}  // namespace

void tellMenuShortcuts() {
    // A static local is initialised once, so the factory is installed a single time however often
    // this is called.
    static const bool installed = [] {
        QAccessible::installFactory(menuItemFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace quorvane::ui

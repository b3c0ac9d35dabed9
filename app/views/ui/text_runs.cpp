/*
 * Installs, once, an accessibility factory that puts a FieldAccessible in front of Qt's own
 * interface for each QLineEdit. While the factory asks Qt for a field's interface it sets
 * askingQt, so it declines that nested query and Qt builds its standard one. The wrapper forwards
 * its other calls to Qt's interface, but answers attributes() with one empty run over the whole
 * text instead of one per offset. Qt's interface is deleted, by its id, when the field is
 * destroyed.
 */
#include "app/views/ui/text_runs.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QLineEdit>
#include <QPointer>

namespace quorvane::ui {

namespace {

// While set, fields get Qt's own interface.
bool askingQt = false;

// Qt's interface for a field, but for the field's text attributes: none, in one run over the
// whole text.
class FieldAccessible : public QAccessibleInterface, public QAccessibleTextInterface {
public:
    explicit FieldAccessible(QAccessibleInterface* qt) : qt_(qt) {}

    bool isValid() const override { return qt_->isValid(); }
    QObject* object() const override { return qt_->object(); }
    QWindow* window() const override { return qt_->window(); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override {
        return qt_->relations(match);
    }
    QAccessibleInterface* focusChild() const override { return qt_->focusChild(); }
    QAccessibleInterface* childAt(int x, int y) const override { return qt_->childAt(x, y); }
    QAccessibleInterface* parent() const override { return qt_->parent(); }
    QAccessibleInterface* child(int index) const override { return qt_->child(index); }
    int childCount() const override { return qt_->childCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override { return qt_->indexOfChild(child); }
    QString text(QAccessible::Text t) const override { return qt_->text(t); }
    void setText(QAccessible::Text t, const QString& text) override { qt_->setText(t, text); }
    QRect rect() const override { return qt_->rect(); }
    QAccessible::Role role() const override { return qt_->role(); }
    QAccessible::State state() const override { return qt_->state(); }
    QColor foregroundColor() const override { return qt_->foregroundColor(); }
    QColor backgroundColor() const override { return qt_->backgroundColor(); }
    // The text interface is answered with this object, so attributes() comes from here and not
    // from Qt's. A field whose Qt interface has no text interface gets none here either. Every
    // other interface type is Qt's.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return qt_->textInterface() ? static_cast<QAccessibleTextInterface*>(this) : nullptr;
        return qt_->interface_cast(type);
    }

    void selection(int index, int* start, int* end) const override { qtText()->selection(index, start, end); }
    int selectionCount() const override { return qtText()->selectionCount(); }
    void addSelection(int start, int end) override { qtText()->addSelection(start, end); }
    void removeSelection(int index) override { qtText()->removeSelection(index); }
    void setSelection(int index, int start, int end) override { qtText()->setSelection(index, start, end); }
    int cursorPosition() const override { return qtText()->cursorPosition(); }
    void setCursorPosition(int position) override { qtText()->setCursorPosition(position); }
    QString text(int start, int end) const override { return qtText()->text(start, end); }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        return qtText()->textBeforeOffset(offset, type, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        return qtText()->textAfterOffset(offset, type, start, end);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        return qtText()->textAtOffset(offset, type, start, end);
    }
    int characterCount() const override { return qtText()->characterCount(); }
    QRect characterRect(int offset) const override { return qtText()->characterRect(offset); }
    int offsetAtPoint(const QPoint& point) const override { return qtText()->offsetAtPoint(point); }
    void scrollToSubstring(int start, int end) override { qtText()->scrollToSubstring(start, end); }
    QString attributes(int offset, int* start, int* end) const override {
        // Any offset from 0 to the character count inclusive lies in the one run [0, count). For
        // "Maps", offset 2 gives start 0 and end 4. Outside that range the run is -1..-1. Both
        // cases return no attributes.
        const int count = characterCount();
        if (offset < 0 || offset > count) {
            *start = *end = -1;
            return QString();
        }
        *start = 0;
        *end = count;
        return QString();
    }

private:
    // interface_cast hands out the text interface only when this is non-null.
    QAccessibleTextInterface* qtText() const { return qt_->textInterface(); }

    // Not owned: Qt keeps it for the field, and the destroyed connection in fieldFactory deletes
    // it.
    QAccessibleInterface* qt_;
};

QAccessibleInterface* fieldFactory(const QString&, QObject* object) {
    auto* field = qobject_cast<QLineEdit*>(object);
    // Other objects are left to Qt's other factories. While askingQt is set, the query comes from
    // this factory itself, and returning null lets Qt build its standard interface.
    if (!field || askingQt) return nullptr;
    askingQt = true;
    // Qt makes its interface and keeps it for the field; this one then stands in front of it.
    QAccessibleInterface* qt = QAccessible::queryAccessibleInterface(field);
    askingQt = false;
    if (!qt) return nullptr;
    // The lambda keeps the id rather than the pointer, so it can ask whether Qt still holds the
    // interface before deleting it.
    const QAccessible::Id qtId = QAccessible::uniqueId(qt);
    // Qt's goes with the field, once the cache has dropped this one.
    QObject::connect(field, &QObject::destroyed, [qtId] {
        if (QAccessible::accessibleInterface(qtId)) QAccessible::deleteAccessibleInterface(qtId);
    });
    return new FieldAccessible(qt);
}

}  // namespace

void wholeTextRunsForFields() {
    // The static is initialised on the first call only, so later calls install nothing and the
    // factory is never added twice.
    static const bool installed = [] {
        QAccessible::installFactory(fieldFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace quorvane::ui

#include "app/views/editor/editor_accessibility.h"

#include "app/views/editor/canvas_chrome.h"
#include "app/views/editor/entry_tile_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>
#include <QWidget>

namespace quorvane {

namespace {

const char* const tileListProperty = "quorvaneTileList";

class TileAccessible : public QAccessibleWidget {
public:
    explicit TileAccessible(EntryTileView* tile) : QAccessibleWidget(tile, QAccessible::ListItem) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = widget()->hasFocus();
        return s;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (tile()->entry().isFolder() && tile()->location().isPage()) names.prepend(pressAction());
        names << showMenuAction();
        return names;
    }

    void doAction(const QString& name) override {
        if (name == pressAction()) tile()->openFolder();
        else if (name == showMenuAction()) tile()->showContextMenu();
        else QAccessibleWidget::doAction(name);
    }

private:
    EntryTileView* tile() const { return static_cast<EntryTileView*>(widget()); }
};

class PageTabAccessible : public QAccessibleWidget {
public:
    explicit PageTabAccessible(PageTabButton* tab) : QAccessibleWidget(tab, QAccessible::PageTab) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = static_cast<PageTabButton*>(widget())->isCurrent();
        return s;
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString& name) override {
        if (name == pressAction()) static_cast<PageTabButton*>(widget())->click();
        else QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* editorFactory(const QString&, QObject* object) {
    if (auto* tile = qobject_cast<EntryTileView*>(object)) return new TileAccessible(tile);
    if (auto* tab = qobject_cast<PageTabButton*>(object)) return new PageTabAccessible(tab);
    if (object && object->isWidgetType() && object->property(tileListProperty).toBool())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::List);
    return nullptr;
}

}  // namespace

void installEditorAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(editorFactory);
        return true;
    }();
    (void)installed;
}

void markTileList(QWidget* container, const QString& name) {
    installEditorAccessibility();
    container->setProperty(tileListProperty, true);
    // Said once for the list, not in every tile's description.
    if (container->accessibleDescription().isEmpty()) container->setAccessibleDescription(EntryTileView::keyHelp());
    if (container->accessibleName() == name) return;
    container->setAccessibleName(name);
}

void announcePageTabs(QWidget* tabRow) {
    if (!QAccessible::isActive()) return;
    for (auto* tab : tabRow->findChildren<PageTabButton*>()) {
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(tab, changed);
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace quorvane

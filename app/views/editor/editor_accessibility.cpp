/*
 * Gives screen readers roles, states and actions for canvas widgets beyond what Qt's default
 * interfaces say. installEditorAccessibility registers one factory, once. The factory picks an
 * interface by the widget's class, and a plain widget becomes a list only after markTileList sets
 * its property on it. Tiles, page tabs, search rows and the add-page tab add a press or menu
 * action and report selection from their own widget's state. The results list counts only its
 * shown rows and note as children, and the free helpers give shared texts and send state changes
 * for page tabs.
 */
#include "app/views/editor/editor_accessibility.h"

#include "app/views/editor/canvas_chrome.h"
#include "app/views/editor/entry_tile_view.h"
#include "app/views/editor/search_views.h"

#include "app/core/bidi.h"
#include "app/core/shown_text.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/spoken_text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace quorvane {

namespace {

// A dynamic property, not a class, so any container becomes a tile list once this is set true on
// it.
const char* const tileListProperty = "quorvaneTileList";

class TileAccessible : public QAccessibleWidget {
public:
    explicit TileAccessible(EntryTileView* tile) : QAccessibleWidget(tile, QAccessible::ListItem) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        // Selection follows keyboard focus: the focused tile is the selected one.
        s.selected = widget()->hasFocus();
        return s;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        // Only a folder on a page opens, so only it gets the press action, put first; every tile
        // gets the menu action.
        if (tile()->entry().isFolder() && tile()->location().isPage()) names.prepend(pressAction());
        names << showMenuAction();
        return names;
    }

    void doAction(const QString& name) override {
        // Names not handled here go to the base class, so its own actions still work.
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

    // Orca reads no selected state of a page tab, but reads its description.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Description)
            return static_cast<PageTabButton*>(widget())->isCurrent() ? pageShownDescription() : QString();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        // Read from the tab at each query, so after announcePageTabs the reader sees the new
        // current tab.
        s.selected = static_cast<PageTabButton*>(widget())->isCurrent();
        return s;
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString& name) override {
        if (name == pressAction()) static_cast<PageTabButton*>(widget())->click();
        else QAccessibleWidget::doAction(name);
    }
};

// A search hit: an item of the result list, with its place as the description. It is
// selected while the search field's Up and Down stand on it, and then also focused, as the
// field hands the keys to it.
class SearchRowAccessible : public QAccessibleWidget {
public:
    explicit SearchRowAccessible(SearchResultRow* row) : QAccessibleWidget(row, QAccessible::ListItem) {}

    QString text(QAccessible::Text t) const override {
        switch (t) {
        // What the device named is heard as it is drawn.
        case QAccessible::Name: return shownText(row()->hit().name());
        case QAccessible::Description: {
            QString detail = row()->detail();
            // The folder an app is in is set off: its name is heard as drawn, not reworded.
            if (const auto& folder = row()->hit().folderName) {
                const QString name = shownText(*folder);
                // Only a detail that ends in the folder's shown name changes: with the folder
                // shown as Games, the detail's last 5 characters are swapped for the isolated
                // name.
                if (detail.endsWith(name)) detail = detail.chopped(name.size()) + isolated(name);
            }
            detail = ui::spokenWords(detail);
            // A page's place is the page itself: "Page 2" is not followed by "page 2".
            return detail.compare(text(QAccessible::Name), Qt::CaseInsensitive) == 0 ? QString() : detail;
        }
        default: return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = row()->selected();
        s.focusable = true;
        // Reported focused only when selected while the application's focus widget is a QLineEdit,
        // as the search field is while it steers the rows.
        s.focused = s.selected && qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr;
        return s;
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString& name) override {
        if (name == pressAction()) row()->activate();
        else QAccessibleWidget::doAction(name);
    }

private:
    SearchResultRow* row() const { return static_cast<SearchResultRow*>(widget()); }
};

// The drop-down: a list of the hits it shows, then its note ("No matches", "N more…"). Rows
// kept hidden for a longer list are not in it, so a hit's place counts only what is shown.
class SearchResultsAccessible : public QAccessibleWidget {
public:
    explicit SearchResultsAccessible(SearchResultsOverlay* overlay) : QAccessibleWidget(overlay, QAccessible::List) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return QStringLiteral("Search results");
        return QAccessibleWidget::text(t);
    }
    // Children are worked out from the overlay on each call, so they follow rows shown and hidden
    // without a cache.
    int childCount() const override { return int(items().size()); }
    QAccessibleInterface* child(int index) const override {
        const auto all = items();
        // An out-of-range index gives null, and a hit's index counts only what items() lists.
        return index >= 0 && index < int(all.size()) ? QAccessible::queryAccessibleInterface(all[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        const auto all = items();
        // Matched by object, so an interface for anything items() leaves out, such as a hidden
        // note, gets -1.
        const auto at = std::find(all.begin(), all.end(), child->object());
        return at == all.end() ? -1 : int(at - all.begin());
    }

private:
    std::vector<QWidget*> items() const {
        auto* overlay = static_cast<SearchResultsOverlay*>(widget());
        std::vector<QWidget*> out;
        for (auto* row : overlay->rows()) out.push_back(row);
        // The note is the overlay's first direct QLabel child and is counted only while it is not
        // hidden.
        if (auto* note = overlay->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly); note && !note->isHidden())
            out.push_back(note);
        return out;
    }
};

// The add-page tab: at the page limit it is heard as unavailable, yet stays reachable.
class AddPageAccessible : public QAccessibleWidget {
public:
    explicit AddPageAccessible(AddPageTab* tab) : QAccessibleWidget(tab, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // The limit only adds to the base's disabled flag and never clears it; the widget itself
        // stays enabled.
        s.disabled = s.disabled || static_cast<AddPageTab*>(widget())->limitReached();
        return s;
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override {
        if (name == pressAction()) static_cast<AddPageTab*>(widget())->click();
        else QAccessibleWidget::doAction(name);
    }
};

// The first qobject_cast that succeeds picks the interface, and the tile-list property is tested
// only for widgets none of them claim. Returning null leaves the object to Qt's own interfaces.
QAccessibleInterface* editorFactory(const QString&, QObject* object) {
    if (auto* add = qobject_cast<AddPageTab*>(object)) return new AddPageAccessible(add);
    if (auto* tile = qobject_cast<EntryTileView*>(object)) return new TileAccessible(tile);
    if (auto* row = qobject_cast<SearchResultRow*>(object)) return new SearchRowAccessible(row);
    if (auto* overlay = qobject_cast<SearchResultsOverlay*>(object)) return new SearchResultsAccessible(overlay);
    if (auto* tab = qobject_cast<PageTabButton*>(object)) return new PageTabAccessible(tab);
    if (object && object->isWidgetType() && object->property(tileListProperty).toBool())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::List);
    return nullptr;
}

}  // namespace

void installEditorAccessibility() {
    // A function-local static runs the lambda once, so installFactory is called once however often
    // this is reached.
    static const bool installed = [] {
        QAccessible::installFactory(editorFactory);
        return true;
    }();
    (void)installed;
}

void markTileList(QWidget* container, const QString& name) {
    // Installing here means a marked list always gets the factory, even if nothing installed it
    // before.
    installEditorAccessibility();
    container->setProperty(tileListProperty, true);
    // Said once for the list, not in every tile's description.
    if (container->accessibleDescription().isEmpty()) ui::setAccessibleDescription(container, EntryTileView::keyHelp());
    // A name already set is left alone, so it is not set again on each rebuild.
    if (container->accessibleName() == name) return;
    ui::setAccessibleName(container, name);
}

QString pageShownDescription() { return QStringLiteral("The page shown"); }

QString matchCountText(std::size_t hitCount) {
    // Zero gives "No matches", one "1 match", and more, for example 12, "12 matches".
    if (hitCount == 0) return QStringLiteral("No matches");
    return QString::number(hitCount) + (hitCount == 1 ? QStringLiteral(" match") : QStringLiteral(" matches"));
}

void announcePageTabs(QWidget* tabRow) {
    // With no assistive client active, no events are built or sent.
    if (!QAccessible::isActive()) return;
    for (auto* tab : tabRow->findChildren<PageTabButton*>()) {
        QAccessible::State changed;
        // Each tab gets a change of its selected state, and the reader then asks
        // PageTabAccessible::state which tab is now current.
        changed.selected = true;
        QAccessibleStateChangeEvent event(tab, changed);
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace quorvane

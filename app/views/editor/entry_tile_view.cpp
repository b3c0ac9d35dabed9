/*
 * Draws and drives the tiles of the layout editor's canvas: each EntryTileView shows one app,
 * folder, widget or unknown entry at an EntryLocation and forwards drags, drops, keys and menu
 * commands to the EditorModel, which edits the layout through the shared QUndoStack. Painting has
 * two layers: a cached picture of the content, keyed by TilePictureKey and handed between rebuilds
 * through TilePictures, and overlays drawn fresh each time (focus ring, search ring, drop
 * outline). Because an edit rebuilds the container and deletes its tiles, focus is carried by
 * location and entry instead of by widget. holdFocus runs before a rebuild and placeHeldFocus
 * after it, while keepingFocus and stepHistory wrap edits and undo steps and then focus the entry
 * wherever it ended up.
 */
#include "app/views/editor/entry_tile_view.h"

#include "app/core/shown_text.h"

#include "app/editor/canvas_layout.h"
#include "app/editor/drag_token.h"
#include "app/editor/drop_rules.h"
#include "app/editor/editor_model.h"
#include "app/views/editor/canvas_chrome.h"
#include "app/views/editor/drag_loop.h"
#include "app/views/editor/editor_accessibility.h"
#include "app/views/editor/editor_paint.h"
#include "app/views/ui/announcer.h"
#include "app/views/ui/plain_text.h"

#include "tessellon/operations/grid_placement.h"
#include "tessellon/operations/layout_editing.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QTimer>
#include <QUndoStack>

#include <cmath>

namespace quorvane {

namespace DropTargeting = tessellon::DropTargeting;
using tessellon::EntryLocation;
using tessellon::LayoutEntry;
namespace paint = editorpaint;

namespace {
// Sizes in logical layout points, which paintContent scales to the tile's drawn size; an app's
// stack is its 54-point icon, a 4-point gap and a 12-point name line (70 points) centred in 76.
constexpr double iconSide = 54;
constexpr double appStackHeight = 76;
constexpr double dockStackHeight = 54;
constexpr double nameHeight = 12;
constexpr double stackSpacing = 4;

// The insertion bar's width in logical points; a bar drawn at any other width scales its painting
// by width / 7.
constexpr double indicatorWidth = 7;

// Qt reads the std::string as UTF-8.
QString q(const std::string& s) { return QString::fromStdString(s); }

// The insertion bar, drawn over the gap between tiles; it never takes a click or a drop.
class InsertionIndicatorView : public QWidget {
public:
    explicit InsertionIndicatorView(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Only the dot and bar are painted, so the page still shows around them in the gap.
        setAttribute(Qt::WA_TranslucentBackground);
        setObjectName(QStringLiteral("insertionIndicator"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Drawn in a 7-unit-wide space: a bar 14 px wide and 100 px high gets scale 2 and a 7 × 50
        // rect. A zero width gives scale 0 and nothing is painted.
        const double scale = width() / indicatorWidth;
        if (scale <= 0) return;
        p.scale(scale, scale);
        paintInsertionIndicator(p, QRectF(0, 0, indicatorWidth, height() / scale));
    }
};
}  // namespace

// ---- drop delegate

bool TileDropDelegate::validateDrop() const {
    // A drag the session did not start has no source and is refused, like a plain-text drag from
    // another application. So is dropping a tile onto its own location.
    if (!editor_) return false;
    const auto& source = editor_->drag().source();
    return source.has_value() && *source != location_;
}

void TileDropDelegate::dropEntered(const QPointF& pointer) {
    // The zone (before, centre or after) is chosen by the editor from where the pointer sits
    // across the tile's width; with the editor gone there is no zone.
    zone_ = editor_ ? editor_->dropZone(hoverFraction(pointer.x(), width_), location_) : std::nullopt;
}

void TileDropDelegate::dropUpdated(const QPointF& pointer) { dropEntered(pointer); }

void TileDropDelegate::dropExited() { zone_.reset(); }

bool TileDropDelegate::performDrop(const QPointF& pointer) {
    // The fraction is taken before the zone is cleared, so the drop is resolved where the pointer
    // is released and not where the last hover was. The editor records the edit on the undo stack
    // and says whether it took the drop.
    const double fraction = hoverFraction(pointer.x(), width_);
    zone_.reset();
    if (!editor_) return false;
    return editor_->handleTileDrop(location_, fraction, undo_);
}

// ---- pictures

void TilePictures::retire(const std::vector<QPointer<EntryTileView>>& tiles) {
    // Collects the pictures of the outgoing tiles, skipping tiles already deleted and tiles that
    // were never painted.
    std::vector<Picture> spare;
    for (const auto& t : tiles) {
        if (!t) continue;
        auto picture = t->takePicture();
        if (!picture.image.isNull()) spare.push_back(std::move(picture));
    }
    // Those of an earlier rebuild still unclaimed (its tiles went before they were painted),
    // as long as there are no more than tiles.
    for (auto& picture : spare_) {
        // The pool never grows beyond the number of tiles being retired: with 3 tiles, 2 pictures
        // of their own and 5 older spares, only 1 older spare is kept.
        if (spare.size() >= tiles.size()) break;
        spare.push_back(std::move(picture));
    }
    // Older spares beyond that cap are dropped here.
    spare_ = std::move(spare);
}

std::optional<QImage> TilePictures::take(const TilePictureKey& key) {
    // The first spare with an equal key is handed over and removed, so each picture goes to at
    // most one new tile. Without a match the caller draws a new picture.
    for (auto it = spare_.begin(); it != spare_.end(); ++it) {
        if (!(it->key == key)) continue;
        QImage image = std::move(it->image);
        spare_.erase(it);
        return image;
    }
    return std::nullopt;
}

// ---- tile

EntryTileView::EntryTileView(EditorModel* editor, LayoutEntry entry, EntryLocation location, QSizeF size,
                             QUndoStack* undo, TileStyle style, QWidget* parent)
    : QWidget(parent), editor_(editor), entry_(std::move(entry)), location_(location), size_(size), undo_(undo),
      style_(style) {
    // Every tile is a drop target; the drag events below decide whether a drop is taken.
    setAcceptDrops(true);
    setAttribute(Qt::WA_TranslucentBackground);
    // Reached by Tab (the container's first tile) or by the arrows from a neighbour.
    setFocusPolicy(Qt::ClickFocus);
    // The name and description are set here and again whenever the entry's place may change.
    installEditorAccessibility();
    refreshAccessibleText();
    auto repaint = [this] {
        // Search signals fire often, so a tile repaints only when its ring differs from the one it
        // last painted (paintedRing_, set in paintOverlays).
        if (searchRing() != paintedRing_) update();
    };
    connect(&editor->search(), &EditorSearch::stateChanged, this, repaint);
    connect(&editor->search(), &EditorSearch::resultChanged, this, repaint);
    connect(&editor->icons(), &IconStore::iconChanged, this, [this](const std::string& identifier) {
        // Only tiles that draw this icon react: an app by its identifier, a folder by one of its
        // first nine apps.
        if (!showsIcon(identifier)) return;
        // An app's tooltip can name why its icon is unavailable, so it is rebuilt as the icon's
        // state changes.
        if (entry_.kind() == LayoutEntry::Kind::app) refreshToolTip();
        // Most of a load's steps (begun, retried) leave the picture as it was: no repaint, which
        // would also repaint the page under this translucent tile.
        if (picture_.image.isNull() || !(pictureKey() == picture_.key)) update();
    });
    refreshToolTip();
}

// The indicator is parented to the container so it can sit in the gap beside the tile. Being
// outside the tile, Qt would not delete it with the tile, so the tile deletes it here; an empty
// pointer deletes nothing.
EntryTileView::~EntryTileView() { delete indicator_.data(); }

bool EntryTileView::showsIcon(const std::string& identifier) const {
    if (const auto* app = entry_.app()) return app->displayIdentifier == identifier;
    if (const auto* folder = entry_.folder()) {
        // The folder's picture shows its first nine apps.
        int shown = 0;
        for (const auto& page : folder->pages) {
            for (const auto& a : page) {
                // The counter passes 9 at the tenth app, so in a folder of 12 apps the tenth to
                // twelfth are never matched.
                if (shown++ == 9) return false;
                if (a.displayIdentifier == identifier) return true;
            }
        }
    }
    return false;
}

// Drawn pixels per logical point: a tile drawn 108 px wide for a logical width of 54 gives 2. A
// zero logical width gives 1.
double EntryTileView::factor() const { return size_.width() > 0 ? width() / size_.width() : 1.0; }

TileDropDelegate EntryTileView::delegate() {
    // The delegate measures the pointer against the tile as drawn, so use the drawn width.
    return TileDropDelegate(editor_, location_, double(width()), undo_, hoverZone_);
}

EntryTileView::Ring EntryTileView::searchRing() const {
    // While a drop zone is shown the search ring gives way to it. The focused search hit gets the
    // strong ring, and any other highlighted hit gets the weak one.
    if (!editor_ || hoverZone_) return Ring::none;
    if (editor_->search().focusedLocation() == location_) return Ring::strong;
    if (editor_->search().result().highlightedLocations.count(location_)) return Ring::weak;
    return Ring::none;
}

QString EntryTileView::helpText() const { return paint::plainToolTip(this); }

void EntryTileView::refreshToolTip() {
    QString text;
    switch (entry_.kind()) {
    case LayoutEntry::Kind::app: {
        const auto& id = entry_.app()->displayIdentifier;
        text = shownText(id);
        // The missing icon's reason is added only when no icon is loaded and the tracker has
        // recorded a miss for it; an icon still loading adds nothing.
        if (editor_ && !editor_->icon(id)) {
            if (auto miss = editor_->icons().tracker().miss(id)) text += "\nIcon unavailable: " + q(miss->reason());
        }
        break;
    }
    case LayoutEntry::Kind::folder: {
        // Counted across all of the folder's pages, in 64 bits.
        qint64 count = 0;
        for (const auto& page : entry_.folder()->pages) count += qint64(page.size());
        text = QString::number(count) + " apps; click to open";
        break;
    }
    case LayoutEntry::Kind::widget: {
        const auto* w = entry_.widget();
        text = shownText(w->elementSummary()) + " (" + shownText(w->id()) +
               "); contents preserved verbatim: move, resize or remove only";
        break;
    }
    case LayoutEntry::Kind::unknown: text = "Unrecognized layout shape: preserved verbatim, not editable"; break;
    }
    paint::setPlainToolTip(this, text);
}

QString EntryTileView::keyHelp() {
    // The keys listed here are the ones keyPressEvent handles.
    return QStringLiteral("Arrow keys go to the next tile; Return opens a folder; Alt+Left or Alt+Right moves the "
                          "entry one slot; Alt+Page Up or Alt+Page Down moves it to the previous or next page; "
                          "Alt+D moves it into or out of the dock, or out of its folder; the Menu key or Shift+F10 "
                          "shows its commands");
}

void EntryTileView::refreshAccessibleText() {
    QString name;
    switch (entry_.kind()) {
    case LayoutEntry::Kind::app:
        // The editor's display name when there is an editor, else the raw identifier as shownText
        // gives it.
        name = editor_ ? editor_->displayName(*entry_.app()) : shownText(entry_.app()->displayIdentifier);
        break;
    case LayoutEntry::Kind::folder: {
        qint64 count = 0;
        for (const auto& page : entry_.folder()->pages) count += qint64(page.size());
        name = "Folder " + shownText(entry_.folder()->displayName) + ", " + QString::number(count) +
               (count == 1 ? " app" : " apps");
        break;
    }
    case LayoutEntry::Kind::widget: {
        const auto* w = entry_.widget();
        QString size = q(w->gridSize());
        // "medium" becomes "Medium", so the name reads "Medium widget" followed by the title. An
        // empty size reads "Widget" followed by the title.
        if (!size.isEmpty()) size[0] = size[0].toUpper();
        const QString title = editor_ ? editor_->widgetLabel(*w).title : q(w->id());
        name = (size.isEmpty() ? QStringLiteral("Widget ") : size + " widget ") + title;
        break;
    }
    case LayoutEntry::Kind::unknown: name = "Unrecognized entry"; break;
    }
    ui::setAccessibleName(this, name);
    // The spoken position comes from the layout and metrics at the tile's location; with no editor
    // the description is empty.
    const QString position = editor_ ? q(tessellon::GridPlacement::spokenPosition(
                                           editor_->session().layout(), editor_->session().metrics(), location_))
                                     : QString();
    // Its place alone: the keys are told once, by the list the tile is in.
    ui::setAccessibleDescription(this, position);
}

void EntryTileView::makeTabStop(const std::vector<EntryTileView*>& tiles) {
    // Only the first tile of a container is reached by Tab, and the arrows move on from there; an
    // empty list changes nothing.
    for (std::size_t i = 0; i < tiles.size(); ++i) tiles[i]->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
}

bool EntryTileView::focusTile(const EditorModel* editor, const EntryLocation& location) {
    // Every visible window is searched, not only this one, since a folder's tiles may be shown
    // elsewhere. The first visible tile of the same editor at that location takes the focus. False
    // when none is shown yet, as happens before a rebuild has laid out its tiles.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        for (auto* tile : top->findChildren<EntryTileView*>()) {
            if (tile->editor_ != editor || tile->location_ != location || !tile->isVisible()) continue;
            tile->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return false;
}

namespace {

// Whether something shown in `window` has the focus, not a tile that has gone.
bool holdsFocusNow(QWidget* window) {
    // A focus widget that has been hidden, such as a retired tile, counts as no focus.
    QWidget* focus = window->focusWidget();
    return focus && focus->isVisible();
}

}  // namespace

bool EntryTileView::focusNextPrevChild(bool next) {
    // Hidden as its container is rebuilt: the focus waits here for the new tile instead of
    // passing through the next control of the window.
    if (holdingFocus_) return true;
    return QWidget::focusNextPrevChild(next);
}

std::optional<EntryTileView::HeldFocus> EntryTileView::holdFocus(const std::vector<QPointer<EntryTileView>>& tiles) {
    // Finds the tile that is its window's focus widget. Its flag keeps Tab from moving the focus
    // away while it is hidden, and the returned entry and location let placeHeldFocus find its
    // replacement after the rebuild.
    for (const auto& t : tiles) {
        if (!t || !t->editor_ || t->window()->focusWidget() != t) continue;
        t->holdingFocus_ = true;
        return HeldFocus{t->editor_, t->entry_, t->location_};
    }
    return std::nullopt;
}

void EntryTileView::placeHeldFocus(const std::optional<HeldFocus>& held, const std::vector<EntryTileView*>& tiles) {
    // Nothing is placed when no tile had the focus, the editor has gone, or the rebuilt container
    // has no tiles.
    if (!held || !held->editor || tiles.empty()) return;
    auto tileAt = [&](const EntryLocation& at) -> EntryTileView* {
        for (auto* t : tiles)
            if (t->location_ == at) return t;
        return nullptr;
    };
    EntryTileView* target = nullptr;
    std::optional<EntryLocation> elsewhere;
    // The candidates are tried in focusFollows' order; the first that has a tile in the new set
    // wins.
    for (const auto& at : focusFollows(*held->editor, held->entry, held->location)) {
        if ((target = tileAt(at))) break;
        // The entry went to another container: whoever moved it focuses it there.
        if (at != held->location) {
            elsewhere = at;
            break;
        }
    }
    // Found nowhere and not moved away: the container's first tile takes the focus, so it does not
    // fall out of the canvas.
    if (!target && !elsewhere) target = tiles.front();
    // A tile already shown is focused at once.
    if (target && target->isVisible()) {
        target->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (target) {
        // Laid out, shown on the next turn of the event loop.
        QTimer::singleShot(0, target, [target] {
            // By the time this runs the person may already have focused something; only a window
            // without a shown focus is given the tile.
            if (!holdsFocusNow(target->window())) target->setFocus(Qt::OtherFocusReason);
        });
        return;
    }
    // The entry now lives in another container, whose tiles do not exist yet. On the next turn the
    // tile at that location is focused, or, for a place inside a folder, the folder's own tile on
    // its page.
    QWidget* window = tiles.front()->window();
    QTimer::singleShot(0, window, [window, editor = held->editor, at = *elsewhere] {
        if (!editor || holdsFocusNow(window)) return;
        focusTile(editor, at.isFolder() ? EntryLocation::page(at.page(), at.entry()) : at);
    });
}

std::vector<EntryLocation> EntryTileView::focusFollows(const EditorModel& editor, const LayoutEntry& entry,
                                                       const EntryLocation& was) {
    // Candidates in order: the apps of a folder that no longer exists, where the entry is now, the
    // folder holding it, and where it was. For an app moved into the folder at page 1, entry 3,
    // the list is its place inside the folder, then page(1, 3), then its old location.
    const auto now = editor.locate(entry);
    std::vector<EntryLocation> tries;
    // A folder that an app left (a redo of moving it out, an undo of moving it in): the focus
    // goes with the app, now on its own.
    if (const auto* folder = entry.folder(); folder && !now) {
        for (const auto& page : folder->pages)
            for (const auto& app : page)
                if (const auto at = editor.locate(LayoutEntry(app)); at && !at->isFolder()) tries.push_back(*at);
    }
    // An entry the layout no longer holds has no current place; only its old location, and for a
    // folder its former apps, remain.
    if (now) tries.push_back(*now);
    // An app whose folder sheet is closed: its folder holds the focus.
    if (now && now->isFolder()) tries.push_back(EntryLocation::page(now->page(), now->entry()));
    tries.push_back(was);
    return tries;
}

void EntryTileView::keepingFocus(const std::function<void()>& change) {
    // Without a tile focused for a live editor, the change runs with no focus handling.
    auto* tile = qobject_cast<EntryTileView*>(QApplication::focusWidget());
    if (!tile || !tile->editor_) {
        change();
        return;
    }
    QPointer<EditorModel> editor = tile->editor_;
    // Copied before the change, which may delete the tile these came from.
    const tessellon::LayoutEntry entry = tile->entry_;
    const EntryLocation was = tile->location_;
    change();
    // The change may have ended the session.
    if (!editor) return;
    for (const auto& at : focusFollows(*editor, entry, was)) {
        if (!at.isDock() && editor->session().currentPage() != at.page()) {
            // A candidate on a page that no longer exists is skipped rather than turned to.
            if (at.page() < 0 || at.page() >= std::int64_t(editor->session().layout().pages.size())) continue;
            // The page is turned first so that the target tile is built and shown before focusTile
            // looks for it.
            editor->setCurrentPage(int(at.page()));
        }
        // The first candidate whose tile is shown takes the focus; if none is shown, the focus
        // stays wherever the rebuild left it.
        if (focusTile(editor, at)) return;
    }
}

namespace {

// True only while stepHistory applies a step with no tile focused, so that code run during the
// step, through placingFocus, can tell that stepHistory will place the focus afterwards.
bool placingHistoryFocus = false;

// Where a step's subject stands now: a widget is found by its identity, whatever its size.
std::optional<EntryLocation> whereNow(const EditorModel& editor, const tessellon::LayoutEntry& subject) {
    // Only pages are searched by widget identity, since a resize makes the stored entry differ
    // from the one now in the layout.
    if (auto at = editor.locate(subject)) return at;
    const auto* widget = subject.widget();
    if (!widget) return std::nullopt;
    const auto& pages = editor.session().layout().pages;
    for (std::size_t p = 0; p < pages.size(); ++p)
        for (std::size_t i = 0; i < pages[p].entries.size(); ++i)
            if (const auto* other = pages[p].entries[i].widget(); other && other->id() == widget->id())
                return EntryLocation::page(std::int64_t(p), std::int64_t(i));
    return std::nullopt;
}

// "Weather widget removed": the widget by its title, as its tile names it.
QString removedText(const EditorModel& editor, const tessellon::Widget& widget) {
    // The title comes from the editor's widget label, as on the tile.
    return editor.widgetLabel(widget).title + QStringLiteral(" widget removed");
}

}  // namespace

bool EntryTileView::placingFocus() { return placingHistoryFocus; }

void EntryTileView::stepHistory(EditorModel* editor, QUndoStack* stack, bool redo) {
    if (!stack) return;
    auto step = [stack, redo] { redo ? stack->redo() : stack->undo(); };
    auto* tile = qobject_cast<EntryTileView*>(QApplication::focusWidget());
    // The command the step will apply: the one at index() for a redo, the one just below index()
    // for an undo.
    const QUndoCommand* command = stack->command(redo ? stack->index() : stack->index() - 1);
    const auto subject = EditorModel::subjectOf(command);
    QPointer<EditorModel> session(editor);
    if (!subject) {
        // A page added or taken has no app to land on: which page is said. A stage's pages
        // come and go with it, which it says itself.
        const bool saysItself = EditorModel::isStage(command);
        // Page counts before and after the step decide what is announced. With 3 pages, undoing an
        // added page leaves 2 and "removed" is said with the old count of 3; redoing it says
        // "added" with the new count.
        const auto pages = editor ? editor->session().layout().pages.size() : 0;
        keepingFocus(step);
        // Should the step end the session, the old count stands in and nothing is said.
        const auto now = session ? session->session().layout().pages.size() : pages;
        if (now != pages && !saysItself)
            if (QWidget* focus = QApplication::focusWidget())
                ui::announce(focus->window(),
                             now > pages ? AddPageTab::addedText(int(now)) : AddPageTab::removedText(int(pages)));
        return;
    }
    if (subject->isWidget() && editor) {
        // A widget resized or removed, or back: the focus goes to the widget, not to the tile
        // that had it; a widget that went is said.
        const QPointer<QWidget> window = QApplication::activeWindow();
        // From a tile, the focus follows its entry; from elsewhere, the step runs with the flag
        // set and the widget's tile is focused below.
        if (tile && tile->editor_) keepingFocus(step);
        else {
            const QScopedValueRollback placing(placingHistoryFocus, true);
            step();
        }
        if (!session) return;
        // The widget is looked up by identity, since a resize undone or redone changes its entry.
        if (auto at = whereNow(*session, *subject)) {
            if (!at->isDock() && session->session().currentPage() != at->page())
                session->setCurrentPage(int(at->page()));
            auto* now = qobject_cast<EntryTileView*>(QApplication::focusWidget());
            // Skipped when the focus already sits on the widget's tile.
            if (!now || now->location() != *at) focusTile(session, *at);
        } else if (window) {
            // Said again even when the removal undone was the last thing said.
            ui::endAnnouncements(window);
            // The widget is named from the subject the command carried, since it is no longer in
            // the layout.
            ui::announce(window, removedText(*session, *subject->widget()));
        }
        return;
    }
    // A focused tile lets keepingFocus follow the entry; with no editor there is nothing to look
    // up afterwards.
    if ((tile && tile->editor_) || !editor) {
        keepingFocus(step);
        return;
    }
    {
        // The focus started outside the canvas; the step runs with the flag set and the subject's
        // tile is focused afterwards.
        const QScopedValueRollback placing(placingHistoryFocus, true);
        step();
    }
    if (!session) return;
    auto at = session->locate(*subject);
    if (!at) return;
    // An app that ended up inside a folder is reached through the folder's tile on its page.
    if (at->isFolder()) at = EntryLocation::page(at->page(), at->entry());
    if (!at->isDock() && session->session().currentPage() != at->page()) session->setCurrentPage(int(at->page()));
    focusTile(session, *at);
}

namespace {

// Tiles of one page, the dock, or one folder.
bool sameContainer(const EntryLocation& a, const EntryLocation& b) {
    // Dock tiles are with dock tiles only, page tiles share a page, and tiles inside a folder
    // share the page and entry of that folder.
    if (a.isDock() || b.isDock()) return a.isDock() && b.isDock();
    if (a.isPage() || b.isPage()) return a.isPage() && b.isPage() && a.page() == b.page();
    return a.page() == b.page() && a.entry() == b.entry();
}

// Reading order inside a container.
bool readsBefore(const EntryLocation& a, const EntryLocation& b) {
    // Meant for two locations in one container: a folder's inner pages come first, then the index.
    if (a.isFolder() && a.folderPage() != b.folderPage()) return a.folderPage() < b.folderPage();
    return a.index() < b.index();
}

}  // namespace

bool EntryTileView::focusNeighbour(int key) {
    if (gridCell_) {
        // A page's blocks may span cells: the step is the grid's, not the entry order's.
        std::vector<EntryTileView*> tiles{this};
        // This tile is index 0, so gridStep works from it; other shown tiles of the same container
        // that have a grid cell follow it.
        std::vector<tessellon::PlacedEntry> cells{*gridCell_};
        for (auto* t : parentWidget()->findChildren<EntryTileView*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (t == this || !t->isVisible() || !t->gridCell_ || !sameContainer(t->location_, location_)) continue;
            tiles.push_back(t);
            cells.push_back(*t->gridCell_);
        }
        // Called only with the four arrows, so anything but Left, Right or Up means Down.
        const GridStep step = key == Qt::Key_Left    ? GridStep::left
                              : key == Qt::Key_Right ? GridStep::right
                              : key == Qt::Key_Up    ? GridStep::up
                                                     : GridStep::down;
        // No cell in that direction gives false, and the focus stays where it is.
        const auto to = gridStep(cells, 0, step);
        if (!to) return false;
        tiles[*to]->setFocus(Qt::OtherFocusReason);
        return true;
    }
    EntryTileView* best = nullptr;
    // Without grid cells, tiles are compared by where they sit in the window.
    const QRect mine(mapTo(window(), QPoint(0, 0)), size());
    double bestScore = 0;
    for (auto* t : window()->findChildren<EntryTileView*>()) {
        if (t == this || !t->isVisible() || !sameContainer(t->location_, location_)) continue;
        const QRect r(t->mapTo(window(), QPoint(0, 0)), t->size());
        double score = 0;
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            // Reading order, so Right after a row's end goes on to the next row.
            const bool forward = key == Qt::Key_Right;
            // Right takes only tiles after this one in reading order and keeps the nearest. From
            // index 3 in a row of eight, Right lands on 4, and from the end of a row it lands on
            // the next row's first tile.
            if (forward ? !readsBefore(location_, t->location_) : !readsBefore(t->location_, location_)) continue;
            const bool closer = !best || (forward ? readsBefore(t->location_, best->location_)
                                                  : readsBefore(best->location_, t->location_));
            if (closer) best = t;
            continue;
        }
        const int dy = r.center().y() - mine.center().y();
        // Up or Down needs the other tile's centre more than half a tile height away in that
        // direction, so tiles of the same row are skipped.
        if (key == Qt::Key_Up ? dy >= -mine.height() / 2 : dy <= mine.height() / 2) continue;
        // Vertical distance weighs four times the horizontal. At dy 80 a tile 10 across scores 330
        // and one 100 across scores 420, while one straight below at dy 160 scores 640, so the
        // nearest row wins before the nearest column.
        score = std::abs(dy) * 4.0 + std::abs(r.center().x() - mine.center().x());
        if (!best || score < bestScore) {
            best = t;
            bestScore = score;
        }
    }
    if (!best) return false;
    best->setFocus(Qt::OtherFocusReason);
    return true;
}

void EntryTileView::moveByKey(EditorModel::KeyMove move) {
    // Locals only after the move: it rebuilds the container and retires this tile.
    QPointer<EditorModel> editor = editor_;
    if (!editor) return;
    std::optional<EntryLocation> moveOut;
    if (moveOutDestination_ && location_.isFolder()) moveOut = moveOutDestination_();
    // A tile inside a folder asks moveOutDestination_, when set, where an app leaving the folder
    // should go. The editor returns the entry's new location, or nothing when no move happened.
    const auto now = editor->keyboardMove(location_, move, undo_, moveOut);
    if (now && editor) focusTile(editor, *now);
}

void EntryTileView::keyPressEvent(QKeyEvent* event) {
    // Keypad arrows carry the keypad modifier; removing it lets them act like the main arrows.
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (mods == Qt::AltModifier) {
        switch (key) {
        case Qt::Key_Left: moveByKey(EditorModel::KeyMove::previousSlot); return;
        case Qt::Key_Right: moveByKey(EditorModel::KeyMove::nextSlot); return;
        case Qt::Key_PageUp: moveByKey(EditorModel::KeyMove::previousPage); return;
        case Qt::Key_PageDown: moveByKey(EditorModel::KeyMove::nextPage); return;
        case Qt::Key_D: moveByKey(EditorModel::KeyMove::dockToggle); return;
        default: break;
        }
    } else if (mods == Qt::ShiftModifier && key == Qt::Key_F10) {
        showContextMenu();
        return;
    } else if (mods == Qt::NoModifier) {
        switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        // Arrows are consumed even when there is no neighbour, so they never reach the container.
        case Qt::Key_Down: focusNeighbour(key); return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // Only folders open; Return, Enter or Space on another tile goes on to QWidget.
            if (entry_.isFolder()) {
                openFolder();
                return;
            }
            break;
        default: break;
        }
    }
    QWidget::keyPressEvent(event);
}

void EntryTileView::focusInEvent(QFocusEvent* event) {
    // The focus ring is an overlay, so gaining or losing focus needs a repaint.
    QWidget::focusInEvent(event);
    update();
}

void EntryTileView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void EntryTileView::setHoverZone(std::optional<DropTargeting::Zone> zone) {
    // An unchanged zone costs neither a placement nor a repaint.
    if (hoverZone_ == zone) return;
    hoverZone_ = zone;
    placeIndicator();
    update();
}

void EntryTileView::placeIndicator() {
    const bool before = hoverZone_ == DropTargeting::Zone::before;
    const bool after = hoverZone_ == DropTargeting::Zone::after;
    // Only the before and after zones show a bar; the centre zone is an outline drawn by the tile
    // itself.
    if ((!before && !after) || !isVisible() || !parentWidget()) {
        if (indicator_) indicator_->hide();
        return;
    }
    if (!indicator_) indicator_ = new InsertionIndicatorView(parentWidget());
    // Against the tile's edge and one bar's width further out: in the gap, not on the tile.
    const double w = indicatorWidth * factor();
    const QRectF frame(geometry());
    const double x = before ? frame.left() - w : frame.left() + frame.width();
    indicator_->setGeometry(QRectF(x, frame.top(), w, frame.height()).toAlignedRect());
    indicator_->show();
    // Raised so the tile next to it does not cover the bar.
    indicator_->raise();
}

void EntryTileView::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The bar is kept beside a tile that moves or resizes, but only while it is showing.
    if (indicator_ && indicator_->isVisible()) placeIndicator();
}

void EntryTileView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (indicator_ && indicator_->isVisible()) placeIndicator();
}

void EntryTileView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hidden tile leaves no bar behind in its container.
    if (indicator_) indicator_->hide();
}

// ---- drag source

QPixmap EntryTileView::dragImage() {
    // Only what the tile itself paints: a grab would lay the window's background under it.
    const qreal ratio = devicePixelRatioF();
    // Built at device pixels, so the drag image is sharp on high-density screens.
    QPixmap picture((QSizeF(size()) * ratio).toSize());
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    render(&picture, QPoint(), QRegion(rect()), QWidget::DrawChildren);
    return picture;
}

QMimeData* EntryTileView::dragData() const {
    auto* mime = new QMimeData;
    // The token carries the location, once as text and once under the drag MIME type. The text is
    // what dragEnterEvent checks for.
    const std::string token = DragToken::encode(location_);
    mime->setText(q(token));
    mime->setData(QString::fromLatin1(DragToken::mimeType), QByteArray::fromStdString(token));
    return mime;
}

void EntryTileView::startDrag() {
    // Locals only after exec: the drop may rebuild the canvas and delete this tile.
    QPointer<EditorModel> editor = editor_;
    if (!editor) return;
    const EntryLocation location = location_;
    const LayoutEntry entry = entry_;
    const QPointer<EntryTileView> self(this);
    // The window's focus widget, also while another window is active.
    auto focusedIn = [](const EntryTileView* tile) { return tile->window()->focusWidget() == tile; };
    // Noted before the drag, which may delete this tile.
    const bool focused = focusedIn(this);
    // The session records the drag's source, which validateDrop needs for any tile to accept it.
    editor->beginDrag(location);
    auto* drag = new QDrag(this);
    drag->setMimeData(dragData());
    if (width() > 0 && height() > 0) drag->setPixmap(dragImage());
    // Returns only once the drag has ended, dropped or cancelled.
    dragloop::exec(*drag, Qt::MoveAction);
    // Whatever the drag became, the session must not keep it: a leftover source would let a
    // later plain-text drop move this entry.
    if (editor) editor->endDrag();
    // The drop rebuilt the tiles and the focus fell out of the canvas: it follows the entry, as
    // after a keyboard move, so that Undo brings it back to where it went.
    if (!editor || !focused || (self && self->isVisible() && focusedIn(self))) return;
    // The focus moves only when the entry ended somewhere else; a folder's inner place is reached
    // through the folder's tile.
    if (const auto now = editor->locate(entry); now && *now != location)
        focusTile(editor, now->isFolder() ? EntryLocation::page(now->page(), now->entry()) : *now);
}

void EntryTileView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The press position is the start against which the drag distance is measured.
        pressed_ = true;
        dragged_ = false;
        pressPosition_ = event->position().toPoint();
    }
    QWidget::mousePressEvent(event);
}

void EntryTileView::mouseMoveEvent(QMouseEvent* event) {
    // A drag starts once the pointer has moved the start-drag distance in Manhattan length, so a
    // move of (6, 5) counts as 11.
    if (pressed_ && !dragged_ && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - pressPosition_).manhattanLength() >= QApplication::startDragDistance()) {
        dragged_ = true;
        // Cleared so that the release after a drag is not taken as a click.
        pressed_ = false;
        startDrag();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void EntryTileView::mouseReleaseEvent(QMouseEvent* event) {
    // A click is a left press and release with no drag in between, released inside the tile.
    const bool click =
        pressed_ && !dragged_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click && entry_.isFolder()) {
        openFolder();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void EntryTileView::openFolder() {
    // Only a folder on a page opens; nothing happens without an editor.
    if (!editor_ || !entry_.isFolder() || !location_.isPage()) return;
    editor_->showFolder(location_);
}

// ---- menus

QMenu* EntryTileView::buildContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    // The menu is titled with the tile's spoken name.
    menu->setTitle(accessibleName());
    addCommands(*menu);
    // A tile with no commands gets no menu: it is deleted and null is returned.
    if (menu->isEmpty()) {
        delete menu;
        return nullptr;
    }
    return menu;
}

void EntryTileView::addCommands(QMenu& menu) {
    QPointer<EditorModel> editor = editor_;
    // The actions hold the editor through a QPointer and do nothing once it has gone.
    if (!editor) return;
    const EntryLocation at = location_;
    QPointer<QUndoStack> undo = undo_;
    const auto& layout = editor->session().layout();
    // The entry moved and its tile was rebuilt: the focus goes to the new one, or to the
    // folder it went into.
    auto land = [editor](const std::optional<EntryLocation>& now) {
        if (!now || !editor) return;
        focusTile(editor, now->isFolder() ? EntryLocation::page(now->page(), now->entry()) : *now);
    };
    // Names go into menu texts, where an ampersand would mark a shortcut.
    auto literal = [](QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); };
    const bool app = entry_.isApp();

    if (entry_.isWidget()) addWidgetCommands(menu);
    if (entry_.isFolder() && at.isPage()) {
        // Opens the folder at the location the menu was built for.
        menu.addAction("Open", &menu, [editor, at] {
            if (editor) editor->showFolder(at);
        });
    }
    if (app && at.isPage()) {
        // Offered only when the page has another app after this one; the item names that app and
        // is off otherwise.
        const auto next = drops::nextAppOnPage(layout, at);
        const auto nextEntry = next ? tessellon::LayoutEdits::entry(layout, *next) : std::nullopt;
        auto* make = menu.addAction(nextEntry ? "Make Folder with " + literal(editor->displayName(*nextEntry->app()))
                                              : QStringLiteral("Make Folder with Next App"));
        make->setEnabled(nextEntry.has_value());
        connect(make, &QAction::triggered, &menu,
                [editor, at, undo, land] { land(editor ? editor->makeFolderWithNext(at, undo) : std::nullopt); });
    }
    if (app && !at.isFolder()) {
        auto* into = menu.addMenu("Move into Folder");
        for (const auto& folder : drops::folderLocations(layout)) {
            const auto f = tessellon::LayoutEdits::entry(layout, folder);
            // Each folder is listed with its 1-based page, as "Games (Page 2)" for a folder on
            // page index 1.
            auto* action = into->addAction(literal(shownText(f->folder()->displayName)) + " (Page " +
                                           QString::number(folder.page() + 1) + ")");
            connect(action, &QAction::triggered, &menu, [editor, at, folder, undo, land] {
                land(editor ? editor->moveIntoFolder(at, folder, undo) : std::nullopt);
            });
        }
        // With no folder in the layout the submenu shows, but off.
        into->menuAction()->setEnabled(!into->isEmpty());
    }
    if (app && at.isFolder()) {
        auto* out = menu.addAction("Remove from Folder");
        // Copied so the action keeps the destination rule once the menu outlives this tile's
        // state.
        const auto destination = moveOutDestination_;
        connect(out, &QAction::triggered, &menu, [editor, at, undo, destination, land] {
            if (!editor) return;
            std::optional<EntryLocation> to;
            if (destination) to = destination();
            // Leaving a folder is the same keyboard move as Alt+D.
            land(editor->keyboardMove(at, EditorModel::KeyMove::dockToggle, undo, to));
        });
    }
    if (!entry_.isUnknown()) {
        auto* pages = menu.addMenu("Move to Page");
        const auto count = std::int64_t(layout.pages.size());
        // Lists each page plus one more for a new page. The extra item is dropped when the layout
        // already has maxPages pages, so with 3 pages and a maximum of 3 only Pages 1 to 3 appear.
        for (std::int64_t page = 0; page <= count; ++page) {
            if (page == count && count >= editor->session().metrics().maxPages) break;
            auto* action =
                pages->addAction(page == count ? QStringLiteral("New Page") : "Page " + QString::number(page + 1));
            // The page the entry already sits on is off. An entry in the dock or in a folder can
            // be sent to any page.
            action->setEnabled(!(at.isPage() && at.page() == page));
            connect(action, &QAction::triggered, &menu, [editor, at, page, undo, land] {
                land(editor ? editor->moveToPage(at, page, undo) : std::nullopt);
            });
        }
    }
    // Offered for apps on a page only: a folder's app leaves through Remove from Folder, and a
    // dock app is already there.
    if (app && at.isPage()) {
        auto* dock = menu.addAction("Move to Dock");
        connect(dock, &QAction::triggered, &menu, [editor, at, undo, land] {
            land(editor ? editor->keyboardMove(at, EditorModel::KeyMove::dockToggle, undo) : std::nullopt);
        });
    }
}

void EntryTileView::addWidgetCommands(QMenu& menu) {
    QPointer<EditorModel> editor = editor_;
    const EntryLocation at = location_;
    QPointer<QUndoStack> undo = undo_;
    // The current size is shown but turned off.
    const std::string current = entry_.widget()->gridSize();
    auto* resize = menu.addMenu("Resize");
    for (const char* size : {"small", "medium", "large"}) {
        auto* action = resize->addAction(QString::fromLatin1(size));
        action->setEnabled(current != size);
        const std::string chosen = size;
        // The widget's tile is made anew at its size: the focus goes with it. Undone or redone,
        // the step lands on it too.
        connect(action, &QAction::triggered, &menu, [editor, at, undo, chosen, entry = entry_] {
            if (!editor) return;
            // The edit carries the widget's entry as its subject, which stepHistory later uses to
            // find it.
            editor->edit(
                undo, [&](tessellon::HomeScreenLayout& l) { tessellon::LayoutEdits::resizeWidget(l, at, chosen); },
                entry);
            // Found by identity, since the resized widget's entry no longer equals the old one.
            if (const auto now = editor ? whereNow(*editor, entry) : std::nullopt) focusTile(editor, *now);
        });
    }
    auto* remove = menu.addAction("Remove Widget");
    connect(remove, &QAction::triggered, &menu, [editor, at, undo, entry = entry_, window = QPointer(window())] {
        if (!editor) return;
        // Copied so that a removal which left the layout as it was can be told apart.
        const auto before = editor->session().layout();
        editor->edit(
            undo, [&](tessellon::HomeScreenLayout& l) { tessellon::LayoutEdits::removeWidget(l, at); }, entry);
        // Unchanged or ended: nothing to focus and nothing to say.
        if (!editor || editor->session().layout() == before) return;
        // Its tile went with it: the focus goes to the tile now in its place, else the one
        // before, and the removal is said, as nothing else would say it.
        if (!focusTile(editor, at) && at.index() > 0)
            focusTile(editor, at.isDock() ? EntryLocation::dock(at.index() - 1)
                                          : EntryLocation::page(at.page(), at.index() - 1));
        // The window is held through a QPointer, so one closed meanwhile is not announced to.
        if (!window) return;
        ui::endAnnouncements(window);
        // Pending speech is ended first so the removal is always said, even when it repeats the
        // last thing spoken.
        ui::announce(window, removedText(*editor, *entry.widget()));
    });
}

void EntryTileView::showContextMenu(std::optional<QPoint> at) {
    // The menu deletes itself once closed.
    if (auto* menu = buildContextMenu(this)) {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // From the keyboard there is no pointer position, so the menu opens at the tile's centre.
        menu->popup(at.value_or(mapToGlobal(rect().center())));
        // Opened by key, it starts on its first command, which a screen reader then speaks.
        // The Down key the menu itself answers: setActiveAction would open a first submenu.
        if (!at) {
            // Only a menu opened by key starts on its first command.
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
            QCoreApplication::sendEvent(menu, &down);
        }
    }
}

void EntryTileView::contextMenuEvent(QContextMenuEvent* event) {
    // A mouse request carries its position; any other reason opens from the keyboard path.
    showContextMenu(event->reason() == QContextMenuEvent::Mouse ? std::optional(event->globalPos()) : std::nullopt);
}

// ---- drop target

void EntryTileView::dragEnterEvent(QDragEnterEvent* event) {
    // Non-text drags are ignored here and passed on, since no drag this editor starts lacks text.
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    // The tile answers every text drag over it itself, so the page behind never takes a
    // drop meant for (or refused by) a tile.
    answerDrag(event, true);
}

void EntryTileView::dragMoveEvent(QDragMoveEvent* event) { answerDrag(event, false); }

void EntryTileView::answerDrag(QDragMoveEvent* event, bool entering) {
    // Accepted whatever the verdict, so the page behind never sees this drag.
    event->accept();
    auto d = delegate();
    // A refused drag shows no zone and reports IgnoreAction, so the cursor shows no drop.
    if (!d.validateDrop()) {
        event->setDropAction(Qt::IgnoreAction);
        setHoverZone(std::nullopt);
        return;
    }
    event->setDropAction(Qt::MoveAction);
    // The delegate sets the zone from the pointer; placeIndicator and update then show it.
    if (entering) d.dropEntered(event->position());
    else d.dropUpdated(event->position());
    placeIndicator();
    update();
}

void EntryTileView::dragLeaveEvent(QDragLeaveEvent*) {
    // Leaving clears the zone, hiding the bar and the outline.
    auto d = delegate();
    d.dropExited();
    placeIndicator();
    update();
}

void EntryTileView::dropEvent(QDropEvent* event) {
    auto d = delegate();
    // A refused drop is still accepted with IgnoreAction, so the page behind does not take it.
    if (!d.validateDrop()) {
        setHoverZone(std::nullopt);
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        return;
    }
    // After the drop the tile may already have been retired by the rebuild; the indicator and
    // repaint calls only tidy up its state.
    const bool taken = d.performDrop(event->position());
    placeIndicator();
    update();
    // The drag source learns whether the drop was taken through the action reported here.
    event->setDropAction(taken ? Qt::MoveAction : Qt::IgnoreAction);
    event->accept();
}

// ---- painting

void EntryTileView::paintEvent(QPaintEvent*) {
    // No editor or an empty logical size leaves the tile blank.
    if (!editor_ || size_.width() <= 0 || size_.height() <= 0) return;
    QPainter p(this);
    // The cached picture is already at the tile's pixel size, so it is drawn unscaled; only the
    // overlays are scaled to logical points.
    p.drawImage(QPointF(0, 0), picture());
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(width() / size_.width(), height() / size_.height());
    paintOverlays(p);
}

TilePictureKey EntryTileView::pictureKey() {
    // The key holds everything that changes the picture's pixels: pixel size, device ratio, kind,
    // style, logical size, palette and font, plus per kind the icons drawn and the text shown.
    TilePictureKey key;
    key.pixels = size();
    key.ratio = devicePixelRatioF();
    key.kind = int(entry_.kind());
    key.style = style_;
    key.logical = size_;
    key.palette = QApplication::palette().cacheKey();
    key.font = QApplication::font();
    if (!editor_) return key;
    auto shown = [&](const std::string& identifier) {
        const auto image = editor_->icon(identifier);
        const bool drawn = image && !image->isNull();
        // A loaded icon adds its image's cache key, and a missing one adds 0.
        key.images.push_back(drawn ? image->cacheKey() : 0);
        return drawn;
    };
    switch (entry_.kind()) {
    case LayoutEntry::Kind::app: {
        // An app without an icon adds one more value: 1 when given up (missing symbol), 0 while
        // loading (spinner).
        const auto& app = *entry_.app();
        // Without its icon an app shows the spinner, or the missing symbol once given up.
        if (!shown(app.displayIdentifier))
            key.images.push_back(editor_->icons().tracker().miss(app.displayIdentifier) ? 1 : 0);
        // Dock tiles in device style draw no name, so the name is left out of the key.
        if (!style_.deviceDockTiles) key.text = editor_->displayName(app);
        break;
    }
    case LayoutEntry::Kind::folder: {
        int count = 0;
        // Only the first nine apps are drawn, so only they enter the key.
        for (const auto& page : entry_.folder()->pages)
            for (const auto& a : page)
                if (count++ < 9) shown(a.displayIdentifier);
        key.text = shownText(entry_.folder()->displayName);
        break;
    }
    case LayoutEntry::Kind::widget: {
        const auto label = editor_->widgetLabel(*entry_.widget());
        // For a widget the image slots hold flags instead of cache keys: stack or not, detail or
        // not.
        key.images = {entry_.widget()->isStack() ? 1 : 0, label.detail ? 1 : 0};
        key.text = label.title + QLatin1Char('\n') + label.detail.value_or(QString());
        break;
    }
    case LayoutEntry::Kind::unknown: break;
    }
    return key;
}

const QImage& EntryTileView::picture() {
    TilePictureKey key = pictureKey();
    // A picture is reused while its key is unchanged.
    if (picture_.image.isNull() || !(picture_.key == key)) {
        // An icon arrived or went: only the icon's square is drawn again, not the name.
        TilePictureKey drawn = picture_.key;
        // The old key with the new icons: if that now equals the new key, only icons changed, and
        // redrawIcons can patch the icon square.
        drawn.images = key.images;
        // The patch needs an existing picture and an app or folder; otherwise a spare picture with
        // this key is taken, or the whole picture is drawn anew.
        if (!picture_.image.isNull() && drawn == key && redrawIcons()) {
            picture_.key = std::move(key);
            return picture_.image;
        }
        auto kept = pictures_ ? pictures_->take(key) : std::nullopt;
        picture_.image = kept ? std::move(*kept) : drawPicture();
        picture_.key = std::move(key);
    }
    return picture_.image;
}

QImage EntryTileView::drawPicture() {
    const qreal ratio = devicePixelRatioF();
    // Rounded up so that fractional sizes still cover the whole tile: 54.5 points at ratio 2 gives
    // 109 px.
    const QSize pixels(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
    // An empty tile gets a null image, which picture() redraws on each call.
    if (pixels.isEmpty()) return {};
    // Premultiplied as the window is, so that the picture is blended onto it without a conversion.
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintContent(p);
    return image;
}

QRectF EntryTileView::iconFrame() const {
    const bool app = entry_.isApp();
    // Widgets and unknown entries have no icon square; the empty rect makes redrawIcons refuse
    // them.
    if (!app && !entry_.isFolder()) return {};
    const bool dock = app && style_.deviceDockTiles;
    const double stackHeight = dock ? dockStackHeight : appStackHeight;
    const double contentHeight = dock ? iconSide : iconSide + stackSpacing + nameHeight;
    // Device-aligned tiles put the icon at the top. Otherwise the stack and its content are
    // centred: at height 90 the frame starts at 7, and the 70-point content at 7 + 3 = 10.
    const double frameTop = style_.deviceAlignedTiles ? 0 : (size_.height() - stackHeight) / 2;
    const double top = frameTop + (style_.deviceAlignedTiles ? 0 : (stackHeight - contentHeight) / 2);
    return QRectF((size_.width() - iconSide) / 2, top, iconSide, iconSide);
}

bool EntryTileView::redrawIcons() {
    const QRectF frame = iconFrame();
    const qreal ratio = picture_.image.devicePixelRatio();
    // Pixels per logical point on each axis. At ratio 2 and factor 1 the 4-point gap is 8 px and
    // the patch goes ahead; at ratio 1 and factor 0.5 it is 2 px, too close to the name, so the
    // whole picture is redrawn.
    const double sx = width() / size_.width() * ratio, sy = height() / size_.height() * ratio;
    // The frame in the picture's pixels, a pixel wider for its antialiased edge; the name below
    // must stay clear of it, glyphs reaching a pixel above their line included.
    if (frame.isEmpty() || stackSpacing * sy < 4) return false;
    // The frame in picture pixels, rounded outward and then grown by one pixel on every side for
    // the antialiased edge.
    const QRect pixels = QRectF(frame.x() * sx, frame.y() * sy, frame.width() * sx, frame.height() * sy)
                             .toAlignedRect()
                             .adjusted(-1, -1, 1, 1);
    // Back in device-independent pixels, the unit the painter uses on an image that has a device
    // ratio.
    const QRectF area(pixels.x() / ratio, pixels.y() / ratio, pixels.width() / ratio, pixels.height() / ratio);
    QPainter p(&picture_.image);
    p.setClipRect(area);
    // The square is cleared to transparent first, so the new icon is not blended over the old one.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillRect(area, Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(width() / size_.width(), height() / size_.height());
    // Painted without the name, which the clip would have cut anyway.
    if (const auto* app = entry_.app()) paintApp(p, *app, false);
    else paintFolder(p, *entry_.folder(), false);
    return true;
}

void EntryTileView::paintContent(QPainter& p) {
    if (!editor_ || size_.width() <= 0 || size_.height() <= 0) return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Content is drawn in logical points, scaled to the tile's drawn size.
    p.scale(width() / size_.width(), height() / size_.height());
    switch (entry_.kind()) {
    case LayoutEntry::Kind::app: paintApp(p, *entry_.app()); break;
    case LayoutEntry::Kind::folder: paintFolder(p, *entry_.folder()); break;
    case LayoutEntry::Kind::widget: paintWidget(p, *entry_.widget()); break;
    case LayoutEntry::Kind::unknown: paintUnknown(p); break;
    }
}

void EntryTileView::paintName(QPainter& p, const QString& name, double top) {
    const QFont f = paint::caption2Font();
    const QRectF box(0, top, size_.width(), nameHeight);
    // A name wider than the tile is shortened in the middle.
    const QString text = paint::elideMiddle(name, f, size_.width());
    p.setFont(f);
    // Device-aligned tiles draw white text over a dark copy one point lower, so the name reads on
    // any wallpaper; plain tiles use the primary colour.
    if (style_.deviceAlignedTiles) {
        p.setPen(QColor(0, 0, 0, 230));
        p.drawText(box.translated(0, 1), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, text);
        p.setPen(Qt::white);
    } else {
        p.setPen(paint::primary());
    }
    p.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

void EntryTileView::paintApp(QPainter& p, const tessellon::App& app, bool withName) {
    const QRectF icon = iconFrame();
    const auto image = editor_->icon(app.displayIdentifier);
    // The icon is clipped to a square with a 12-point corner radius.
    const auto clip = paint::roundedRect(icon, 12);
    if (image && !image->isNull()) {
        p.save();
        p.setClipPath(clip);
        p.drawImage(icon, *image);
        p.restore();
    } else {
        p.fillPath(clip, paint::quaternary());
        if (editor_->icons().tracker().miss(app.displayIdentifier)) {
            // A recorded miss shows the dashed app symbol at 28 points, centred in the icon.
            paint::paintSymbol(p, QRectF(icon.center() - QPointF(14, 14), QSizeF(28, 28)), "app.dashed",
                               paint::tertiary());
        } else {
            // A still spinner: settled pictures stay the same from one frame to the next.
            p.save();
            // The arc starts at 12 o'clock (90°) and runs 270°; Qt counts angles in sixteenths of
            // a degree.
            p.setPen(QPen(paint::secondary(), 2, Qt::SolidLine, Qt::RoundCap));
            p.drawArc(QRectF(icon.center() - QPointF(8, 8), QSizeF(16, 16)), 90 * 16, 270 * 16);
            p.restore();
        }
    }
    // The name sits 4 points under the icon, except on dock tiles in device style.
    if (withName && !style_.deviceDockTiles) paintName(p, editor_->displayName(app), icon.bottom() + stackSpacing);
}

void EntryTileView::paintFolder(QPainter& p, const tessellon::Folder& folder, bool withName) {
    std::vector<const tessellon::App*> apps;
    for (const auto& page : folder.pages)
        for (const auto& a : page) apps.push_back(&a);
    // At most nine apps are drawn, in a 3 × 3 grid.
    if (apps.size() >= 10) apps.resize(9);
    const QRectF box = iconFrame();
    p.fillPath(paint::roundedRect(box, 12), paint::thinMaterial());
    const double cell = 15, gap = 2;
    // Three 15-point cells with two 2-point gaps make 49 points.
    const double gridWidth = 3 * cell + 2 * gap;
    // Rows are counted up: 5 apps give 2 rows and a grid 32 points high, centred in the icon
    // square. An empty folder has no rows and a height of 0.
    const double rows = std::ceil(double(apps.size()) / 3.0);
    const double gridHeight = rows > 0 ? rows * cell + (rows - 1) * gap : 0;
    const QPointF origin(box.center().x() - gridWidth / 2, box.center().y() - gridHeight / 2);
    for (std::size_t i = 0; i < apps.size(); ++i) {
        const std::size_t row = i / 3, column = i % 3;
        const QRectF r(origin.x() + double(column) * (cell + gap), origin.y() + double(row) * (cell + gap), cell, cell);
        const auto path = paint::roundedRect(r, 3);
        const auto image = editor_->icon(apps[i]->displayIdentifier);
        if (image && !image->isNull()) {
            p.save();
            p.setClipPath(path);
            p.drawImage(r, *image);
            p.restore();
        } else {
            p.fillPath(path, paint::quaternary());
        }
    }
    if (withName) paintName(p, shownText(folder.displayName), box.bottom() + stackSpacing);
}

void EntryTileView::paintWidget(QPainter& p, const tessellon::Widget& widget) {
    const QRectF frame(0, 0, size_.width(), size_.height());
    p.fillPath(paint::roundedRect(frame, 14), paint::thinMaterial());
    const auto label = editor_->widgetLabel(widget);
    const QRectF inner = frame.adjusted(6, 6, -6, -6);
    const QFont titleFont = paint::font(10, QFont::Medium);
    const QFont detailFont = paint::caption2Font();
    const double detailHeight = label.detail ? 26 : 0;
    // The height of the stack: 22-point symbol, gap, 13-point title, then a gap and 26 points of
    // detail when there is detail. With detail that is 69, and without it 39.
    const double total = 22 + stackSpacing + 13 + (label.detail ? stackSpacing + detailHeight : 0);
    // Centred when the stack fits the inner area; otherwise it starts at the top and the bottom
    // overflows.
    double y = inner.top() + std::max(0.0, (inner.height() - total) / 2);
    paint::paintSymbol(p, QRectF(inner.center().x() - 11, y, 22, 22),
                       widget.isStack() ? "square.stack" : "square.grid.2x2", paint::secondary());
    y += 22 + stackSpacing;
    p.setFont(titleFont);
    p.setPen(paint::primary());
    p.drawText(QRectF(inner.left(), y, inner.width(), 13), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
               paint::elideMiddle(label.title, titleFont, inner.width()));
    y += 13 + stackSpacing;
    if (label.detail) {
        p.setFont(detailFont);
        p.setPen(paint::secondary());
        p.drawText(QRectF(inner.left(), y, inner.width(), detailHeight),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, *label.detail);
    }
}

void EntryTileView::paintUnknown(QPainter& p) {
    const double total = 30 + stackSpacing + nameHeight;
    // A 30-point symbol, gap and name line make 46 points, centred in the tile.
    const double y = (size_.height() - total) / 2;
    paint::paintSymbol(p, QRectF(size_.width() / 2 - 15, y, 30, 30), "questionmark.square.dashed", paint::secondary());
    p.setFont(paint::caption2Font());
    p.setPen(paint::secondary());
    p.drawText(QRectF(0, y + 30 + stackSpacing, size_.width(), nameHeight), Qt::AlignCenter | Qt::TextSingleLine,
               "unknown entry");
}

void EntryTileView::paintOverlays(QPainter& p) {
    const QRectF frame(0, 0, size_.width(), size_.height());
    // The focus ring goes on first, under any search or drop marking.
    if (hasFocus()) paint::paintFocusRing(p, frame, 14);
    // Recorded so that the search signals repaint only when the ring would change.
    paintedRing_ = searchRing();
    switch (paintedRing_) {
    case Ring::strong: paintSearchHighlight(p, frame, true); break;
    case Ring::weak: paintSearchHighlight(p, frame, false); break;
    case Ring::none: break;
    }
    // The insertion bar of the other zones is the indicator beside the tile.
    if (hoverZone_ == DropTargeting::Zone::center) paint::strokeInside(p, frame, 14, paint::accent(), 2);
}

void paintSearchHighlight(QPainter& p, const QRectF& rect, bool strong) {
    QColor fill = paint::accent();
    // A strong hit gets a stronger fill (0.22 against 0.15) and a thicker stroke (3 against 2).
    fill.setAlphaF(strong ? 0.22f : 0.15f);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(paint::roundedRect(rect, 14), fill);
    p.restore();
    paint::strokeInside(p, rect, 14, paint::accent(), strong ? 3 : 2);
}

void paintInsertionIndicator(QPainter& p, const QRectF& rect) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(paint::accent());
    // Inset 2 units at the top and bottom; a 7-unit dot sits at the top, and the 3-unit bar starts
    // 8 units down. A rect too short for the bar gives it zero height.
    const QRectF inner = rect.adjusted(0, 2, 0, -2);
    const double cx = inner.center().x();
    p.drawEllipse(QRectF(cx - 3.5, inner.top(), 7, 7));
    const QRectF bar(cx - 1.5, inner.top() + 8, 3, std::max(0.0, inner.height() - 8));
    p.drawPath(paint::roundedRect(bar, 1.5));
    p.restore();
}

}  // namespace quorvane

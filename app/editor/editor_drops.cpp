// Drag and drop on the canvas: drop zones, tile drops, drops at the end of a container and
// moves out of a folder. Every taken drop is one edit.
#include "app/editor/editor_model.h"

#include "app/editor/drag_token.h"
#include "app/editor/drop_rules.h"

#include "tessellon/operations/layout_editing.h"

namespace quorvane {

namespace DropTargeting = tessellon::DropTargeting;
using tessellon::EntryLocation;
using tessellon::HomeScreenLayout;
namespace LayoutEdits = tessellon::LayoutEdits;

// The rules are evaluated against the session's current layout.
std::optional<std::function<void(HomeScreenLayout&)>> EditorModel::mergeAction(const EntryLocation& source,
                                                                               const EntryLocation& destination) const {
    return drops::mergeAction(session_->layout(), source, destination);
}

void EditorModel::moveEntry(const EntryLocation& from, const EntryLocation& to, QUndoStack* undo) {
    // One undoable edit; the entry at `from` is read before the move and passed along with it.
    edit(
        undo, [from, to](HomeScreenLayout& layout) { LayoutEdits::move(layout, from, to); },
        LayoutEdits::entry(session_->layout(), from));
}

std::optional<DropTargeting::Zone> EditorModel::dropZone(double fraction, const EntryLocation& destination) const {
    // There is no zone while nothing is being dragged, or while the tile hovers over its own slot.
    if (!drag_->source() || *drag_->source() == destination) return std::nullopt;
    // zone is told whether a merge is available on this target.
    return DropTargeting::zone(fraction, mergeAction(*drag_->source(), destination).has_value());
}

bool EditorModel::handleTileDrop(const EntryLocation& destination, double fraction, QUndoStack* undo) {
    if (!drag_->source() || *drag_->source() == destination) return false;
    const EntryLocation source = *drag_->source();
    // The drag ends before any edit, so its state is cleared whatever follows.
    drag_->end();
    auto action = mergeAction(source, destination);
    bool after = false;
    // Fraction bands: above 0.7 inserts after the tile, 0.3 to 0.7 merges when a merge exists, and
    // anything else inserts before. For example, an app dropped at 0.5 onto a folder goes into it.
    if (fraction > 0.7) {
        after = true;
    } else if (fraction >= 0.3 && action) {
        edit(undo, *action, LayoutEdits::entry(session_->layout(), source));
        return true;
    }
    moveEntry(source, drops::tileDropLocation(source, destination, after), undo);
    return true;
}

bool EditorModel::handleDrop(const QString& token, const EntryLocation& destination, QUndoStack* undo) {
    // Every drop ends the drag first, even when the token fails to decode.
    drag_->end();
    auto source = DragToken::decode(token.toStdString());
    if (!source) return false;
    // A folder item dropped on a page takes the stricter move-out path.
    if (source->isFolder() && destination.isPage()) return moveOutOfFolder(*source, destination, undo);
    moveEntry(*source, destination, undo);
    return true;
}

bool EditorModel::moveOutOfFolder(const EntryLocation& from, const EntryLocation& to, QUndoStack* undo) {
    // Refused while a write is in progress.
    if (writeFlow_->busy()) return false;
    auto entry = from.isFolder() ? LayoutEdits::entry(session_->layout(), from) : std::nullopt;
    if (!entry || !entry->isApp() ||
        !drops::isMoveOutDestination(session_->layout(), to, session_->metrics().maxPages)) {
        // Either `from` no longer holds an app inside a folder, or the destination is out of
        // range, so the drop is reported as stale.
        session_->setEditError(staleMoveOutMessage);
        return false;
    }
    const std::string moved = entry->app()->displayIdentifier;
    const HomeScreenLayout before = session_->layout();
    moveEntry(from, to, undo);
    // If the layout is unchanged the move did nothing, so the current page and the open folder are
    // left alone.
    if (session_->layout() == before) return false;

    // The moved app is found by identifier among the top-level page entries, and its page becomes
    // the current one.
    for (std::size_t page = 0; page < session_->layout().pages.size(); ++page) {
        const auto& entries = session_->layout().pages[page].entries;
        bool holds = std::any_of(entries.begin(), entries.end(), [&](const tessellon::LayoutEntry& e) {
            return e.app() && e.app()->displayIdentifier == moved;
        });
        if (holds) {
            setCurrentPage(static_cast<int>(page));
            break;
        }
    }
    // The app has left the folder, so the folder sheet is closed.
    session_->setOpenFolder(std::nullopt);
    drag_->end();
    return true;
}

bool EditorModel::handleFolderDrop(const QString& token, const EntryLocation& from, const EntryLocation& to,
                                   QUndoStack* undo) {
    // Only the drag this folder sheet started, unchanged since, in its canonical form.
    if (!drag_->layout() || *drag_->layout() != session_->layout()) return false;
    // Re-encoding must give back the exact text, so lenient forms such as "folder:0::1:0:2" are
    // refused here.
    const std::string text = token.toStdString();
    auto decoded = DragToken::decode(text);
    if (!decoded || DragToken::encode(*decoded) != text) return false;
    if (!drag_->source() || *drag_->source() != *decoded || !decoded->isFolder()) return false;
    // `from` must name the folder itself: the page slot given by the dragged item's page and
    // entry.
    if (from != EntryLocation::page(decoded->page(), decoded->entry())) return false;
    if (!session_->openFolder() || *session_->openFolder() != from) return false;
    if (!to.isPage()) return false;
    // handleDrop decodes the token again and ends the drag.
    return handleDrop(token, to, undo);
}

}  // namespace quorvane

/*
 * Decides and carries out drops on an empty page or dock area. The mode depends on whether
 * excluded rectangles were given. The simple mode takes any text drop at any point and reads the
 * source from the dragged token. The full mode needs the editor's own recorded drag and a point
 * outside every rectangle, then rechecks token, drag and layout before moving. Editor and undo
 * stack are QPointers, so once the editor is gone every drop is refused.
 */
#include "app/views/editor/background_drop_target.h"

#include "app/editor/canvas_layout.h"
#include "app/editor/drag_token.h"
#include "app/editor/editor_model.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUndoStack>

namespace quorvane {

BackgroundDropTarget::BackgroundDropTarget(EditorModel* editor, tessellon::EntryLocation destination, QUndoStack* undo,
                                           std::optional<std::vector<QRectF>> excludedRects)
    : editor_(editor), destination_(destination), undo_(undo), excludedRects_(std::move(excludedRects)) {}

bool BackgroundDropTarget::validateDrop(const QPointF& point) const {
    if (!editor_) return false;
    if (!excludedRects_) return true;
    // In full mode a drag not recorded by this editor never drops here.
    if (!editor_->drag().source()) return false;
    for (const auto& rect : *excludedRects_)
        if (containsPoint(rect, point)) return false;
    return true;
}

bool BackgroundDropTarget::acceptsDrag(const QMimeData* data, const QPointF& point) const {
    return data && data->hasText() && validateDrop(point);
}

tessellon::EntryLocation BackgroundDropTarget::destinationFor(
    const tessellon::EntryLocation& source, const std::optional<tessellon::DropTargeting::Edge>& edge) const {
    // Without an edge the entry goes to the container's end. With an edge it goes beside the
    // edge's tile, after it for the "after" zone. A page destination keeps its own page number.
    if (!edge) return destination_;
    const bool after = edge->zone == tessellon::DropTargeting::Zone::after;
    switch (destination_.kind()) {
    case tessellon::EntryLocation::Kind::dock:
        return tessellon::DropTargeting::tileDropLocation(source, tessellon::EntryLocation::dock(edge->tile), after);
    case tessellon::EntryLocation::Kind::page:
        return tessellon::DropTargeting::tileDropLocation(
            source, tessellon::EntryLocation::page(destination_.page(), edge->tile), after);
    // Folders take no edge placement and fall back to the destination.
    case tessellon::EntryLocation::Kind::folder: break;
    }
    return destination_;
}

bool BackgroundDropTarget::performDrop(const QMimeData* data, const QPointF& point,
                                       std::optional<tessellon::DropTargeting::Edge> edge) {
    if (!editor_) return false;
    if (!excludedRects_) {
        if (!data || !data->hasText()) return false;
        const auto source = DragToken::decode(data->text().toStdString());
        // A token that does not decode still goes to handleDrop with the plain destination; its
        // result is the answer.
        return editor_->handleDrop(data->text(), source ? destinationFor(*source, edge) : destination_, undo_);
    }
    if (!validateDrop(point)) return false;
    const auto source = editor_->drag().source();
    if (!source) return false;
    if (!data || !data->hasText()) return false;
    // Snapshot of the layout, so a change made while the drop is handled can be told apart from
    // the state the drag began over.
    const auto layoutAtDrop = editor_->session().layout();
    // From here the drop counts as taken; the checks below only decide whether it moves
    // anything, and they run before the drag session can end.
    const QString token = data->text();
    const auto decoded = DragToken::decode(token.toStdString());
    // A token that differs from the recorded drag still counts as taken, but nothing moves.
    if (!decoded || *decoded != *source) return true;
    if (editor_->drag().source() != source) return true;
    if (!(editor_->session().layout() == layoutAtDrop)) return true;
    editor_->handleDrop(token, destinationFor(*source, edge), undo_);
    return true;
}

void BackgroundDropTarget::handleDragEnter(QDragEnterEvent* event) {
    // Entering over an excluded area must not lose the moves that follow, so any text drag
    // enters; the moves decide where it may drop.
    if (!event->mimeData() || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    event->accept();
    // Over an excluded area the drag stays accepted but shows no move, so later move events still
    // arrive here.
    event->setDropAction(validateDrop(event->position()) ? Qt::MoveAction : Qt::IgnoreAction);
}

void BackgroundDropTarget::handleDragMove(QDragMoveEvent* event) {
    if (acceptsDrag(event->mimeData(), event->position())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void BackgroundDropTarget::handleDrop(QDropEvent* event, std::optional<tessellon::DropTargeting::Edge> edge) {
    const bool taken = performDrop(event->mimeData(), event->position(), edge);
    event->setDropAction(taken ? Qt::MoveAction : Qt::IgnoreAction);
    // When not accepted, the drag source learns that the drop was not taken.
    event->setAccepted(taken);
}

}  // namespace quorvane

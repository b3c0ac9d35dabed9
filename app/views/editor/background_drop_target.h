#pragma once

// The drop target of an empty area of a page or of the dock: a drop there moves the dragged
// entry to the end of that container. With excluded rectangles (the tiles and the dock lying
// on top) it takes only the drag recorded by this editor and only outside those areas.

#include "app/editor/editor_model.h"
#include "tessellon/operations/drop_targeting.h"
#include "tessellon/operations/entry_location.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QUndoStack>

#include <optional>
#include <vector>

class QMimeData;
class QUndoStack;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;

namespace quorvane {

class EditorModel;

class BackgroundDropTarget {
public:
    BackgroundDropTarget() = default;
    BackgroundDropTarget(EditorModel* editor, tessellon::EntryLocation destination, QUndoStack* undo,
                         std::optional<std::vector<QRectF>> excludedRects);

    const tessellon::EntryLocation& destination() const { return destination_; }
    const std::optional<std::vector<QRectF>>& excludedRects() const { return excludedRects_; }

    // Full form: a drag of this editor is recorded and the point lies outside every
    // excluded rectangle. Simple form: any point.
    bool validateDrop(const QPointF& point) const;
    // Whether a drag with these data may drop at the point (drives the pointer feedback).
    bool acceptsDrag(const QMimeData* data, const QPointF& point) const;
    // The drop itself; true when taken. With an edge (the dock's gaps), the entry goes beside
    // that tile instead of to the end.
    bool performDrop(const QMimeData* data, const QPointF& point,
                     std::optional<tessellon::DropTargeting::Edge> edge = std::nullopt);

    // Event plumbing for the widget that carries the target.
    void handleDragEnter(QDragEnterEvent* event);
    void handleDragMove(QDragMoveEvent* event);
    void handleDrop(QDropEvent* event, std::optional<tessellon::DropTargeting::Edge> edge = std::nullopt);

private:
    // Where a drop of `source` goes: beside the edge's tile, or the destination.
    tessellon::EntryLocation destinationFor(const tessellon::EntryLocation& source,
                                            const std::optional<tessellon::DropTargeting::Edge>& edge) const;

    QPointer<EditorModel> editor_;
    tessellon::EntryLocation destination_ = tessellon::EntryLocation::dock(0);
    QPointer<QUndoStack> undo_;
    std::optional<std::vector<QRectF>> excludedRects_;
};

}  // namespace quorvane

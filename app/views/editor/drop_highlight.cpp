/*
 * Tracks whether a drag carrying text hovers over its owner widget, and repaints the owner on each
 * change. A drop target calls enter, then leave or dropToken. It then reports the outcome with the
 * static settle.
 */
#include "app/views/editor/drop_highlight.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace quorvane {

void DropHighlight::enter(QDragEnterEvent* event) {
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    set(true);
    event->acceptProposedAction();
}

void DropHighlight::leave() { set(false); }

std::optional<QString> DropHighlight::dropToken(QDropEvent* event, bool ready) {
    set(false);
    if (!ready || !event->mimeData()->hasText()) {
        event->ignore();
        return std::nullopt;
    }
    return event->mimeData()->text();
}

void DropHighlight::settle(QDropEvent* event, bool taken) {
    event->setDropAction(taken ? Qt::MoveAction : Qt::IgnoreAction);
    event->setAccepted(taken);
}

void DropHighlight::set(bool on) {
    on_ = on;
    owner_->update();
}

}  // namespace quorvane

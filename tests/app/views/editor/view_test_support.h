#pragma once

// Editor view tests: a connected session over the simulated device, layouts put in place
// as plain edits, and synthesised drag and drop events (QDrag::exec returns at once
// offscreen, so drops are delivered the way the platform would deliver them).

#include "editor/editor_test_support.h"

#include "app/editor/drag_token.h"
#include "app/editor/editor_model.h"
#include "app/views/editor/editor_paint.h"
#include "app/views/editor/entry_tile_view.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace quorvane::testing {

class ViewTest : public EditorTest {
protected:
    // Replaces the edited layout without an undo step.
    void setLayout(const tessellon::HomeScreenLayout& l) {
        editor().edit(nullptr, [&](tessellon::HomeScreenLayout& target) { target = l; });
    }
    QUndoStack* undo() { return editor().undoStack(); }
    const tessellon::HomeScreenLayout& edited() { return editor().layout(); }
};

// The app builder under a name the fixture's `app` member does not hide.
inline tessellon::App an(std::string id, std::optional<std::string> name = std::nullopt) {
    return tessellon::build::app(std::move(id), std::move(name));
}

inline QString tokenFor(const tessellon::EntryLocation& location) {
    return QString::fromStdString(DragToken::encode(location));
}

struct DropResult {
    bool enterAccepted = false;
    bool moveAccepted = false;
    bool dropAccepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
    bool taken() const { return dropAccepted && action == Qt::MoveAction; }
};

inline void hover(QWidget* target, QPointF at, const QString& text) {
    QMimeData mime;
    mime.setText(text);
    QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
}

inline void leave(QWidget* target) {
    QDragLeaveEvent event;
    QApplication::sendEvent(target, &event);
}

// Enter, move and drop at one point, as a short drag would.
inline DropResult dropText(QWidget* target, QPointF at, const QString& text, bool withText = true) {
    QMimeData mime;
    if (withText) mime.setText(text);
    DropResult r;
    QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    r.enterAccepted = enter.isAccepted();
    QDragMoveEvent move(at.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    r.moveAccepted = move.isAccepted();
    QDropEvent drop(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    r.dropAccepted = drop.isAccepted();
    r.action = drop.dropAction();
    return r;
}

inline QString plainTip(const QWidget* w) { return editorpaint::plainToolTip(w); }

template <class Tiles>
EntryTileView* tileAt(const Tiles& tiles, const tessellon::EntryLocation& location) {
    for (auto* t : tiles)
        if (t->location() == location) return t;
    return nullptr;
}

}  // namespace quorvane::testing

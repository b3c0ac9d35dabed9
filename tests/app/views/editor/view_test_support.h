#pragma once

// Editor view tests: a connected session over the simulated device, layouts put in place
// as plain edits, and synthesised drag and drop events (QDrag::exec returns at once
// offscreen, so drops are delivered the way the platform would deliver them).

#include "editor/device/editor_test_support.h"

#include "app/editor/drag_token.h"
#include "app/editor/editor_model.h"
#include "app/views/editor/editor_paint.h"
#include "app/views/editor/editor_view.h"
#include "app/views/editor/entry_tile_view.h"
#include "app/views/editor/page_grid_view.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUndoStack>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace quorvane::testing {

// An iPad that answers the screen measurements, so the canvas draws in device mode.
inline simdevice::DeviceScenario measuredIPad() {
    auto d = deviceScenario();
    d.productType = "iPad14,2";
    d.metrics = simdevice::defaultMetrics();
    d.metrics["homeScreenWidth"] = tessellon::PlistValue::integer(744);
    d.metrics["homeScreenHeight"] = tessellon::PlistValue::integer(1133);
    d.metrics["homeScreenIconWidth"] = tessellon::PlistValue::integer(68);
    d.metrics["homeScreenIconHeight"] = tessellon::PlistValue::integer(68);
    d.metrics["homeScreenIconColumns"] = tessellon::PlistValue::integer(5);
    d.metrics["homeScreenIconRows"] = tessellon::PlistValue::integer(6);
    return d;
}

class ViewTest : public EditorTest {
protected:
    // Shows the widget as a window of the given size and waits until it is on screen.
    template <class Widget>
    static std::unique_ptr<Widget> shown(std::unique_ptr<Widget> widget, QSize size) {
        widget->resize(size);
        widget->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        return widget;
    }
    // A shown, laid-out page grid of the session.
    std::unique_ptr<PageGridView> showGrid(QSize size = QSize(800, 600)) {
        auto grid = shown(std::make_unique<PageGridView>(&editor(), undo()), size);
        grid->relayout();
        return grid;
    }
    // Replaces the edited layout without an undo step.
    void setLayout(const tessellon::HomeScreenLayout& l) {
        editor().edit(nullptr, [&](tessellon::HomeScreenLayout& target) { target = l; });
    }
    QUndoStack* undo() { return editor().session().undoStack(); }
    const tessellon::HomeScreenLayout& edited() { return editor().session().layout(); }
};

// The editor's whole view, shown and active, for tests that drive it by keys.
class KeyboardViewTest : public ViewTest {
protected:
    std::unique_ptr<EditorView> showEditor() {
        auto view = shown(std::make_unique<EditorView>(
                              &editor(), app.get(), [](const std::filesystem::path&) {}, EditorSheetFactories{}),
                          QSize(1100, 792));
        EXPECT_TRUE(activateAndWait(view.get()));
        return view;
    }
    static EntryTileView* focusedTile() { return qobject_cast<EntryTileView*>(QApplication::focusWidget()); }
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

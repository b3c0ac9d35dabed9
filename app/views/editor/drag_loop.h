#pragma once

// A drag started by a tile runs QDrag::exec in a nested event loop, and the drop is
// delivered inside it. A drop that closes or rebuilds the view owning the dragged tile must
// not delete that tile, its window or its parents before exec returns: Qt still uses them.
// Views retire widgets and defer closes through here; while no drag runs, both act at once.

#include <QPointer>
#include <Qt>

#include <functional>

class QDrag;
class QObject;
class QWidget;

namespace quorvane::dragloop {

// Whether a drag started by a tile is inside QDrag::exec.
bool running();

// Runs the drag; what waited for it runs from the event loop once exec has returned.
Qt::DropAction exec(QDrag& drag, Qt::DropActions actions);

// Runs `act` now, or once the running drag has returned (skipped if `context` is gone by then).
void afterDrag(QObject* context, std::function<void()> act);

// Hides `widget` and deletes it later: after the running drag, if one runs.
void retire(QWidget* widget);

}  // namespace quorvane::dragloop

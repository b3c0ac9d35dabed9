#include "app/views/editor/drag_loop.h"

#include <QCoreApplication>
#include <QDrag>
#include <QTimer>
#include <QWidget>

#include <utility>
#include <vector>

namespace quorvane::dragloop {

namespace {

struct Waiting {
    QPointer<QObject> context;
    std::function<void()> act;
};

int depth = 0;
std::vector<Waiting>& waiting() {
    static std::vector<Waiting> list;
    return list;
}

}  // namespace

bool running() { return depth > 0; }

Qt::DropAction exec(QDrag& drag, Qt::DropActions actions) {
    ++depth;
    const Qt::DropAction result = drag.exec(actions);
    --depth;
    if (depth == 0 && !waiting().empty()) {
        // Queued, not run here: the caller is still inside the dragged tile's own event
        // handler, and what waited may delete that tile.
        QTimer::singleShot(0, QCoreApplication::instance(), [list = std::exchange(waiting(), {})] {
            for (const auto& w : list)
                if (w.context) w.act();
        });
    }
    return result;
}

void afterDrag(QObject* context, std::function<void()> act) {
    if (!running()) {
        act();
        return;
    }
    waiting().push_back({context, std::move(act)});
}

void retire(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    afterDrag(widget, [widget] { widget->deleteLater(); });
}

}  // namespace quorvane::dragloop

/*
 * Defers work until a window's first real expose. A one-shot filter on the native window waits for
 * an Expose event that finds the window exposed. It then queues the callback on the application
 * object and removes and deletes itself. The watcher is parented to the QWindow, so it is
 * destroyed with the window if that goes first.
 */
#include "app/views/ui/first_paint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace quorvane::ui {

namespace {

class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWindow* window, std::function<void()> then) : QObject(window), then_(std::move(then)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Expose || !static_cast<QWindow*>(watched)->isExposed()) return false;
        // The window paints while this expose is handled, after the filters.
        watched->removeEventFilter(this);
        // Queued, so `then` runs on a later turn of the event loop, after this expose has been
        // painted.
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(then_), Qt::QueuedConnection);
        deleteLater();
        // The expose is never consumed.
        return false;
    }

private:
    std::function<void()> then_;
};

}  // namespace

void afterFirstPaint(QWidget& window, std::function<void()> then) {
    QWindow* handle = window.windowHandle();
    // Without a native window there is nothing to wait for.
    if (!handle) {
        then();
        return;
    }
    handle->installEventFilter(new FirstPaintWatch(handle, std::move(then)));
}

}  // namespace quorvane::ui

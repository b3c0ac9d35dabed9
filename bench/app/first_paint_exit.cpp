// Preloaded into a Qt program (LD_PRELOAD) by scripts/measure-instructions: once a top-level
// window has handled its first expose, waits until the program is idle (no thread of it has
// run for 2 s) and ends the process with _exit, so that callgrind counts a program's start-up
// as a user meets it: up to its first window on screen and all the work that follows until it
// rests, and no tear-down. The same library ends the desktop program and the hello-world, so
// their figures are comparable, and the program measured is the one users run, unchanged.
//
// Qt paints the whole window into its backing store and flushes it to the display while that
// event is handled. Prints "first paint: TITLE" on standard error then, and "idle" before the
// end, so that a run that ended some other way is never taken for a measurement.
#include "idle_watch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <unistd.h>

#include <cstdio>

namespace {

class FirstPaintExit : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (forwarding_ || painted_ || event->type() != QEvent::Expose) return false;
        auto* window = qobject_cast<QWindow*>(watched);
        if (!window || window->parent() || window->type() != Qt::Window) return false;
        // Ending before the window's own handling (and every other filter's) returns would leave
        // the paint out.
        forwarding_ = true;
        QCoreApplication::sendEvent(watched, event);
        forwarding_ = false;
        if (!window->isExposed()) return true;
        painted_ = true;
        std::fprintf(stderr, "first paint: %s\n", window->title().toUtf8().constData());
        quorvane::bench::whenIdle(std::chrono::seconds(2), [] {
            std::fprintf(stderr, "idle\n");
            std::fflush(stdout);
            std::fflush(stderr);
            _exit(0);
        });
        return true;
    }

private:
    bool forwarding_ = false;
    bool painted_ = false;
};

// Runs from the application object's constructor, before the program's own code sees it.
void installFirstPaintExit() {
    auto* app = QCoreApplication::instance();
    app->installEventFilter(new FirstPaintExit(app));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installFirstPaintExit)

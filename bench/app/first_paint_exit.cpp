// Preloaded into a Qt program (LD_PRELOAD) by scripts/measure-instructions: ends the process
// with _exit once a top-level window has handled its first expose, so that callgrind counts a
// program's start-up up to its first window on screen, and nothing after it. The same library
// ends the desktop program and the hello-world, so their figures are comparable, and the
// program measured is the one users run, unchanged.
//
// Qt paints the whole window into its backing store and flushes it to the display while that
// event is handled. Prints "first paint: TITLE" on standard error so that a run that ended some
// other way is never taken for a measurement.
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
        if (forwarding_ || event->type() != QEvent::Expose) return false;
        auto* window = qobject_cast<QWindow*>(watched);
        if (!window || window->parent() || window->type() != Qt::Window) return false;
        // Ending before the window's own handling (and every other filter's) returns would leave
        // the paint out.
        forwarding_ = true;
        QCoreApplication::sendEvent(watched, event);
        forwarding_ = false;
        if (!window->isExposed()) return true;
        std::fprintf(stderr, "first paint: %s\n", window->title().toUtf8().constData());
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(0);
    }

private:
    bool forwarding_ = false;
};

// Runs from the application object's constructor, before the program's own code sees it.
void installFirstPaintExit() {
    auto* app = QCoreApplication::instance();
    app->installEventFilter(new FirstPaintExit(app));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installFirstPaintExit)

// Preloaded into a Qt program (LD_PRELOAD) by scripts/measure-instructions, so that callgrind
// counts a program's start-up as a user meets it: up to its first window on screen and all the
// work that follows until it rests. Says "pid: N" on standard error at the start and
// "first paint: TITLE" once a top-level window has handled its first expose (Qt paints the whole
// window into its backing store and flushes it to the display while that event is handled); the
// script then waits from outside until no thread of the process has run for 2 s and sends
// SIGUSR1, on which this library says "idle" and ends the process with _exit (no tear-down is
// counted). Nothing in the process watches for idleness, so nothing but the program is counted.
// The same library ends the desktop program and the hello-world, so their figures are
// comparable, and the program measured is the one users run, unchanged.
#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace {

void endIdle(int) {
    static const char said[] = "idle\n";
    (void)!write(STDERR_FILENO, said, sizeof said - 1);
    _exit(0);
}

class FirstPaintExit : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (forwarding_ || painted_ || event->type() != QEvent::Expose) return false;
        auto* window = qobject_cast<QWindow*>(watched);
        if (!window || window->parent() || window->type() != Qt::Window) return false;
        // Saying so before the window's own handling (and every other filter's) returns would
        // leave the paint out.
        forwarding_ = true;
        QCoreApplication::sendEvent(watched, event);
        forwarding_ = false;
        if (!window->isExposed()) return true;
        painted_ = true;
        std::fprintf(stderr, "first paint: %s\n", window->title().toUtf8().constData());
        std::fflush(stderr);
        return true;
    }

private:
    bool forwarding_ = false;
    bool painted_ = false;
};

// Runs from the application object's constructor, before the program's own code sees it.
void installFirstPaintExit() {
    std::signal(SIGUSR1, endIdle);
    std::fprintf(stderr, "pid: %ld\n", static_cast<long>(getpid()));
    std::fflush(stderr);
    auto* app = QCoreApplication::instance();
    app->installEventFilter(new FirstPaintExit(app));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installFirstPaintExit)

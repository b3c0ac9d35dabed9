// One run of the desktop app for scripts/measure-instructions, ended by _exit at the moment
// measured so that no tear-down is counted:
//
//   app_probe hello                 a Qt hello-world window (QApplication, QMainWindow, QLabel)
//   app_probe first-window          the program's start-up to its first window
//
// Both end at the same moment: the shown main window has handled its first expose. Qt paints
// the whole window into its backing store and flushes it there while handling that event, so
// this is when the first window is on screen, and nothing the event loop does after it counts.
//   app_probe settle UDID SECONDS   ... then Connect, until the editor is shown, then SECONDS
//                                   more of the event loop (icons loading)
//
// The device is the one at the default usbmuxd socket. Prints the process CPU time and resident
// memory of those SECONDS. (Connect itself is measured on the program users run, through
// bench/app/measured_actions.)
#include "app_scene.h"
#include "process_usage.h"

#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <QWindow>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

using quorvane::bench::cpuSeconds;
using quorvane::bench::residentKilobytes;

namespace {

// Lets the shown window be exposed and painted.
void settleWindow() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

[[noreturn]] void finish(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

// Ends the process once `window` has handled its first expose, that is, has been painted.
class FirstPaintExit : public QObject {
public:
    explicit FirstPaintExit(QWidget& window) : window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (forwarding_ || event->type() != QEvent::Expose || watched != window_.windowHandle()) return false;
        // The window's own handling (and every other filter's) paints and flushes it; ending
        // before it returns would leave the paint out.
        forwarding_ = true;
        QCoreApplication::sendEvent(watched, event);
        forwarding_ = false;
        if (window_.windowHandle()->isExposed()) finish(0);
        return true;
    }

private:
    QWidget& window_;
    bool forwarding_ = false;
};

// Shows `window` and runs the event loop until it has been painted.
[[noreturn]] void showAndFinishAtFirstPaint(QWidget& window) {
    FirstPaintExit exit(window);
    qApp->installEventFilter(&exit);
    window.show();
    // No expose at all would be a broken platform: fail rather than wait forever.
    QTimer::singleShot(120'000, [] {
        std::fprintf(stderr, "the window was never exposed\n");
        finish(1);
    });
    QApplication::exec();
    finish(1);
}

int usage() {
    std::fprintf(stderr, "usage: app_probe hello | first-window | settle UDID SECONDS\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    if (mode == "settle" && argc != 4) return usage();
    QApplication app(argc, argv);
    if (mode == "hello") {
        QMainWindow window;
        window.setCentralWidget(new QLabel(QStringLiteral("Hello, world")));
        showAndFinishAtFirstPaint(window);
    }
    if (mode != "first-window" && mode != "settle") return usage();

    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));
    quorvane::SystemClock clock;
    quorvane::AppModel model(clock);
    QSettings settings;
    quorvane::bench::ProgramWindow program(model, clock, settings);
    if (mode == "first-window") showAndFinishAtFirstPaint(program.window());
    program.window().show();
    settleWindow();

    model.connect(argv[2], false);
    while (!program.shownEditor()) {
        if (model.connectError()) {
            std::fprintf(stderr, "connect failed: %s\n", model.connectError()->toUtf8().constData());
            finish(1);
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    QCoreApplication::processEvents();

    const double before = cpuSeconds();
    QTimer::singleShot(static_cast<int>(std::atof(argv[3]) * 1000), &app, &QCoreApplication::quit);
    QApplication::exec();
    std::printf("cpu-after-connect-s %.3f\n", cpuSeconds() - before);
    std::printf("rss-kb %ld\n", residentKilobytes());
    finish(0);
}

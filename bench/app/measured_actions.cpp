// Preloaded into the program users run (LD_PRELOAD) by scripts/measure-instructions, which
// drives it on an X server with xdotool: one drop of a tile, or one search keystroke, counted
// by callgrind on every thread from the moment the program is handed the drop or the key until
// the program is idle (no thread of it has run for 2 s). Or Connect itself, every thread
// counted, from the click until the window's first frame with the editor in it has been
// painted. Or the 30 s after Connect, without valgrind. The program itself is not changed.
//
// QUORVANE_MEASURE is "drop", "search", "connect" or "settle"; QUORVANE_MEASURE_STATUS names a
// file this library appends its progress to, one line each, for the script to wait on:
//   pid N                       the process, whose threads the script watches from outside
//   connect                     the device's Connect button was clicked
//   ready X1 Y1 X2 Y2           drop: drag the tile at (X1, Y1) and drop it at (X2, Y2)
//                               (the left edge of another app's tile on the same page: a move)
//   ready X Y                   search: the search field, to click, then type two letters
//   dragging / over-target      the drag has reached the program / the target tile
//   typed                       search: the first key reached the field
//   handled                     drop, search: the action was handled
//   measured                    drop, search: the script said the program was idle after the
//                               action (SIGUSR1); the process ends
//   frames N                    connect: the device picker's frames painted while the device
//                               answered (its busy bar), counted apart (before "measured")
//   measured MS                 connect: the editor's first frame was painted MS milliseconds
//                               after the click (meaningful without valgrind); the process ends
//   settled CPU-S RSS-KB        settle: the process CPU seconds of the 30 s after the first
//                               frame with the editor in it was painted, and its resident
//                               memory then; the process ends
// The script waits, from outside, until the program is idle before each action (after "ready"
// and "typed") and after it, so that an action starts from a quiet program and nothing in the
// process watches for idleness. Callgrind's counts are zeroed at the action and dumped once
// the program has handled it ("handled") and once it is idle ("idle"). The picker's frames
// while connecting are not counted (the busy bar moves with the time the device takes, not
// with the work): their number is printed instead. The caret does not blink while measuring,
// so that the search field's caret is not taken for work. The second key typed is measured:
// the query then grows, as while typing a name.
#include "process_usage.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleHints>
#include <QTimer>
#include <QWidget>

#include <valgrind/callgrind.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using quorvane::bench::cpuSeconds;
using quorvane::bench::residentKilobytes;

namespace {

enum class Action { drop, search, connect, settle };

// The status file's descriptor, for the signal handler.
int statusFd = -1;

// SIGUSR1 from the script once the program has been idle for 2 s after the action.
void endIdle(int) {
    CALLGRIND_DUMP_STATS_AT("idle");
    static const char said[] = "measured\n";
    (void)!write(statusFd, said, sizeof said - 1);
    _exit(0);
}

QWidget* shownWidget(const char* className, const QString& objectName = {}) {
    for (QWidget* w : QApplication::allWidgets())
        if (w->isVisible() && w->inherits(className) && (objectName.isEmpty() || w->objectName() == objectName))
            return w;
    return nullptr;
}

// The app tiles of the page shown, in reading order (folders say "apps; click to open").
std::vector<QWidget*> shownAppTiles() {
    std::vector<QWidget*> tiles;
    QWidget* grid = shownWidget("quorvane::PageGridView");
    if (!grid) return tiles;
    for (QWidget* w : QApplication::allWidgets()) {
        if (!w->isVisible() || !w->inherits("quorvane::EntryTileView") || !grid->isAncestorOf(w)) continue;
        if (w->property("plainToolTip").toString().contains(QLatin1String("apps; click to open"))) continue;
        tiles.push_back(w);
    }
    std::sort(tiles.begin(), tiles.end(), [](QWidget* a, QWidget* b) {
        const QPoint p = a->mapToGlobal(QPoint()), q = b->mapToGlobal(QPoint());
        return p.y() != q.y() ? p.y() < q.y() : p.x() < q.x();
    });
    return tiles;
}

class MeasuredActions : public QObject {
public:
    MeasuredActions(Action action, FILE* status) : action_(action), status_(status) {
        QCoreApplication::instance()->installEventFilter(this);
        QGuiApplication::styleHints()->setCursorFlashTime(0);
        poll_ = new QTimer(this);
        connect(poll_, &QTimer::timeout, this, &MeasuredActions::advance);
        poll_->start(200);
    }

    // The action's own handling: one frame of the call graph callgrind's profile shows.
    [[gnu::noinline]] void measured(QObject* receiver, QEvent* event) {
        forwarding_ = true;
        QCoreApplication::sendEvent(receiver, event);
        forwarding_ = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (forwarding_) return false;
        switch (event->type()) {
        case QEvent::DragEnter:
            if (!dragging_) say("dragging");
            dragging_ = true;
            return false;
        case QEvent::DragMove:
            if (watched == target_ && !overTarget_) {
                overTarget_ = true;
                say("over-target");
            }
            return false;
        case QEvent::Drop:
            if (action_ != Action::drop || !target_) return false;
            begin();
            measured(watched, event);
            handled();
            return true;
        case QEvent::KeyPress:
            if (action_ != Action::search || !qobject_cast<QLineEdit*>(watched)) return false;
            if (++keys_ == 1) say("typed");
            if (keys_ != 2) return false;
            begin();
            measured(watched, event);
            handled();
            return true;
        case QEvent::UpdateRequest:
            // The window's repaint, whether it reaches the widget itself or its native window first.
            if (!counting_) return false;
            if (!watched->isWindowType() && !(watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()))
                return false;
            if (action_ == Action::settle) {
                // The 30 s start with the first frame that shows the editor: what follows it
                // (icons, the draft's pages) is what they are for.
                if (!shownWidget("quorvane::EditorView", QStringLiteral("editor"))) return false;
                counting_ = false;
                measured(watched, event);
                settle();
                return true;
            }
            if (action_ != Action::connect) return false;
            if (!shownWidget("quorvane::EditorView", QStringLiteral("editor"))) {
                // The picker's frames while the device answers, counted apart.
                CALLGRIND_TOGGLE_COLLECT;
                measured(watched, event);
                CALLGRIND_TOGGLE_COLLECT;
                ++frames_;
                return true;
            }
            measured(watched, event);
            CALLGRIND_DUMP_STATS_AT("connected");
            say(QStringLiteral("frames %1").arg(frames_));
            say(QStringLiteral("measured %1").arg(clock_.elapsed()));
            _exit(0);
        default: return false;
        }
    }

private:
    void begin() {
        poll_->stop();
        CALLGRIND_DUMP_STATS_AT("start");
        counting_ = true;
        clock_.start();
    }

    void handled() {
        CALLGRIND_DUMP_STATS_AT("handled");
        say("handled");
        std::signal(SIGUSR1, endIdle);
    }

    // The 30 s after the editor is shown.
    void settle() {
        poll_->stop();
        const double cpu = cpuSeconds();
        QTimer::singleShot(30000, this, [this, cpu] {
            say(QStringLiteral("settled %1 %2").arg(cpuSeconds() - cpu, 0, 'f', 3).arg(residentKilobytes()));
            _exit(0);
        });
    }

    void say(const QString& line) {
        std::fprintf(status_, "%s\n", line.toUtf8().constData());
        std::fflush(status_);
    }

    void advance() {
        if (!connected_) {
            auto* button = qobject_cast<QPushButton*>(shownWidget("QPushButton", QStringLiteral("connect")));
            if (!button || !button->isEnabled()) return;
            connected_ = true;
            say("connect");
            if (action_ == Action::connect) {
                CALLGRIND_DUMP_STATS_AT("click");
                clock_.start();
            }
            counting_ = action_ == Action::connect || action_ == Action::settle;
            button->click();
            return;
        }
        if (action_ == Action::connect || action_ == Action::settle) return;
        if (ready_ || !shownWidget("quorvane::EditorView", QStringLiteral("editor"))) return;
        // The script acts once the program is quiet; this timer would keep it from resting.
        ready_ = true;
        poll_->stop();
        if (action_ == Action::search) {
            QWidget* field = nullptr;
            if (QWidget* bar = shownWidget("quorvane::SearchBar")) field = bar->findChild<QLineEdit*>();
            if (!field) fail("no search field shown");
            const QPoint at = field->mapToGlobal(field->rect().center());
            say(QStringLiteral("ready %1 %2").arg(at.x()).arg(at.y()));
            return;
        }
        const auto tiles = shownAppTiles();
        if (tiles.size() < 4) fail("fewer than four app tiles shown");
        target_ = tiles[3];
        const QPoint from = tiles[0]->mapToGlobal(tiles[0]->rect().center());
        const QPoint to = target_->mapToGlobal(QPoint(target_->width() / 10, target_->height() / 2));
        say(QStringLiteral("ready %1 %2 %3 %4").arg(from.x()).arg(from.y()).arg(to.x()).arg(to.y()));
    }

    [[noreturn]] void fail(const char* why) {
        say(QStringLiteral("failed %1").arg(QLatin1String(why)));
        _exit(3);
    }

    Action action_;
    FILE* status_;
    QTimer* poll_ = nullptr;
    int frames_ = 0;
    QWidget* target_ = nullptr;
    QElapsedTimer clock_;
    bool forwarding_ = false;
    bool connected_ = false;
    bool ready_ = false;
    bool dragging_ = false;
    bool overTarget_ = false;
    bool counting_ = false;
    int keys_ = 0;
};

void installMeasuredActions() {
    const QByteArray action = qgetenv("QUORVANE_MEASURE");
    const QByteArray statusPath = qgetenv("QUORVANE_MEASURE_STATUS");
    if ((action != "drop" && action != "search" && action != "connect" && action != "settle") || statusPath.isEmpty()) {
        std::fprintf(stderr, "measured_actions: QUORVANE_MEASURE must be drop, search, connect or settle, with "
                             "QUORVANE_MEASURE_STATUS\n");
        _exit(2);
    }
    FILE* status = std::fopen(statusPath.constData(), "a");
    if (!status) _exit(2);
    statusFd = fileno(status);
    std::fprintf(status, "pid %ld\n", static_cast<long>(getpid()));
    std::fflush(status);
    const Action measured = action == "drop"     ? Action::drop
                            : action == "search" ? Action::search
                            : action == "settle" ? Action::settle
                                                 : Action::connect;
    new MeasuredActions(measured, status);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installMeasuredActions)

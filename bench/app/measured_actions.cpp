// Preloaded into the program users run (LD_PRELOAD) by scripts/measure-instructions, which
// drives it on an X server with xdotool: one drop of a tile, or one search keystroke, counted
// by callgrind on the GUI thread from the moment the program is handed the drop or the key
// until the next frame of its window has been painted. Or Connect itself, every thread counted,
// from the click until the window's first frame with the editor in it has been painted. The
// program itself is not changed.
//
// QUORVANE_MEASURE is "drop", "search" or "connect"; QUORVANE_MEASURE_STATUS names a file this
// library appends its progress to, one line each, for the script to wait on:
//   connect                     the device's Connect button was clicked
//   ready X1 Y1 X2 Y2           drop: drag the tile at (X1, Y1) and drop it at (X2, Y2)
//                               (the left edge of another app's tile on the same page: a move)
//   ready X Y                   search: the search field, to click, then type two letters
//   dragging / over-target      the drag has reached the program / the target tile
//   typed                       search: the first key reached the field
//   measured MS                 the frame after the action was painted, MS milliseconds after
//                               the action (meaningful without valgrind); the process ends
// With valgrind's --collect-atstart=no, the instructions collected are the action's alone:
// callgrind's profile is dumped once the program has handled the action ("handled"), and again
// at the end, after the frame. The second key typed is measured: the query then grows, as
// while typing a name.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <valgrind/callgrind.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

enum class Action { drop, search, connect };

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
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, &MeasuredActions::advance);
        poll->start(200);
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
            CALLGRIND_DUMP_STATS_AT("handled");
            return true;
        case QEvent::KeyPress:
            if (action_ != Action::search || !qobject_cast<QLineEdit*>(watched)) return false;
            if (++keys_ == 1) say("typed");
            if (keys_ != 2) return false;
            begin();
            measured(watched, event);
            CALLGRIND_DUMP_STATS_AT("handled");
            return true;
        case QEvent::UpdateRequest:
            // The window's repaint, whether it reaches the widget itself or its native window first.
            if (!counting_) return false;
            if (!watched->isWindowType() && !(watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()))
                return false;
            if (action_ == Action::connect) {
                // Frames painted while connecting (the picker's progress) are part of Connect.
                if (!shownWidget("quorvane::EditorView", QStringLiteral("editor"))) return false;
                measured(watched, event);
                CALLGRIND_DUMP_STATS_AT("connected");
                say(QStringLiteral("measured %1").arg(clock_.elapsed()));
                _exit(0);
            }
            measured(watched, event);
            CALLGRIND_TOGGLE_COLLECT;
            say(QStringLiteral("measured %1").arg(clock_.elapsed()));
            _exit(0);
        default: return false;
        }
    }

private:
    void begin() {
        CALLGRIND_TOGGLE_COLLECT;
        counting_ = true;
        clock_.start();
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
                CALLGRIND_ZERO_STATS;
                counting_ = true;
                clock_.start();
            }
            button->click();
            return;
        }
        if (action_ == Action::connect) return;
        if (ready_ || !shownWidget("quorvane::EditorView", QStringLiteral("editor"))) return;
        // Let the editor's first frames and the first icon requests pass.
        if (++settled_ < 10) return;
        ready_ = true;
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
    QWidget* target_ = nullptr;
    QElapsedTimer clock_;
    bool forwarding_ = false;
    bool connected_ = false;
    bool ready_ = false;
    bool dragging_ = false;
    bool overTarget_ = false;
    bool counting_ = false;
    int settled_ = 0;
    int keys_ = 0;
};

void installMeasuredActions() {
    const QByteArray action = qgetenv("QUORVANE_MEASURE");
    const QByteArray statusPath = qgetenv("QUORVANE_MEASURE_STATUS");
    if ((action != "drop" && action != "search" && action != "connect") || statusPath.isEmpty()) {
        std::fprintf(stderr, "measured_actions: QUORVANE_MEASURE must be drop, search or connect, with "
                             "QUORVANE_MEASURE_STATUS\n");
        _exit(2);
    }
    FILE* status = std::fopen(statusPath.constData(), "a");
    if (!status) _exit(2);
    const Action measured = action == "drop" ? Action::drop : action == "search" ? Action::search : Action::connect;
    new MeasuredActions(measured, status);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installMeasuredActions)

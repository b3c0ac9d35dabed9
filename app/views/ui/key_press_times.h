#pragma once

// When a key was pressed. With a screen reader listening, Qt's accessibility bridge holds each
// key the window system sends until the reader answers (100 ms at most, then all at once), and
// hands on a copy that has lost its time. A key so held can reach a sheet after the sheet has
// changed under it, and what acts at one key judges it by when it was pressed, not by when it
// arrived.

#include <QApplication>

#include <chrono>
#include <functional>

class QKeyEvent;

namespace quorvane::ui {

using KeyClock = std::chrono::steady_clock;

// The application, seeing each key before any event filter does: the bridge is one, installed
// whenever a screen reader starts listening, in front of those installed before.
class KeyTimedApplication : public QApplication {
public:
    KeyTimedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// When `event`, on its way to a widget now, was pressed: when it came from the window system,
// earlier when it was held; now for a key not seen coming (another application object, a key
// made by the program).
KeyClock::time_point pressedAt(const QKeyEvent* event);

// The keys that press a button (Return, Enter, Space), pressed and released, on their way to
// `within` or what it holds are dropped while `tooEarly(the widget they reach, when they were
// pressed)` says so; for as long as `within` lives.
void dropKeysPressed(QWidget* within, std::function<bool(QWidget*, KeyClock::time_point)> tooEarly);

}  // namespace quorvane::ui

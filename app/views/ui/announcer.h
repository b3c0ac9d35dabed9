#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace quorvane {
class Clock;
}

namespace quorvane::ui {

// Says `text`, which `shownBy` shows, to a screen reader without moving the focus: a status
// that changed (connecting, a phase of a write, an error) is read out once it has held. A
// screen reader reads the name when it gets to the event, so a text is said only after it has
// stayed on screen for a moment (a state shorter than that is not said), one text at a time,
// each a moment after the last, and never the same text twice in a row while it stays on
// screen. The main window (a sheet's owner, never the sheet) shows one small object of role
// notification, a new one named by each text, the last one leaving the tree; AT-SPI reports it
// becoming showing, which Orca reads aloud. It stays in the tree only while its text is on screen: it
// leaves when `shownBy` is hidden or deleted, and what waits to be said about it is dropped
// then. Isolation marks are left out of what is said. Nothing happens while no assistive
// technology listens. `said` runs once the text is said (or found said already), not when it
// is dropped.
void announce(QWidget* shownBy, const QString& text, std::function<void()> said = {});

// `shownBy` now shows `text`, a change not worth saying (a count going on): the notification
// about it, if any, reads the new text when asked but says nothing; a text about it still waiting
// to be said becomes this one without waiting again.
void keepAnnounced(QWidget* shownBy, const QString& text);

// The task `shownBy` showed is over and its outcome is shown elsewhere (a write's verdict):
// nothing waiting about it is said, and its notification leaves the tree.
void endAnnouncements(QWidget* shownBy);

// The notification object in `window`'s tree (the main window's, which says for its sheets
// too); null when none is.
QWidget* shownAlert(QWidget* window);

// Whether something waits to be said.
bool announcementsWaiting();

// What is said goes to `hear` too, as a screen reader would get it, and is said with none
// listening: tests in process, where no screen reader is, hear the app through it. Empty: back
// to saying only to a screen reader.
using AnnouncementHearer = std::function<void(QWidget* shownBy, const QString& text)>;
void setAnnouncementHearer(AnnouncementHearer hear);

// How long a text holds before it is said, on which clock (null: the system's). Tests
// shorten it; what waits is dropped.
inline constexpr double announcementHoldSeconds = 0.4;
void setAnnouncementTiming(Clock* clock, double holdSeconds);

}  // namespace quorvane::ui

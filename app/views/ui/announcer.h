#pragma once

#include <QString>

class QWidget;

namespace quorvane::ui {

// Says `text`, which `shownBy` shows, to a screen reader without moving the focus: a status
// that changed (connecting, a phase of a write, an error) is read out as it appears. Each
// window has one small alert object that takes the text as its name and is shown again,
// which AT-SPI reports as an alert appearing; the same text again is said again. The alert
// stays in the window's tree only while its text is on screen: it leaves when `shownBy` is
// hidden or deleted. Isolation marks are left out of what is said. Nothing happens while no
// assistive technology listens.
void announce(QWidget* shownBy, const QString& text);

// `shownBy` now shows `text`, a change not worth saying (a count going on): the alert about
// it, if any, reads the new text when asked but says nothing.
void keepAnnounced(QWidget* shownBy, const QString& text);

// The window's alert object while it is in the tree; null when none is.
QWidget* shownAlert(QWidget* window);

}  // namespace quorvane::ui

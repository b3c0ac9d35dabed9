#pragma once

#include <QString>

class QWidget;

namespace quorvane::ui {

// Says `text` to a screen reader without moving the focus: a status that changed (connecting,
// an attempt, an error) is read out as it appears. Each window has one small alert object
// that takes the text as its name and is shown again, which AT-SPI reports as an alert
// appearing; the same text again is said again. Isolation marks are left out of what is
// said. Nothing happens while no assistive technology listens.
void announce(QWidget* from, const QString& text);

}  // namespace quorvane::ui

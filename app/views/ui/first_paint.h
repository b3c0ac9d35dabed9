#pragma once

#include <functional>

class QWidget;

namespace quorvane::ui {

// Runs `then` in a turn of the event loop after `window`, already shown, has been exposed and
// painted for the first time: for work the first window does not need, which would otherwise
// hold it back. Runs it at once when the window has no native window.
void afterFirstPaint(QWidget& window, std::function<void()> then);

}  // namespace quorvane::ui

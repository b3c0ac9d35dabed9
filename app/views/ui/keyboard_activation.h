#pragma once

// Return and Enter press the focused button. Qt leaves them to a push button only while it
// is (auto-)default and never to a tool button; unanswered, the key went on to the dialog,
// which pressed its default button instead of the one the person was on.

namespace quorvane::ui {

// Installs the application-wide handler once; later calls do nothing.
void returnPressesFocusedButton();

}  // namespace quorvane::ui

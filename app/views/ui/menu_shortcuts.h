#pragma once

#include <QKeySequence>
#include <QString>

namespace quorvane::ui {

// A menu command's shortcut told to a screen reader: Qt 6.4 hands it out only as the
// accessible accelerator text, which Orca does not read; Orca reads the key binding in the
// form GTK gives it ("<mnemonic>;<path>;<accelerator>"). Items of a menu that have a shortcut
// are given that binding; all else of them is as Qt has it. Installed once.
void tellMenuShortcuts();

// `keys` as GTK writes an accelerator ("<Control><Shift>z"); empty for none.
QString gtkAccelerator(const QKeySequence& keys);

}  // namespace quorvane::ui

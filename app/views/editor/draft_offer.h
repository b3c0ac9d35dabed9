#pragma once

#include <QMessageBox>

class QWidget;

namespace quorvane {

class EditorModel;

// The editor's draft offered back: "Restore 3 unapplied changes from 2:03 PM?" with Restore
// (the default) and Discard, window-modal over `parent`, the answer going to the editor. Closed
// without an answer (the program ending), it leaves the draft where it is.
QMessageBox* offerDraft(QWidget* parent, EditorModel& editor);

}  // namespace quorvane

#pragma once

#include <QMessageBox>

class QWidget;

namespace quorvane {

class EditorModel;

// The editor's draft offered back: "Restore 3 unapplied changes from 2:03 PM?" with Restore
// (the default) and Discard, window-modal over `parent`, the answer going to the editor. Closed
// without an answer (the program ending), it leaves the draft where it is.
QMessageBox* offerDraft(QWidget* parent, EditorModel& editor);

// A draft found that cannot be read, offered to be kept aside (the default) or discarded, in the
// same way; closed without an answer, it leaves the file where it is.
QMessageBox* offerUnreadableDraft(QWidget* parent, EditorModel& editor);

// The session's edits cannot be kept as a draft: says why, so that they are applied or saved
// before the program ends. Told once; its OK tells the editor so.
QMessageBox* tellDraftNotKept(QWidget* parent, EditorModel& editor);

}  // namespace quorvane

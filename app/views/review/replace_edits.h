#pragma once

// Staging puts a layout in the editor in place of the one there. Unapplied edits live only in
// this program, so wherever a stage comes from (saved layouts, snapshots, the write history)
// the person is asked first, in the same words; Undo brings the edits back.

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace quorvane {

struct StageOverEdits {
    // Whether the editor holds edits the stage would replace.
    bool edited = false;
    QString deviceName;
    // What is staged, as the sentence names it: a quoted layout name, "the snapshot of …".
    QString staged;
    std::function<void()> stage;
};

// Runs the stage at once when nothing is edited; else asks over `parent` and runs it only once
// confirmed. Returns the question (object name "replaceEditsAlert") when one was asked.
QMessageBox* stageOverEdits(QWidget* parent, StageOverEdits stage);

}  // namespace quorvane

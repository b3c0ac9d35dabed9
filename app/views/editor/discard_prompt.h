#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

namespace quorvane {

class EditorModel;

// What the person chose when unapplied edits were about to go.
enum class DiscardAnswer { apply, discard, cancel };

// What would drop the edits: the question names it, so three prompts that read alike are told
// apart by ear.
enum class DiscardDeed { quit, disconnect, revert };

// "Quit and discard N unapplied changes to <device>?" (or disconnect, or revert) with Apply
// Changes…, "Discard and Quit" (and the others) and Cancel (the default and the escape),
// window-modal over `parent`. While the count is under way the question has no number, and
// the open box takes it when it comes. Apply Changes… starts the review of the edits;
// `answered` runs once when the box closes.
QString discardQuestion(const EditorModel& editor, DiscardDeed deed);
QMessageBox* askToDiscard(QWidget* parent, EditorModel& editor, DiscardDeed deed,
                          std::function<void(DiscardAnswer)> answered);

}  // namespace quorvane

#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

namespace quorvane {

class EditorModel;

// What the person chose when unapplied edits were about to go.
enum class DiscardAnswer { apply, discard, cancel };

// "Discard N unapplied changes to <device>?" with Apply Changes…, Discard and Cancel (the
// default and the escape), window-modal over `parent`. While the count is under way the
// question has no number, and the open box takes it when it comes. Apply Changes… starts the review of
// the edits; `answered` runs once when the box closes.
QString discardQuestion(const EditorModel& editor);
QMessageBox* askToDiscard(QWidget* parent, EditorModel& editor, std::function<void(DiscardAnswer)> answered);

}  // namespace quorvane

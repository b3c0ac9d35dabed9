#pragma once

class QLabel;
class QWidget;

namespace quorvane::ui {

// What the app's labels, dialogs and alerts expose to a screen reader. Drawn text keeps its
// isolation marks (they place a right-to-left name in its sentence); what is spoken drops
// them. Alerts are exposed with the alert role and their whole text as description, so a
// screen reader reads the body when one opens, and a disclosure's toggle as an expandable
// button, not a check box. Installed once; every call after the first does nothing.
void installSpokenText();

// Marks `toggle` as a disclosure's: exposed as a button that is expanded or collapsed.
void markDisclosureToggle(QWidget* toggle);

// `note`, shown beside `control`, says what the control does: the control's description is
// its text, read with the control, and the note is not read again on its own.
void markDescriptionOf(QLabel* note, QWidget* control);

// Marks `body` as its dialog's body: the dialog's description is then the text of the labels
// shown in it, in order, so a screen reader reads the body when the dialog opens.
void markSheetBody(QWidget* body);

}  // namespace quorvane::ui

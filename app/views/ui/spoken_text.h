#pragma once

#include <QList>
#include <QString>

#include <functional>

class QAccessibleEvent;
class QComboBox;
class QLabel;
class QObject;
class QWidget;

namespace quorvane::ui {

// `text` as it is spoken: without isolation marks, and with the symbols drawn between words in
// words, which a screen reader would otherwise name ("middle dot", "right arrow", "bullet").
// A middle dot between parts becomes a comma; a bullet opening a line goes; one arrow reads
// "to" ("com.two to com.one") and a chain of them "then" ("snapshot, then write"); a times
// sign between numbers "by", a dash between numbers "to". What is drawn keeps its symbols;
// what labels, dialogs, pick-one boxes, tooltips and announcements say goes through this, as
// does any name or description the app sets from a text with symbols.
QString spokenWords(const QString& text);

// What the app's labels, dialogs and alerts expose to a screen reader. Drawn text keeps its
// isolation marks (they place a right-to-left name in its sentence); what is spoken drops
// them. Alerts are exposed with the alert role and their whole text as description, so a
// screen reader reads the body when one opens, and a disclosure's toggle as an expandable
// button, not a check box. A field the focus leaves has its selection cleared unheard (Orca,
// still on the field, would say "Text unselected"). A window a popup menu opens over stays
// active unheard (Orca would read its title again). Installed once; every call after the first
// does nothing.
void installSpokenText();

// The choice of `box` is said as it changes under the focus with its list closed (Down, Up, a
// letter): Orca 43 says only the box's name then ("Move out combo box"), never the choice.
void sayChoiceChanges(QComboBox* box);

// Marks `toggle` as a disclosure's: exposed as a button that is expanded or collapsed.
void markDisclosureToggle(QWidget* toggle);

// `note`, shown beside `control`, says what the control does: the control's description is
// its text, read with the control, and the note is not read again on its own.
void markDescriptionOf(QLabel* note, QWidget* control);

// `label`'s text is read as part of `whole` (its name or description): related to it, the label
// is not read again on its own when its dialog opens.
void markPartOf(QLabel* label, QWidget* whole);

// `status` shows what an announcement says as it changes (a notice after a save): it is not
// read again with its dialog when the focus comes back to it.
void markAnnounced(QLabel* status);

// `area` is a Tab stop that scrolls its dialog's body: on it, the body is read again.
void markBodyArea(QWidget* area);

// `stop` is a Tab stop that reads the labels shown in it, one a line: text that would otherwise
// be passed by the keys (a disclosure's content without a control of its own).
void markReadingStop(QWidget* stop);

// A screen reader is shown only the controls inside `whole` (its Tab stops) and what holds
// them: its texts are read as its name and description, and are not told as they appear or
// change. A list of many rows is otherwise hundreds of objects to a screen reader, which goes
// through each before reading the row it is on.
void keepToControls(QWidget* whole);
// What of `widget`'s children a screen reader is shown, in order, inside a whole kept to its
// controls.
QList<QWidget*> shownChildren(const QWidget* widget);
// Whether what happens to `object` is told to a screen reader: not for what a whole kept to its
// controls leaves out.
bool toldToScreenReader(const QObject* object);
// Whether `event` is handed on to a screen reader.
bool toldToScreenReader(QAccessibleEvent* event);

// Runs `change` (a focus moved to what reads the same, a selection cleared) with what it would
// tell a screen reader kept from it.
void unheard(const std::function<void()>& change);

// Runs `then` once, when a screen reader has gone through the labels of `dialog`'s marked body
// while the dialog is shown, as Orca does to read them with the dialog when it opens; at once
// when no screen reader is listening. What acts at one key (a write) waits for it: a screen
// reader behind on its events reads a sheet seconds after it opened, and a key pressed in that
// silence would act unheard.
void whenBodyRead(QWidget* dialog, std::function<void()> then);

// Marks `body` as its dialog's body: the dialog's description is then the text of the labels
// shown in it, in order, so a screen reader reads the body when the dialog opens.
void markSheetBody(QWidget* body);

}  // namespace quorvane::ui

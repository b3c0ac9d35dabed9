#pragma once

#include <QLabel>
#include <QString>
#include <QVariant>

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QWidget;

namespace quorvane::ui {

// The kit's setters. Every text a view shows or gives a screen reader is set through one of
// these, plainLabel, wrappingLabel, the alerts or setPlainToolTip, and each shows it as
// shownWords does: what a device or a file said is inert on screen and when heard, whatever
// path brought it there. A field, a window title and a pick-one box's choice are one line
// (shownName). scripts/check-widgets refuses the widgets' own setters in the views.
void setText(QLabel* label, const QString& text);
void setText(QAbstractButton* button, const QString& text);
// The field's text as shown; what the person then types is theirs.
void setText(QLineEdit* field, const QString& text);
void setPlaceholderText(QLineEdit* field, const QString& text);
void setAccessibleName(QWidget* widget, const QString& name);
void setAccessibleDescription(QWidget* widget, const QString& description);
void setWindowTitle(QWidget* window, const QString& title);
void addItem(QComboBox* box, const QString& text, const QVariant& data = QVariant());

// A label that shows `text` literally: markup and line breaks in device names, file names
// or error texts are never interpreted.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);
// Makes an existing label plain.
void makePlain(QLabel* label);
// A tooltip that shows `text` literally. Its markup is made when the tooltip is about to show,
// so until then `toolTip()` is empty; setting the same text again costs one comparison.
void setPlainToolTip(QWidget* widget, const QString& text);
// `text` as tooltip markup: literal, its own line breaks kept, and lines broken between words
// only past `toolTipLineWidth` pixels of the tooltip font (the tooltip's own guess wraps
// short texts after a few words).
QString toolTipMarkup(const QString& text);
inline constexpr int toolTipLineWidth = 420;
// `text` escaped for a place that guesses between rich and plain text.
QString escaped(const QString& text);

}  // namespace quorvane::ui

#pragma once

#include <QLabel>
#include <QString>

class QWidget;

namespace quorvane::ui {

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

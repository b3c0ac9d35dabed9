#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QLabel;
class QWidget;

namespace quorvane::ui {

// The one way to show an alert. Its texts often come from data (device and layout names,
// error texts quoting bundle identifiers), so both are shown exactly as given: no markup, no
// entities, line breaks kept. The box deletes itself when closed; it is window-modal over
// `parent` when there is one, else application-modal, and wide enough for its title. The
// caller adds buttons (OK when none) and opens it.
QMessageBox* alert(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                   const QString& informative = QString());

// Changes an open alert's text, shown as its first one was.
void setAlertText(QMessageBox* box, const QString& text);

// A notice with OK alone, laid out by the box itself: narrower than an alert, for a sentence
// or two. The title is also its text; `informative` is shown exactly as given below it, line
// breaks kept (runs of spaces fold). Opened over `parent` like an alert; the caller opens it.
QMessageBox* notice(QWidget* parent, const QString& title, const QString& informative);

// A question the user confirms or cancels, opened over `parent` like an alert: its title and
// text are `question`, `action` names the confirming button (object name `actionName`) beside
// Cancel (object name "cancel", also the escape). A destructive action is never the default.
// `answered` runs once when the box closes, with whether the action was chosen.
struct Confirmation {
    QString question;
    QString informative;
    QString action;
    QString actionName;
    bool destructive = false;
};
QMessageBox* confirm(QWidget* parent, const Confirmation& confirmation, std::function<void(bool confirmed)> answered);

// `text` as an alert's sentence: a capital first letter and a closing full stop, the rest as given.
QString sentence(const QString& text);

// The labels that show an alert's text and informative text (null when the box has none).
QLabel* alertTextLabel(const QMessageBox* box);
QLabel* alertInformativeLabel(const QMessageBox* box);

}  // namespace quorvane::ui

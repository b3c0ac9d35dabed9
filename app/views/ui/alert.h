#pragma once

#include <QMessageBox>
#include <QString>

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

// The labels that show an alert's text and informative text (null when the box has none).
QLabel* alertTextLabel(const QMessageBox* box);
QLabel* alertInformativeLabel(const QMessageBox* box);

}  // namespace quorvane::ui

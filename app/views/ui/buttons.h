#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace quorvane::ui {

// A push button that never becomes the dialog's default by taking the focus.
QPushButton* plainButton(const QString& title, QWidget* parent);
// A plain button in small type (11 px) for a row's own actions, with its help as a tooltip.
QPushButton* smallButton(const QString& title, const QString& help, QWidget* parent);
// A flat button drawn as a link in the accent colour and the caption font, with a pointing
// hand and its help as a tooltip. A style draws no frame around a flat button, so the link
// rings itself while it has the keyboard focus.
QPushButton* linkButton(const QString& text, const QString& help, QWidget* parent);

}  // namespace quorvane::ui

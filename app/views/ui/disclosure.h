#pragma once

#include <QString>
#include <QToolButton>
#include <QWidget>

namespace quorvane::ui {

// A disclosure group: a title that shows or hides its content, collapsed at first.
class Disclosure : public QWidget {
public:
    Disclosure(const QString& title, QWidget* content, QWidget* parent = nullptr);
    QToolButton* toggle() const { return toggle_; }
    QWidget* body() const { return body_; }
    bool expanded() const { return toggle_->isChecked(); }

private:
    QToolButton* toggle_;
    QWidget* body_;
};

}  // namespace quorvane::ui

#pragma once

#include <QWidget>

namespace quorvane::ui {

// A backdrop for grouped content: a rounded rectangle of the quaternary style at 40 %.
class RoundedFill : public QWidget {
public:
    explicit RoundedFill(qreal radius, QWidget* parent = nullptr) : QWidget(parent), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal radius_;
};

}  // namespace quorvane::ui

#pragma once

#include <QColor>
#include <QWidget>

class QVBoxLayout;

namespace quorvane::ui {

// A box filled with a colour at an opacity (its own alpha kept in the product), in a rounded
// rectangle of radius 8.
class TintedBox : public QWidget {
public:
    TintedBox(QColor color, double opacity, QWidget* parent = nullptr);
    QVBoxLayout* content() const { return layout_; }
    QColor tint() const { return tint_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor tint_;
    QVBoxLayout* layout_;
};

}  // namespace quorvane::ui

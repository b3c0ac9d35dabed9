#pragma once

#include <QWidget>

namespace quorvane {

// The backdrop of the picker and the editor: a top-to-bottom gradient from the window
// colour to a slightly darker shade.
class NeutralBackground : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quorvane

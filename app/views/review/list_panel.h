#pragma once

#include <QFrame>
#include <QVBoxLayout>

namespace quorvane::review {

// A framed list on the base colour, at least `minimumHeight` tall; rows go into `rows`.
struct ListPanel {
    QFrame* frame;
    QVBoxLayout* rows;
};

ListPanel listPanel(const QString& objectName, int minimumHeight, QWidget* parent);

}  // namespace quorvane::review

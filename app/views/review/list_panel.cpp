#include "app/views/review/list_panel.h"

namespace quorvane::review {

ListPanel listPanel(const QString& objectName, int minimumHeight, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setMinimumHeight(minimumHeight);
    frame->setBackgroundRole(QPalette::Base);
    frame->setAutoFillBackground(true);
    auto* rows = new QVBoxLayout(frame);
    rows->setContentsMargins(8, 6, 8, 6);
    return {frame, rows};
}

}  // namespace quorvane::review

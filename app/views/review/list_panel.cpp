/*
 * Builds a frame filled with the base palette colour and returns it with the column inside it
 * (margins 8 left and right, 6 top and bottom), where callers add their rows.
 */
#include "app/views/review/list_panel.h"

#include "app/views/ui/box_layout.h"

namespace quorvane::review {

ListPanel listPanel(const QString& objectName, int minimumHeight, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setMinimumHeight(minimumHeight);
    frame->setBackgroundRole(QPalette::Base);
    frame->setAutoFillBackground(true);
    return {frame, ui::column(frame, {}, {.margins = QMargins(8, 6, 8, 6)})};
}

}  // namespace quorvane::review

/*
 * Builds two pieces of review sheet layout. scrollingSheetBody gives a dialog a 20-pixel-margin
 * outer column holding one frameless, resizable scroll area, whose body column has no margins and
 * 12-pixel spacing. listPanel gives a styled frame filled with the base colour and a row column
 * with 8/6 margins.
 */
#include "app/views/review/sheet_body.h"

namespace quorvane::review {

SheetBody scrollingSheetBody(QDialog* sheet) {
    auto* outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->setSpacing(12);
    auto* scroll = new QScrollArea(sheet);
    // Resizable, so the body takes the viewport's width and only scrolls vertically when it is
    // taller.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    return {outer, scroll, body, column};
}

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

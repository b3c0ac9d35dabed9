#include "app/views/ui/sheet_body.h"

namespace quorvane::ui {

SheetBody scrollingSheetBody(QDialog* sheet) {
    auto* outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->setSpacing(12);
    auto* scroll = new QScrollArea(sheet);
    // The scroll area takes the focus when the sheet opens; a screen reader then reads the
    // sheet's title rather than an unnamed pane.
    scroll->setAccessibleName(sheet->windowTitle());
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

}  // namespace quorvane::ui

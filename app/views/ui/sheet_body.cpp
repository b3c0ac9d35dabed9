#include "app/views/ui/sheet_body.h"

#include "app/views/ui/spoken_text.h"

namespace quorvane::ui {

SheetBody scrollingSheetBody(QDialog* sheet) {
    auto* outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->setSpacing(12);
    auto* scroll = new QScrollArea(sheet);
    // A Tab stop for the keys that scroll, named for what it holds: the sheet's own name would
    // be heard twice and its body not at all. The sheet reads its body out when it opens, and
    // the stop reads it again.
    // Marked before it is named: naming it makes the interface a screen reader keeps.
    markBodyArea(scroll);
    scroll->setAccessibleName(QStringLiteral("Details"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    markSheetBody(body);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    return {outer, scroll, body, column};
}

}  // namespace quorvane::ui

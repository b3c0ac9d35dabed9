#pragma once

#include <QDialog>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvane::ui {

// A sheet's frame: everything above the actions scrolls, so a sheet taller than the screen
// still shows all of its lines. Set the sheet's title first: it names the scrolling pane. The
// caller adds its groups to `column` and its actions to `outer`.
struct SheetBody {
    QVBoxLayout* outer;
    QScrollArea* scroll;
    QWidget* body;
    QVBoxLayout* column;
};

SheetBody scrollingSheetBody(QDialog* sheet);

}  // namespace quorvane::ui

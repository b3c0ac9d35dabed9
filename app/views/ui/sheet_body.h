#pragma once

#include <QDialog>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvane::ui {

// A sheet's frame: everything above the actions scrolls, so a sheet taller than the screen
// still shows all of its lines, and what it shows there is read out when the sheet opens.
// The caller adds its groups to `column` and its actions to `outer`, and gives the focus to
// the action a person takes first.
struct SheetBody {
    QVBoxLayout* outer;
    QScrollArea* scroll;
    QWidget* body;
    QVBoxLayout* column;
};

SheetBody scrollingSheetBody(QDialog* sheet);

}  // namespace quorvane::ui

#pragma once

#include <QDialog>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvane::review {

// A review sheet's frame: everything above the actions scrolls, so a long plan or report
// shows all of its lines. The caller adds its groups to `column` and its actions to `outer`.
struct SheetBody {
    QVBoxLayout* outer;
    QScrollArea* scroll;
    QWidget* body;
    QVBoxLayout* column;
};

SheetBody scrollingSheetBody(QDialog* sheet);

// A framed list on the base colour, at least `minimumHeight` tall; rows go into `rows`.
struct ListPanel {
    QFrame* frame;
    QVBoxLayout* rows;
};

ListPanel listPanel(const QString& objectName, int minimumHeight, QWidget* parent);

}  // namespace quorvane::review

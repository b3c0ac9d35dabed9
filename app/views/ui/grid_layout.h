#pragma once

#include <QGridLayout>

#include <vector>

class QWidget;

namespace quorvane::ui {

// How a grid lays out its cells: how many to a row, how far apart (across and down alike),
// the least width of every column, and where the grid sits in the space it is given.
struct GridShape {
    int columns = 1;
    int spacing = -1;
    int minimumColumnWidth = 0;
    Qt::Alignment alignment = {};
};

// `cells` row by row, `shape.columns` to a row, as a grid nested in another layout.
QGridLayout* grid(const std::vector<QWidget*>& cells, const GridShape& shape);

}  // namespace quorvane::ui

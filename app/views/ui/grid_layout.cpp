/*
 * Places widgets row by row into a new QGridLayout, following the given shape.
 */
#include "app/views/ui/grid_layout.h"

#include <algorithm>

namespace quorvane::ui {

QGridLayout* grid(const std::vector<QWidget*>& cells, const GridShape& shape) {
    // A column count below 1 is treated as 1, which avoids dividing by zero. With 3 columns, cell
    // 4 lands in row 1, column 1.
    const int columns = std::max(shape.columns, 1);
    auto* layout = new QGridLayout;
    // Negative spacing and an empty alignment leave the layout's defaults in place.
    if (shape.spacing >= 0) layout->setSpacing(shape.spacing);
    if (shape.alignment) layout->setAlignment(shape.alignment);
    for (std::size_t i = 0; i < cells.size(); ++i) layout->addWidget(cells[i], int(i) / columns, int(i) % columns);
    if (shape.minimumColumnWidth > 0)
        for (int c = 0; c < columns; ++c) layout->setColumnMinimumWidth(c, shape.minimumColumnWidth);
    return layout;
}

}  // namespace quorvane::ui

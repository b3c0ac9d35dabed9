/*
 * Builds Qt box layouts from brace lists of items. Each BoxItem holds a widget, a nested layout, a
 * fixed space or a stretch, and addTo adds it by whichever was set. The row and column calls make
 * a box, apply the spacing, then append the items in list order.
 */
#include "app/views/ui/box_layout.h"

namespace quorvane::ui {

void BoxItem::addTo(QBoxLayout* box) const {
    // Checked widget, then layout, then fixed space, otherwise stretch; `amount_` is the stretch
    // factor or the pixels.
    if (widget_) box->addWidget(widget_, amount_, alignment_);
    else if (layout_) box->addLayout(layout_, amount_);
    else if (fixed_) box->addSpacing(amount_);
    else box->addStretch(amount_);
}

void add(QBoxLayout* box, std::initializer_list<BoxItem> items) {
    for (const BoxItem& item : items) item.addTo(box);
}

namespace {

template <typename Box>
Box* filled(Box* box, std::initializer_list<BoxItem> items, BoxSpacing spacing) {
    // A negative value keeps the layout's default; `margins`, when set, overrides `margin`.
    if (spacing.spacing >= 0) box->setSpacing(spacing.spacing);
    if (spacing.margins) box->setContentsMargins(*spacing.margins);
    else if (spacing.margin >= 0)
        box->setContentsMargins(spacing.margin, spacing.margin, spacing.margin, spacing.margin);
    add(box, items);
    return box;
}

}  // namespace

QHBoxLayout* row(std::initializer_list<BoxItem> items, BoxSpacing spacing) {
    return filled(new QHBoxLayout, items, spacing);
}

QVBoxLayout* column(std::initializer_list<BoxItem> items, BoxSpacing spacing) {
    return filled(new QVBoxLayout, items, spacing);
}

// Passing `owner` to the constructor makes the new box that widget's layout.
QHBoxLayout* row(QWidget* owner, std::initializer_list<BoxItem> items, BoxSpacing spacing) {
    return filled(new QHBoxLayout(owner), items, spacing);
}

QVBoxLayout* column(QWidget* owner, std::initializer_list<BoxItem> items, BoxSpacing spacing) {
    return filled(new QVBoxLayout(owner), items, spacing);
}

}  // namespace quorvane::ui

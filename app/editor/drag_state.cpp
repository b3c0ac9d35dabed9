/*
 * Tracks the drag under way: begin keeps a copy of the layout and the source, end clears both, and
 * sourceChanged fires only when the source actually changes.
 */
#include "app/editor/drag_state.h"

#include "app/core/assign.h"

namespace quorvane {

void DragState::begin(const tessellon::EntryLocation& source, const tessellon::HomeScreenLayout& layout) {
    startLayout_ = layout;
    if (assignIfChanged(source_, source)) emit sourceChanged();
}

void DragState::end() {
    startLayout_.reset();
    if (assignIfChanged(source_, std::nullopt)) emit sourceChanged();
}

}  // namespace quorvane

#include "app/editor/drag_state.h"

#include "app/core/assign.h"

namespace quorvane {

DragState::DragState(const tessellon::HomeScreenLayout& layout, QObject* parent) : QObject(parent), current_(layout) {}

void DragState::begin(const tessellon::EntryLocation& source) {
    startLayout_ = current_;
    if (assignIfChanged(source_, source)) emit sourceChanged();
}

void DragState::end() {
    startLayout_.reset();
    if (assignIfChanged(source_, std::nullopt)) emit sourceChanged();
}

}  // namespace quorvane

#pragma once

#include "tessellon/model/layout.h"
#include "tessellon/operations/entry_location.h"

#include <QObject>

#include <optional>

namespace quorvane {

// The drag under way on the canvas: its source, and the edited layout (given by reference)
// as it was when the drag started.
class DragState : public QObject {
    Q_OBJECT

public:
    explicit DragState(const tessellon::HomeScreenLayout& layout, QObject* parent = nullptr);

    const std::optional<tessellon::EntryLocation>& source() const { return source_; }
    const std::optional<tessellon::HomeScreenLayout>& layout() const { return startLayout_; }
    // A tile starts dragging: the source and a copy of the current layout.
    void begin(const tessellon::EntryLocation& source);
    // The drag session ended, dropped or not: forget its source and layout.
    void end();

signals:
    void sourceChanged();

private:
    const tessellon::HomeScreenLayout& current_;
    std::optional<tessellon::EntryLocation> source_;
    std::optional<tessellon::HomeScreenLayout> startLayout_;
};

}  // namespace quorvane

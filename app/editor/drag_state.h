#pragma once

#include "tessellon/model/layout.h"
#include "tessellon/operations/entry_location.h"

#include <QObject>

#include <optional>

namespace quorvane {

// The drag under way on the canvas: its source, and the edited layout as it was when the drag
// started.
class DragState : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const std::optional<tessellon::EntryLocation>& source() const { return source_; }
    const std::optional<tessellon::HomeScreenLayout>& layout() const { return startLayout_; }

signals:
    void sourceChanged();

private:
    // The session's model is the one writer; tests put states in place through their access.
    friend class EditorModel;
    friend struct EditorTestAccess;

    // A tile starts dragging: the source and a copy of the layout it is dragged in.
    void begin(const tessellon::EntryLocation& source, const tessellon::HomeScreenLayout& layout);
    // The drag session ended, dropped or not: forget its source and layout.
    void end();

    std::optional<tessellon::EntryLocation> source_;
    std::optional<tessellon::HomeScreenLayout> startLayout_;
};

}  // namespace quorvane

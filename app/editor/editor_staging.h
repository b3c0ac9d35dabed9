#pragma once

#include "app/editor/saved_layout_binding.h"

#include "tessellon/model/layout.h"
#include "tessellon/snapshots/snapshot.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace quorvane {

// What the session stages from: this device's snapshots as last listed (and whether their
// sheet is shown), the layout last staged from a snapshot or a saved layout, and the saved
// layout the pending plan is bound to.
class EditorStaging : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // This device's snapshots as last listed, newest first.
    const std::vector<tessellon::Snapshot>& snapshots() const { return snapshots_; }
    // Why the last listing failed; cleared by a listing that succeeds.
    const std::optional<QString>& snapshotsError() const { return snapshotsError_; }
    bool showSnapshots() const { return showSnapshots_; }

    // The layout last staged from a snapshot or a saved layout; trusted as an app source
    // when planning, until the next reload.
    const std::optional<tessellon::HomeScreenLayout>& stagedLayout() const { return stagedLayout_; }
    const std::optional<SavedLayoutBinding>& savedLayoutBinding() const { return savedLayoutBinding_; }

signals:
    // The listing or its error.
    void snapshotsChanged();
    void showSnapshotsChanged();
    // A stage has put `what` ("Snapshot of 2:03 PM", "Saved layout "Home"") in place of the
    // edited layout: the sheet it came from has closed without a word.
    void layoutStaged(const QString& what);
    // Undo took back the stage of `what`: the layout before it, edits and all, is back.
    void stageUndone(const QString& what);

private:
    // The session's model is the one writer; tests put states in place through their access.
    friend class EditorModel;
    friend struct EditorTestAccess;

    // A listing: the snapshots, or why there are none.
    void setSnapshots(std::vector<tessellon::Snapshot> snapshots, std::optional<QString> error);
    void setShowSnapshots(bool show);
    void setStagedLayout(std::optional<tessellon::HomeScreenLayout> layout) { stagedLayout_ = std::move(layout); }
    void setSavedLayoutBinding(std::optional<SavedLayoutBinding> binding) { savedLayoutBinding_ = std::move(binding); }

    std::vector<tessellon::Snapshot> snapshots_;
    std::optional<QString> snapshotsError_;
    bool showSnapshots_ = false;
    std::optional<tessellon::HomeScreenLayout> stagedLayout_;
    std::optional<SavedLayoutBinding> savedLayoutBinding_;
};

}  // namespace quorvane

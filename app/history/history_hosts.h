#pragma once

// What the write history window and the snapshots sheet use of the application and of the
// editing session. The windows see only these; the shell provides them over the real models,
// tests over fakes.

#include "app/core/job.h"
#include "app/history/current_layout_equality.h"

#include "tessellon/saved_layouts/saved_layout.h"
#include "tessellon/snapshots/snapshot.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

class ReviewEditor;

class WriteHistoryHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The device's own name from its lockdown information, when the app has fetched it.
    virtual std::optional<QString> lockdownName(const std::string& udid) const = 0;
    // The editing session's device, none without a session.
    virtual std::optional<std::string> editorUDID() const = 0;
    virtual QString editorDeviceName() const = 0;
    // Names and icons of the editing session, for change lines; none without a session.
    virtual ReviewEditor* reviewEditor() const = 0;
    // True from the moment a verified write starts until its report is shown or it fails.
    virtual bool writeInFlight() const = 0;
    // Whether the editing session holds edits a stage would replace.
    virtual bool hasUnappliedEdits() const = 0;
    // The device as it is now, for the newest write; never throws.
    virtual Task<CurrentLayout> currentLayout(std::string udid) = 0;
    // Loads the snapshot into the editor as one undoable step; returns at once.
    virtual void stageSnapshot(const tessellon::Snapshot& snapshot) = 0;
    // Selects the file (never opens it) in the file manager.
    virtual void reveal(const std::filesystem::path& file) = 0;
    // Clears the flag that shows the window.
    virtual void closeWriteHistory() = 0;

signals:
    // The session came or went, its names or icons changed, or the write flag moved.
    void changed();
};

class SnapshotsHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QString deviceName() const = 0;
    // Newest first, as last listed.
    virtual std::vector<tessellon::Snapshot> snapshots() const = 0;
    // Why the last listing failed, when it did.
    virtual std::optional<QString> snapshotsError() const = 0;
    // Where this device's snapshots are kept.
    virtual std::filesystem::path snapshotFolder() const = 0;
    virtual bool writeInFlight() const = 0;
    // Whether the editing session holds edits a stage would replace.
    virtual bool hasUnappliedEdits() const = 0;
    // Loads the snapshot into the editor (closing the sheet when it succeeds); returns at once.
    virtual void stageSnapshot(const tessellon::Snapshot& snapshot) = 0;
    // Copies the snapshot into the saved-layout library under the name.
    virtual Task<Outcome<tessellon::SavedLayout>> saveSnapshotAsLayout(tessellon::Snapshot snapshot, QString name) = 0;
    // Clears the flag that shows the sheet.
    virtual void closeSnapshots() = 0;
    // Asks the application for the saved layouts window.
    virtual void showSavedLayouts() = 0;

signals:
    // The list, its failure or the write flag changed.
    void changed();
};

}  // namespace quorvane

/*
 * Declares the snapshots sheet's host for one editing session. It watches the session through a
 * QPointer and keeps copies of the device name and transport, so it can still name the device and
 * the lost connection once the session is destroyed.
 */
#pragma once

#include "app/history/history_hosts.h"

#include "tessellon/transport/transport_error.h"

#include <QPointer>

namespace quorvane {

class EditorModel;

// The snapshots sheet over one editing session.
class EditorSnapshotsHost : public SnapshotsHost {
    Q_OBJECT
public:
    explicit EditorSnapshotsHost(EditorModel* editor, QObject* parent = nullptr);

    QString deviceName() const override;
    std::vector<tessellon::Snapshot> snapshots() const override;
    std::optional<QString> snapshotsError() const override;
    std::filesystem::path snapshotFolder() const override;
    bool writeInFlight() const override;
    bool hasUnappliedEdits() const override;
    void stageSnapshot(const tessellon::Snapshot& snapshot) override;
    Task<Outcome<tessellon::SavedLayout>> saveSnapshotAsLayout(tessellon::Snapshot snapshot, QString name) override;
    void closeSnapshots() override;
    void showSavedLayouts() override;

private:
    QPointer<EditorModel> editor_;
    // Copied at construction, so it outlives the session.
    QString deviceName_;
    tessellon::TransportKind transport_;
};

}  // namespace quorvane

#pragma once

// The history windows over the real models: the write history window over the application
// model (and whatever editing session it holds at the moment), the snapshots sheet over one
// editing session.

#include "app/history/history_hosts.h"

#include "tessellon/transport/transport_error.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace quorvane {

class AppModel;
class EditorModel;

class AppWriteHistoryHost : public WriteHistoryHost {
    Q_OBJECT
public:
    using Reveal = std::function<void(const std::filesystem::path&)>;

    AppWriteHistoryHost(AppModel* app, Reveal reveal, QObject* parent = nullptr);

    std::optional<QString> lockdownName(const std::string& udid) const override;
    std::optional<std::string> editorUDID() const override;
    QString editorDeviceName() const override;
    ReviewEditor* reviewEditor() const override;
    bool writeInFlight() const override;
    Task<CurrentLayout> currentLayout(std::string udid) override;
    void stageSnapshot(const tessellon::Snapshot& snapshot) override;
    void reveal(const std::filesystem::path& file) override;
    void closeWriteHistory() override;

private:
    // Follows the session the application holds now.
    void follow();
    EditorModel* editor() const;

    QPointer<AppModel> app_;
    Reveal reveal_;
    QPointer<EditorModel> followed_;
    // Names and icons of the followed session.
    ReviewEditor* names_ = nullptr;
};

class EditorSnapshotsHost : public SnapshotsHost {
    Q_OBJECT
public:
    explicit EditorSnapshotsHost(EditorModel* editor, QObject* parent = nullptr);

    QString deviceName() const override;
    std::vector<tessellon::Snapshot> snapshots() const override;
    std::optional<QString> snapshotsError() const override;
    std::filesystem::path snapshotFolder() const override;
    bool writeInFlight() const override;
    void stageSnapshot(const tessellon::Snapshot& snapshot) override;
    Task<Outcome<tessellon::SavedLayout>> saveSnapshotAsLayout(tessellon::Snapshot snapshot, QString name) override;
    void closeSnapshots() override;
    void showSavedLayouts() override;

private:
    QPointer<EditorModel> editor_;
    QString deviceName_;
    tessellon::TransportKind transport_;
};

}  // namespace quorvane

#pragma once

// The recorded writes of one device at a time, read from the snapshot store, newest first.
// Loads in two phases: from the snapshots alone, then, when the device can be read, once more
// against its current layout. Every store read runs on the app's store pool (never the device
// queue); a counter drops the results of loads that a later reload superseded.

#include "app/core/executors.h"
#include "app/core/job.h"
#include "app/history/current_layout_equality.h"

#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/snapshots/write_history.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

class WriteHistoryModel : public QObject {
    Q_OBJECT

public:
    using CurrentLayout = quorvane::CurrentLayout;
    using Entries = std::vector<tessellon::WriteHistoryEntry>;
    // Asks what the device looks like now; runs on the GUI thread.
    using Reader = std::function<Task<CurrentLayout>(std::string udid)>;
    // Builds a device's history; runs on a pool thread and may throw.
    using EntriesLoader = std::function<Entries(const tessellon::SnapshotStore&, const std::string& udid,
                                                const std::optional<tessellon::HomeScreenLayout>& current)>;
    using Revealer = std::function<void(const std::filesystem::path&)>;

    WriteHistoryModel(Executors& executors, std::shared_ptr<const tessellon::SnapshotStore> store,
                      QObject* parent = nullptr);

    // Tests replace how entries are built (the library's history by default).
    void setEntriesLoader(EntriesLoader loader) { loader_ = std::move(loader); }
    // How a snapshot file is shown in the file manager.
    void setRevealer(Revealer revealer) { revealer_ = std::move(revealer); }

    const tessellon::SnapshotStore& store() const { return *store_; }

    const std::vector<std::string>& deviceIdentifiers() const { return deviceIdentifiers_; }
    // The device's name as its snapshots' records give it, read with the identifiers.
    std::optional<std::string> recordedName(const std::string& udid) const;
    const std::optional<std::string>& selectedUDID() const { return selectedUDID_; }
    void setSelectedUDID(std::optional<std::string> udid);
    const Entries& entries() const { return entries_; }
    // The device whose history `entries` holds; none while nothing has been loaded.
    const std::optional<std::string>& entriesUDID() const { return entriesUDID_; }
    bool loading() const { return loading_; }
    const std::optional<std::string>& loadError() const { return loadError_; }
    const std::optional<CurrentLayout>& current() const { return current_; }

    // Lists the store's devices, selects `preferring` when it has a folder (else the first),
    // and reloads.
    Task<void> open(std::optional<std::string> preferring, Reader reader);
    // Rebuilds `entries` and `current` for the selected device.
    Task<void> reload();
    // Selects the snapshot file (never its sidecar) in the file manager.
    void reveal(const tessellon::Snapshot& snapshot) const;

signals:
    void deviceIdentifiersChanged();
    void selectedUDIDChanged();
    void entriesChanged();
    void entriesUDIDChanged();
    void loadingChanged();
    void loadErrorChanged();
    void currentChanged();

private:
    Task<Outcome<Entries>> load(std::string udid, std::optional<tessellon::HomeScreenLayout> current);
    void setDeviceIdentifiers(std::vector<std::string> ids, std::map<std::string, std::string> names);
    void setEntries(Entries entries, std::optional<std::string> udid);
    void setLoading(bool loading);
    void setLoadError(std::optional<std::string> error);
    void setCurrent(std::optional<CurrentLayout> current);

    Executors& executors_;
    std::shared_ptr<const tessellon::SnapshotStore> store_;
    std::vector<std::string> deviceIdentifiers_;
    std::map<std::string, std::string> recordedNames_;
    std::optional<std::string> selectedUDID_;
    Entries entries_;
    std::optional<std::string> entriesUDID_;
    bool loading_ = false;
    std::optional<std::string> loadError_;
    std::optional<CurrentLayout> current_;
    Reader reader_;
    std::int64_t generation_ = 0;
    EntriesLoader loader_;
    Revealer revealer_;
};

}  // namespace quorvane

/*
 * Keeps the recorded write history of one selected device for the history window and rebuilds it
 * on request. open lists the store's devices on the store pool, picks a selection and calls
 * reload. reload loads entries from the snapshots alone, then asks the reader for the device's
 * current layout, and loads once more against it when a fresh layout comes back. Every store read
 * goes through load, which hands copies to the pool. generation_ is shared by overlapping reloads:
 * each reload claims a new value and drops any result that arrives after a newer one began.
 */
#include "app/history/write_history_model.h"

#include "app/core/assign.h"
#include "app/core/executors.h"
#include "app/core/failure_sentence.h"

#include <algorithm>
#include <exception>

namespace quorvane {

WriteHistoryModel::WriteHistoryModel(Executors& executors, std::shared_ptr<const tessellon::SnapshotStore> store,
                                     QObject* parent)
    : QObject(parent), executors_(executors), store_(std::move(store)) {
    loader_ = [](const tessellon::SnapshotStore& s, const std::string& udid,
                 const std::optional<tessellon::HomeScreenLayout>& current) {
        return tessellon::WriteHistory::entries(s, udid, current);
    };
}

void WriteHistoryModel::setSelectedUDID(std::optional<std::string> udid) {
    if (assignIfChanged(selectedUDID_, std::move(udid))) emit selectedUDIDChanged();
}

void WriteHistoryModel::setDeviceIdentifiers(std::vector<std::string> ids, std::map<std::string, std::string> names) {
    const bool listed = assignIfChanged(deviceIdentifiers_, std::move(ids));
    // The names are assigned left of || so that assignment is never skipped; a change to either
    // field emits one signal.
    if (assignIfChanged(recordedNames_, std::move(names)) || listed) emit deviceIdentifiersChanged();
}

std::optional<std::string> WriteHistoryModel::recordedName(const std::string& udid) const {
    const auto found = recordedNames_.find(udid);
    if (found == recordedNames_.end()) return std::nullopt;
    return found->second;
}

void WriteHistoryModel::setEntries(Entries entries, std::optional<std::string> udid) {
    if (assignIfChanged(entriesUDID_, std::move(udid))) emit entriesUDIDChanged();
    if (assignIfChanged(entries_, std::move(entries))) emit entriesChanged();
}

void WriteHistoryModel::setLoading(bool loading) {
    if (assignIfChanged(loading_, loading)) emit loadingChanged();
}

void WriteHistoryModel::setLoadError(std::optional<std::string> error) {
    if (assignIfChanged(loadError_, std::move(error))) emit loadErrorChanged();
}

void WriteHistoryModel::setCurrent(std::optional<CurrentLayout> current) {
    if (assignIfChanged(current_, std::move(current))) emit currentChanged();
}

Task<void> WriteHistoryModel::open(std::optional<std::string> preferring, Reader reader) {
    reader_ = std::move(reader);
    struct Devices {
        std::vector<std::string> ids;
        std::map<std::string, std::string> names;
    };
    auto listDevices = [store = store_] {
        Devices devices{store->deviceIdentifiers(), {}};
        for (const auto& id : devices.ids)
            if (auto name = store->recordedName(id)) devices.names.emplace(id, std::move(*name));
        return devices;
    };
    // A failed listing is kept as a sentence to show later instead of ending open.
    auto listed = co_await executors_.run(RunOn::storePool, this, listDevices);
    std::vector<std::string> ids;
    std::map<std::string, std::string> names;
    std::optional<std::string> listingError;
    if (listed) {
        ids = std::move(listed.value().ids);
        names = std::move(listed.value().names);
    } else {
        // An unreadable folder list is a failure to show, not an empty history.
        listingError = failureSentence(listed.error(), {}).toStdString();
    }
    setDeviceIdentifiers(ids, std::move(names));
    // A preferred device that the store does not list falls back to the first listed device; no
    // devices at all clears the selection.
    if (preferring && std::find(ids.begin(), ids.end(), *preferring) != ids.end()) {
        setSelectedUDID(preferring);
    } else if (!ids.empty()) {
        setSelectedUDID(ids.front());
    } else {
        setSelectedUDID(std::nullopt);
    }
    co_await reload();
    // This is set after reload because reload clears loadError when it starts. With a failed
    // listing the selection is empty, so reload only clears entries and this error stays.
    if (listingError) setLoadError(listingError);
}

Task<Outcome<WriteHistoryModel::Entries>> WriteHistoryModel::load(std::string udid,
                                                                  std::optional<tessellon::HomeScreenLayout> current) {
    // Everything the pool thread uses is captured by value, the shared store pointer and the
    // loader included. A later setEntriesLoader does not reach a load that is already running.
    auto loadEntries = [store = store_, loader = loader_, udid = std::move(udid), current = std::move(current)] {
        return loader(*store, udid, current);
    };
    co_return co_await executors_.run(RunOn::storePool, this, loadEntries);
}

Task<void> WriteHistoryModel::reload() {
    // For example, if reload 1 is still awaiting its first load when reload 2 starts, it sees 1 !=
    // 2 on return and drops its result.
    const std::int64_t generation = ++generation_;
    // Clearing current first lets rows read as still being checked until this reload decides.
    setCurrent(std::nullopt);
    if (!selectedUDID_) {
        setEntries({}, std::nullopt);
        setLoadError(std::nullopt);
        co_return;
    }
    const std::string udid = *selectedUDID_;
    setLoading(true);
    setLoadError(std::nullopt);

    auto first = co_await load(udid, std::nullopt);
    if (generation != generation_) co_return;
    if (first) {
        setEntries(std::move(first.value()), udid);
    } else {
        setEntries({}, udid);
        setLoadError(failureSentence(first.error(), {}).toStdString());
    }
    setLoading(false);
    // With no entries or a failed read there is nothing for a device read to improve, so the
    // reader is not called.
    if (entries_.empty() || loadError_) {
        setCurrent(CurrentLayout::notConnected());
        co_return;
    }

    CurrentLayout answer = CurrentLayout::notConnected();
    if (reader_) {
        // A copy: a later open may replace the reader while this one runs.
        Reader reader = reader_;
        QPointer<WriteHistoryModel> self(this);
        answer = co_await reader(udid);
        // If the model was destroyed while the reader ran, the coroutine stops with JobAbandoned
        // instead of touching its members.
        if (!self) throw JobAbandoned{};
    }
    if (generation != generation_) co_return;
    setCurrent(answer);
    const auto fresh = answer.layout();
    // Only a fresh layout starts the second phase; otherwise the snapshot-only entries stay, and
    // current tells why.
    if (!fresh) co_return;

    auto second = co_await load(udid, *fresh);
    if (generation != generation_) co_return;
    if (second) {
        setEntries(std::move(second.value()), udid);
    } else {
        setEntries({}, udid);
        setLoadError(failureSentence(second.error(), {}).toStdString());
    }
}

void WriteHistoryModel::reveal(const tessellon::Snapshot& snapshot) const {
    if (revealer_) revealer_(snapshot.url);
}

}  // namespace quorvane

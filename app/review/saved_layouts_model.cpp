/*
 * Keeps the list of saved layouts read from a store and runs renames and removals against that
 * store off the GUI thread. Each operation sends the store pool a lambda holding copies of the
 * store and its arguments, awaits the result, then refreshes the list. The setters emit their
 * signals only when a value actually changes.
 */
#include "app/review/saved_layouts_model.h"

#include "app/core/assign.h"
#include "app/core/executors.h"
#include "app/review/saved_layouts_presentation.h"

namespace quorvane {

SavedLayoutsModel::SavedLayoutsModel(Executors& executors, tessellon::SavedLayoutStore store, Now now, QObject* parent)
    : QObject(parent), executors_(executors), store_(std::move(store)),
      now_(now ? std::move(now) : Now([] { return tessellon::Date::now(); })) {}

std::vector<tessellon::SavedLayout> SavedLayoutsModel::records() const {
    std::vector<tessellon::SavedLayout> out;
    for (const auto& entry : entries_)
        if (const auto* layout = entry.layout()) out.push_back(*layout);
    return out;
}

void SavedLayoutsModel::setEntries(std::vector<tessellon::SavedLayoutEntry> entries) {
    if (assignIfChanged(entries_, std::move(entries))) emit entriesChanged();
}

void SavedLayoutsModel::setLoading(bool loading) {
    if (assignIfChanged(loading_, loading)) emit loadingChanged();
}

void SavedLayoutsModel::setLoadError(std::optional<QString> error) {
    if (assignIfChanged(loadError_, std::move(error))) emit loadErrorChanged();
}

void SavedLayoutsModel::setNotice(std::optional<QString> notice) {
    if (assignIfChanged(notice_, std::move(notice))) emit noticeChanged();
}

Task<> SavedLayoutsModel::refresh() {
    // Listings may overlap: each ends by clearing `loading`, and their results are taken in
    // the order they come back.
    setLoading(true);
    // The store is copied into the lambda, so the pool thread never touches the model itself.
    auto list = [store = store_] { return store.list(); };
    auto outcome = co_await executors_.run(RunOn::storePool, this, list);
    if (outcome) {
        setEntries(std::move(outcome).value());
        setLoadError(std::nullopt);
    } else {
        // On failure the list is emptied rather than left stale, and the error text takes its
        // place.
        setEntries({});
        setLoadError(SavedLayoutsPresentation::errorText(outcome.error()));
    }
    setLoading(false);
}

Task<bool> SavedLayoutsModel::rename(tessellon::SavedLayout layout, QString name) {
    // Clearing first keeps an earlier operation's message from lingering over this one.
    setNotice(std::nullopt);
    auto renameRecord = [store = store_, id = layout.id, revision = layout.revision, name = name.toStdString(),
                         date = now_()] { store.rename(id, revision, name, date); };
    auto outcome = co_await executors_.run(RunOn::storePool, this, renameRecord);
    // The list is refreshed whether or not the rename failed, so it shows the store's actual state
    // before any notice is set.
    co_await refresh();
    if (!outcome) {
        setNotice(SavedLayoutsPresentation::message(outcome.error(), &layout, std::nullopt));
        co_return false;
    }
    co_return true;
}

Task<bool> SavedLayoutsModel::remove(tessellon::SavedLayout layout) {
    setNotice(std::nullopt);
    auto removeRecord = [store = store_, id = layout.id, revision = layout.revision] { store.remove(id, revision); };
    auto outcome = co_await executors_.run(RunOn::storePool, this, removeRecord);
    // As with rename, the refresh runs before the outcome is checked, so a failed removal still
    // leaves the list current.
    co_await refresh();
    if (!outcome) {
        setNotice(SavedLayoutsPresentation::message(outcome.error(), &layout, std::nullopt));
        co_return false;
    }
    co_return true;
}

}  // namespace quorvane

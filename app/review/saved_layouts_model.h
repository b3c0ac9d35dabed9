#pragma once

#include "app/core/executors.h"
#include "app/core/job.h"
#include "tessellon/saved_layouts/saved_layout_store.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace quorvane {

// The saved layouts window's view of the library: the entries as last listed, whether a
// listing runs, why the last one failed, and a sentence about the last failed rename or
// delete. Lives on the GUI thread; every store call runs on the app's store pool, and every
// change is followed by a fresh listing, because the agent server shares the library.
class SavedLayoutsModel : public QObject {
    Q_OBJECT
public:
    using Now = std::function<tessellon::Date()>;

    SavedLayoutsModel(Executors& executors, tessellon::SavedLayoutStore store, Now now = {}, QObject* parent = nullptr);

    const tessellon::SavedLayoutStore& store() const { return store_; }
    const std::vector<tessellon::SavedLayoutEntry>& entries() const { return entries_; }
    bool loading() const { return loading_; }
    const std::optional<QString>& loadError() const { return loadError_; }
    const std::optional<QString>& notice() const { return notice_; }
    void setNotice(std::optional<QString> notice);
    // The readable records of `entries`, in order.
    std::vector<tessellon::SavedLayout> records() const;

    Task<> refresh();
    // True when the store renamed (or deleted) the record; both end after the listing that
    // follows, whatever the outcome.
    Task<bool> rename(tessellon::SavedLayout layout, QString name);
    Task<bool> remove(tessellon::SavedLayout layout);

signals:
    void entriesChanged();
    void loadingChanged();
    void loadErrorChanged();
    void noticeChanged();

private:
    void setEntries(std::vector<tessellon::SavedLayoutEntry> entries);
    void setLoading(bool loading);
    void setLoadError(std::optional<QString> error);

    Executors& executors_;
    tessellon::SavedLayoutStore store_;
    Now now_;
    std::vector<tessellon::SavedLayoutEntry> entries_;
    bool loading_ = false;
    std::optional<QString> loadError_;
    std::optional<QString> notice_;
};

}  // namespace quorvane

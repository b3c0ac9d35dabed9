#pragma once

#include "tessellon/model/device_metrics.h"
#include "tessellon/model/layout.h"
#include "tessellon/operations/change_summary.h"
#include "tessellon/operations/entry_location.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

class QThreadPool;
class QUndoStack;

namespace quorvane {

// The edit session's state: the layout as last read from the device (`baseline`), the layout
// being edited (`layout`) with whether they differ, the device's metrics, the one undo stack,
// the page shown, the open folder and the last refused edit. Its setters keep the edited state
// and the badge count with the two layouts and signal only on a real change; undo steps, reloads
// and the other operations that span several parts are `EditorModel`'s.
//
// The badge count of a large screen takes a while, so a change of either layout starts it on a
// thread of the session's own; `changeCount` waits for it, `knownChangeCount` does not. An edit
// of a few pages is counted from them at once, when that thread is not busy.
class EditorSession : public QObject {
    Q_OBJECT

public:
    // Counts the changes between a baseline and a layout for the Apply badge. Runs on the
    // session's counting thread, one count at a time.
    using ChangeCounter = std::function<std::size_t(const tessellon::HomeScreenLayout& baseline,
                                                    const tessellon::HomeScreenLayout& layout)>;

    // Starts unedited: the layout is the baseline.
    EditorSession(tessellon::DeviceMetrics metrics, tessellon::HomeScreenLayout baseline, QObject* parent = nullptr);
    // Waits for a count under way: the counter may refer to what outlives the session only.
    ~EditorSession() override;

    // The session's one undo stack, owned by the session.
    QUndoStack* undoStack() const { return undoStack_; }

    const tessellon::DeviceMetrics& metrics() const { return metrics_; }
    const tessellon::HomeScreenLayout& baseline() const { return baseline_; }
    const tessellon::HomeScreenLayout& layout() const { return layout_; }

    bool edited() const { return edited_; }
    // Waits for the count of the current layouts when it is still under way.
    int changeCount() const;
    // The count of the current layouts once worked out, without waiting; `changeCountChanged`
    // follows when it becomes known.
    std::optional<int> knownChangeCount() const;

    // Never below 0.
    int currentPage() const { return currentPage_; }
    const std::optional<QString>& editError() const { return editError_; }
    const std::optional<tessellon::EntryLocation>& openFolder() const { return openFolder_; }

signals:
    void metricsChanged();
    void baselineChanged();
    void layoutChanged();
    void currentPageChanged();
    void editErrorChanged();
    void openFolderChanged();
    // The count of the current layouts is known.
    void changeCountChanged();

private:
    // The session's model is the one writer; tests put states in place through their access.
    friend class EditorModel;
    friend struct EditorTestAccess;

    void setMetrics(const tessellon::DeviceMetrics& metrics);
    void setBaseline(const tessellon::HomeScreenLayout& layout);
    // Puts a layout in place as it is: no undo step, no clamping of the page. Edits go through
    // `EditorModel::edit`.
    void setLayout(const tessellon::HomeScreenLayout& layout);
    // The change summary's count when none is set.
    void setChangeCounter(ChangeCounter counter);
    void setCurrentPage(int page);
    // Keeps the page shown within the layout's pages.
    void clampCurrentPage();
    void setEditError(const std::optional<QString>& text);
    void setOpenFolder(const std::optional<tessellon::EntryLocation>& location);

    void layoutsChanged();
    // Counts the current layouts on the counting thread.
    void startCount();

    tessellon::DeviceMetrics metrics_;
    tessellon::HomeScreenLayout baseline_;
    tessellon::HomeScreenLayout layout_;
    bool edited_ = false;
    ChangeCounter changeCounter_;
    // Empty until the count of the current layouts is known.
    mutable std::optional<int> changeCount_;
    // The current count's state: a count that finds it changed is no longer wanted.
    std::shared_ptr<std::atomic<unsigned>> countGeneration_ = std::make_shared<std::atomic<unsigned>>(0);
    mutable std::shared_future<std::size_t> pendingCount_;
    int currentPage_ = 0;
    std::optional<QString> editError_;
    std::optional<tessellon::EntryLocation> openFolder_;
    QUndoStack* undoStack_ = nullptr;
    // The change count's state, shared with the counting thread.
    struct Counted {
        std::mutex mutex;
        tessellon::LayoutChangeCount count;
    };
    std::shared_ptr<Counted> counted_;
    std::unique_ptr<QThreadPool> counting_;
};

}  // namespace quorvane

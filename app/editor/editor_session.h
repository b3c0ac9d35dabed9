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
#include <memory>
#include <mutex>
#include <optional>

class QUndoStack;

namespace quorvane {

class Executors;
struct Job;

// The edit session's state: the layout as last read from the device (`baseline`), the layout
// being edited (`layout`) with whether they differ, the device's metrics, the one undo stack,
// the page shown, the open folder and the last refused edit. Its setters keep the edited state
// and the badge count with the two layouts and signal only on a real change; undo steps, reloads
// and the other operations that span several parts are `EditorModel`'s.
//
// The badge count of a large screen takes a while, so each change of either layout starts it
// on the store pool; `knownChangeCount` has it once it is back, and `changeCountChanged` says so.
// An edit of a few pages is counted from them at once, when the pool is not busy with the count.
class EditorSession : public QObject {
    Q_OBJECT

public:
    // Counts the changes between a baseline and a layout for the Apply badge. Runs on the
    // store pool, perhaps still after the session has gone: it owns what it uses.
    using ChangeCounter = std::function<std::size_t(const tessellon::HomeScreenLayout& baseline,
                                                    const tessellon::HomeScreenLayout& layout)>;

    // Starts unedited: the layout is the baseline. Counts run on `executors`, which must
    // outlive the session.
    EditorSession(Executors& executors, tessellon::DeviceMetrics metrics, tessellon::HomeScreenLayout baseline,
                  QObject* parent = nullptr);

    // The session's one undo stack, owned by the session.
    QUndoStack* undoStack() const { return undoStack_; }

    const tessellon::DeviceMetrics& metrics() const { return metrics_; }
    const tessellon::HomeScreenLayout& baseline() const { return baseline_; }
    const tessellon::HomeScreenLayout& layout() const { return layout_; }

    bool edited() const { return edited_; }
    // The count of the current layouts once worked out (0 unedited), nothing while it is
    // under way; `changeCountChanged` follows when it becomes known.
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
    // Counts the current layouts on the store pool.
    void startCount();
    Job count(unsigned generation);

    tessellon::DeviceMetrics metrics_;
    tessellon::HomeScreenLayout baseline_;
    tessellon::HomeScreenLayout layout_;
    bool edited_ = false;
    ChangeCounter changeCounter_;
    Executors& executors_;
    // Empty until the count of the current layouts is known.
    std::optional<int> changeCount_;
    // The current count's state: a count that finds it changed is no longer wanted.
    std::shared_ptr<std::atomic<unsigned>> countGeneration_ = std::make_shared<std::atomic<unsigned>>(0);
    int currentPage_ = 0;
    std::optional<QString> editError_;
    std::optional<tessellon::EntryLocation> openFolder_;
    QUndoStack* undoStack_ = nullptr;
    // The change count's state, shared with the counts on the store pool.
    struct Counted {
        std::mutex mutex;
        tessellon::LayoutChangeCount count;
    };
    std::shared_ptr<Counted> counted_ = std::make_shared<Counted>();
};

}  // namespace quorvane

#pragma once

#include "tessellon/model/device_metrics.h"
#include "tessellon/model/layout.h"
#include "tessellon/operations/entry_location.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

class QUndoStack;

namespace quorvane {

// The edit session's state: the layout as last read from the device (`baseline`), the layout
// being edited (`layout`) with whether they differ, the device's metrics, the one undo stack,
// the page shown, the open folder and the last refused edit. Its setters keep the edited state
// and the badge count with the two layouts and signal only on a real change; undo steps, reloads
// and the other operations that span several parts are `EditorModel`'s.
class EditorSession : public QObject {
    Q_OBJECT

public:
    // Counts the changes between a baseline and a layout for the Apply badge.
    using ChangeCounter = std::function<std::size_t(const tessellon::HomeScreenLayout& baseline,
                                                    const tessellon::HomeScreenLayout& layout)>;

    // Starts unedited: the layout is the baseline.
    EditorSession(tessellon::DeviceMetrics metrics, tessellon::HomeScreenLayout baseline, QObject* parent = nullptr);

    // The session's one undo stack, owned by the session.
    QUndoStack* undoStack() const { return undoStack_; }

    const tessellon::DeviceMetrics& metrics() const { return metrics_; }
    void setMetrics(const tessellon::DeviceMetrics& metrics);
    const tessellon::HomeScreenLayout& baseline() const { return baseline_; }
    void setBaseline(const tessellon::HomeScreenLayout& layout);
    const tessellon::HomeScreenLayout& layout() const { return layout_; }
    // Puts a layout in place as it is: no undo step, no clamping of the page. Edits go through
    // `EditorModel::edit`.
    void setLayout(const tessellon::HomeScreenLayout& layout);

    bool edited() const { return edited_; }
    int changeCount() const;
    // The change summary's count when none is set.
    void setChangeCounter(ChangeCounter counter);

    // Never below 0.
    int currentPage() const { return currentPage_; }
    void setCurrentPage(int page);
    // Keeps the page shown within the layout's pages.
    void clampCurrentPage();

    const std::optional<QString>& editError() const { return editError_; }
    void setEditError(const std::optional<QString>& text);

    const std::optional<tessellon::EntryLocation>& openFolder() const { return openFolder_; }
    void setOpenFolder(const std::optional<tessellon::EntryLocation>& location);

signals:
    void metricsChanged();
    void baselineChanged();
    void layoutChanged();
    void currentPageChanged();
    void editErrorChanged();
    void openFolderChanged();

private:
    void layoutsChanged();

    tessellon::DeviceMetrics metrics_;
    tessellon::HomeScreenLayout baseline_;
    tessellon::HomeScreenLayout layout_;
    bool edited_ = false;
    ChangeCounter changeCounter_;
    // Empty until asked for after the layout or the baseline changed.
    mutable std::optional<int> changeCount_;
    int currentPage_ = 0;
    std::optional<QString> editError_;
    std::optional<tessellon::EntryLocation> openFolder_;
    QUndoStack* undoStack_ = nullptr;
};

}  // namespace quorvane

#include "app/editor/editor_session.h"

#include "app/core/assign.h"

#include "tessellon/operations/change_summary.h"

#include <QUndoStack>

#include <algorithm>

namespace quorvane {

EditorSession::EditorSession(tessellon::DeviceMetrics metrics, tessellon::HomeScreenLayout baseline, QObject* parent)
    : QObject(parent), metrics_(std::move(metrics)), baseline_(std::move(baseline)), layout_(baseline_),
      undoStack_(new QUndoStack(this)) {}

void EditorSession::setMetrics(const tessellon::DeviceMetrics& metrics) {
    if (assignIfChanged(metrics_, metrics)) emit metricsChanged();
}

void EditorSession::setBaseline(const tessellon::HomeScreenLayout& layout) {
    if (!assignIfChanged(baseline_, layout)) return;
    layoutsChanged();
    emit baselineChanged();
}

void EditorSession::setLayout(const tessellon::HomeScreenLayout& layout) {
    if (!assignIfChanged(layout_, layout)) return;
    layoutsChanged();
    emit layoutChanged();
}

void EditorSession::layoutsChanged() {
    edited_ = !(layout_ == baseline_);
    changeCount_.reset();
}

int EditorSession::changeCount() const {
    if (!edited_) return 0;
    if (!changeCount_) {
        changeCount_ = int(changeCounter_ ? changeCounter_(baseline_, layout_)
                                          : tessellon::LayoutChangeSummary::summarize(baseline_, layout_).size());
    }
    return *changeCount_;
}

void EditorSession::setChangeCounter(ChangeCounter counter) {
    changeCounter_ = std::move(counter);
    changeCount_.reset();
}

void EditorSession::setCurrentPage(int page) {
    page = std::max(page, 0);
    if (assignIfChanged(currentPage_, page)) emit currentPageChanged();
}

void EditorSession::clampCurrentPage() {
    const int pages = static_cast<int>(layout_.pages.size());
    setCurrentPage(std::min(currentPage_, std::max(pages - 1, 0)));
}

void EditorSession::setEditError(const std::optional<QString>& text) {
    if (assignIfChanged(editError_, text)) emit editErrorChanged();
}

void EditorSession::setOpenFolder(const std::optional<tessellon::EntryLocation>& location) {
    if (assignIfChanged(openFolder_, location)) emit openFolderChanged();
}

}  // namespace quorvane

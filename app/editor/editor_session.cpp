#include "app/editor/editor_session.h"

#include "app/core/assign.h"
#include "app/core/executors.h"
#include "app/core/job.h"

#include "tessellon/operations/change_summary.h"

#include <QUndoStack>

#include <algorithm>
#include <mutex>
#include <utility>

namespace quorvane {

EditorSession::EditorSession(Executors& executors, tessellon::DeviceMetrics metrics,
                             tessellon::HomeScreenLayout baseline, QObject* parent)
    : QObject(parent), metrics_(std::move(metrics)), baseline_(std::move(baseline)), layout_(baseline_),
      executors_(executors), undoStack_(new QUndoStack(this)) {
    startCount();
}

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
    startCount();
}

void EditorSession::startCount() {
    const unsigned generation = ++*countGeneration_;
    if (!changeCounter_) {
        // An edit of a few pages is counted from those pages at once, so the badge comes with
        // the edit; the count's other state is kept up on the store pool, which may hold it.
        std::optional<std::size_t> n;
        if (std::unique_lock lock(counted_->mutex, std::try_to_lock); lock.owns_lock() && edited_)
            n = counted_->count.countChangedPages(baseline_, layout_);
        if (n) {
            changeCount_ = static_cast<int>(*n);
            emit changeCountChanged();
            return;
        }
    }
    // Unedited, the count is 0; the summary's count is still made ready for the next edit.
    if (edited_ || !changeCounter_) count(generation);
}

Job EditorSession::count(unsigned generation) {
    // Copies share the layouts' pages, so they cost a pointer per page.
    auto counting = [current = countGeneration_, generation, counter = changeCounter_, state = counted_,
                     baseline = baseline_, layout = layout_,
                     library = executors_.library()]() -> std::optional<std::size_t> {
        // Changed again before it began: no longer wanted.
        if (*current != generation) return std::nullopt;
        if (counter) return counter(baseline, layout);
        const std::lock_guard lock(state->mutex);
        return state->count.count(baseline, layout, *library);
    };
    const bool edited = edited_;
    auto counted = co_await executors_.run(RunOn::storePool, this, counting);
    if (!edited || *countGeneration_ != generation) co_return;
    // A count that failed leaves the badge without a number, as while it was under way.
    if (!counted || !counted.value()) co_return;
    changeCount_ = static_cast<int>(*counted.value());
    emit changeCountChanged();
}

std::optional<int> EditorSession::knownChangeCount() const {
    if (!edited_) return 0;
    return changeCount_;
}

void EditorSession::setChangeCounter(ChangeCounter counter) {
    changeCounter_ = std::move(counter);
    changeCount_.reset();
    startCount();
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

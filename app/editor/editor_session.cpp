#include "app/editor/editor_session.h"

#include "app/core/assign.h"

#include "tessellon/operations/change_summary.h"

#include <QThreadPool>
#include <QUndoStack>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace quorvane {

EditorSession::EditorSession(tessellon::DeviceMetrics metrics, tessellon::HomeScreenLayout baseline, QObject* parent)
    : QObject(parent), metrics_(std::move(metrics)), baseline_(std::move(baseline)), layout_(baseline_),
      undoStack_(new QUndoStack(this)), counted_(std::make_shared<Counted>()),
      counting_(std::make_unique<QThreadPool>()) {
    counting_->setMaxThreadCount(1);
    startCount();
}

EditorSession::~EditorSession() {
    ++*countGeneration_;
    counting_->clear();
    counting_->waitForDone();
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
    pendingCount_ = {};
    if (!changeCounter_) {
        // An edit of a few pages is counted from those pages at once, so the badge comes with
        // the edit; the count's other state is kept up on the counting thread, which may hold it.
        std::unique_lock lock(counted_->mutex, std::try_to_lock);
        if (lock.owns_lock() && edited_) {
            if (const auto n = counted_->count.countChangedPages(baseline_, layout_)) {
                changeCount_ = int(*n);
                emit changeCountChanged();
                return;
            }
        }
    }
    if (!edited_) {
        // Unedited: the count is 0, and the state the next edit is counted from is made ready.
        if (!changeCounter_) {
            counting_->start(
                [generation, current = countGeneration_, counted = counted_, baseline = baseline_, layout = layout_] {
                    if (*current != generation) return;
                    std::lock_guard lock(counted->mutex);
                    counted->count.count(baseline, layout);
                });
        }
        return;
    }
    auto promise = std::make_shared<std::promise<std::size_t>>();
    pendingCount_ = promise->get_future().share();
    // Copies share the layouts' pages, so they cost a pointer per page.
    counting_->start([promise, generation, current = countGeneration_, counter = changeCounter_, counted = counted_,
                      baseline = baseline_, layout = layout_, self = this] {
        if (*current != generation) {
            promise->set_exception(std::make_exception_ptr(std::runtime_error("superseded")));
            return;
        }
        try {
            if (counter) {
                promise->set_value(counter(baseline, layout));
            } else {
                std::lock_guard lock(counted->mutex);
                promise->set_value(counted->count.count(baseline, layout));
            }
        } catch (...) {
            // On a pool thread: whatever the count throws reaches the one waiting for it.
            promise->set_exception(std::current_exception());
            return;
        }
        // The session waits for this job before it goes, so it is still there to post to.
        QMetaObject::invokeMethod(
            self,
            [self, generation] {
                if (*self->countGeneration_ != generation) return;
                // Also when changeCount() got it first: the badge waits for this signal.
                if (!self->changeCount_) self->changeCount_ = int(self->pendingCount_.get());
                emit self->changeCountChanged();
            },
            Qt::QueuedConnection);
    });
}

int EditorSession::changeCount() const {
    if (!edited_) return 0;
    if (!changeCount_) changeCount_ = int(pendingCount_.get());
    return *changeCount_;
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

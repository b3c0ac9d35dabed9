/*
 * Keeps each waiting text in a deque in the order it was announced, with one clock timer set for
 * the moment the head becomes due. The announce, keep and drop calls edit the deque and then
 * re-arm that timer through schedule. When the timer fires, sayDue says every head that is due,
 * and the widget and text said last are remembered so a repeat is skipped. The Watcher clears that
 * memory once the widget hides.
 */
#include "app/views/ui/announcement_queue.h"

#include "app/core/clock.h"

#include <QEvent>

#include <algorithm>
#include <utility>

namespace quorvane::ui {

namespace {

// Timers of a real clock are rounded to milliseconds.
constexpr double slack = 1e-6;

}  // namespace

AnnouncementQueue::AnnouncementQueue(Clock& clock, double holdSeconds, Say say)
    : clock_(clock), hold_(holdSeconds), say_(std::move(say)) {}

AnnouncementQueue::~AnnouncementQueue() {
    // The watcher's filter is removed from the last widget, which may outlive the queue.
    if (timer_) clock_.cancel(*timer_);
    forgetSaid();
}

bool AnnouncementQueue::Watcher::eventFilter(QObject* watched, QEvent* event) {
    // Only the widget said last matters; the event still passes on unfiltered.
    if (event->type() == QEvent::Hide && watched == queue_.lastShownBy_) queue_.forgetSaid();
    return QObject::eventFilter(watched, event);
}

void AnnouncementQueue::forgetSaid() {
    if (lastShownBy_) lastShownBy_->removeEventFilter(&watcher_);
    lastShownBy_ = nullptr;
    lastText_.clear();
}

void AnnouncementQueue::announce(QWidget* shownBy, const QString& text, std::function<void()> said) {
    if (!shownBy || text.isEmpty()) return;
    auto it =
        std::find_if(waiting_.begin(), waiting_.end(), [shownBy](const Entry& e) { return e.shownBy == shownBy; });
    if (it != waiting_.end()) {
        if (it->text == text) {
            if (said) it->said = std::move(said);
            return;
        }
        // Replaced on screen before it was said: the new text waits its own hold, behind the rest.
        waiting_.erase(it);
    }
    // `since` is taken now, so a replaced text starts its hold over, while a repeated text
    // returned above kept its first `since`.
    waiting_.push_back({shownBy, text, clock_.monotonicSeconds(), std::move(said)});
    schedule();
}

bool AnnouncementQueue::keep(QWidget* shownBy, const QString& text) {
    auto it =
        std::find_if(waiting_.begin(), waiting_.end(), [shownBy](const Entry& e) { return e.shownBy == shownBy; });
    if (it == waiting_.end()) return false;
    it->text = text;
    return true;
}

void AnnouncementQueue::drop(QWidget* shownBy) {
    std::erase_if(waiting_, [shownBy](const Entry& e) { return e.shownBy == shownBy; });
    if (lastShownBy_ == shownBy) forgetSaid();
    schedule();
}

bool AnnouncementQueue::stillSaid(const Entry& entry) const {
    return lastShownBy_ && lastShownBy_->isVisible() && lastText_ == entry.text;
}

void AnnouncementQueue::schedule() {
    if (timer_) clock_.cancel(*timer_);
    timer_.reset();
    if (waiting_.empty()) return;
    // With a hold of 0.4, a head since 10.0 and the last said at 10.3, it is due at max(10.4,
    // 10.7) = 10.7; at 10.5 the timer waits 0.2 seconds.
    double due = waiting_.front().since + hold_;
    if (lastSaidAt_) due = std::max(due, *lastSaidAt_ + hold_);
    timer_ = clock_.after(std::max(0.0, due - clock_.monotonicSeconds()), &context_, [this] {
        timer_.reset();
        sayDue();
    });
}

void AnnouncementQueue::sayDue() {
    const double now = clock_.monotonicSeconds();
    while (!waiting_.empty()) {
        Entry& head = waiting_.front();
        // Its text left the screen before it was said.
        if (!head.shownBy || !head.shownBy->isVisible()) {
            waiting_.pop_front();
            continue;
        }
        double due = head.since + hold_;
        if (lastSaidAt_) due = std::max(due, *lastSaidAt_ + hold_);
        // A head due within `slack` of now is said now; a later one waits for the timer schedule
        // sets below.
        if (due > now + slack) break;
        Entry entry = std::move(head);
        waiting_.pop_front();
        // The same text from the same visible widget is not said again, yet its `said` still runs.
        if (!stillSaid(entry)) {
            forgetSaid();
            entry.shownBy->installEventFilter(&watcher_);
            lastShownBy_ = entry.shownBy;
            lastText_ = entry.text;
            lastSaidAt_ = now;
            say_(entry.shownBy, entry.text);
        }
        if (entry.said) entry.said();
    }
    // Re-arms the timer for what is left, or leaves none when the deque is empty.
    schedule();
}

}  // namespace quorvane::ui

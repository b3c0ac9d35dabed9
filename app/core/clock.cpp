/*
 * Two clocks behind one interface: the system one runs callbacks on Qt single-shot timers and
 * tracks pending ids for cancel, while the manual one holds its own timer list and fires only when
 * advance moves elapsed time.
 */
#include "app/core/clock.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorvane {

double SystemClock::monotonicSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::chrono::system_clock::time_point SystemClock::now() const { return std::chrono::system_clock::now(); }

int SystemClock::after(double seconds, QObject* context, std::function<void()> fn) {
    int id = ++next_;
    auto alive = std::make_shared<bool>(true);
    live_[id] = alive;
    // A zero, negative, infinite or NaN wait fires on the next event-loop turn; 1.2345 seconds
    // rounds to 1235 ms.
    int ms = std::isfinite(seconds) && seconds > 0 ? static_cast<int>(std::lround(seconds * 1000.0)) : 0;
    QPointer<QObject> guard(context);
    bool hasContext = context != nullptr;
    QTimer::singleShot(ms, [this, id, alive, guard, hasContext, fn = std::move(fn)] {
        // Cancel only clears the shared flag, so the timer still fires and returns here without
        // touching live_, whose entry cancel already erased.
        if (!*alive) return;
        live_.erase(id);
        // The id leaves live_ before this check, so a timer whose context died still frees its
        // entry.
        if (hasContext && !guard) return;
        fn();
    });
    return id;
}

void SystemClock::cancel(int id) {
    auto it = live_.find(id);
    if (it == live_.end()) return;
    *it->second = false;
    live_.erase(it);
}

ManualClock::ManualClock(std::chrono::system_clock::time_point start) : start_(start) {}

ManualClock::~ManualClock() {
    // Dropping a pending wait unwinds its job, which must find the clock still whole.
    while (!timers_.empty()) {
        // Each pass swaps the list out before destroying it, so a dropped callback that schedules
        // again lands in a fresh list that the next pass drops.
        auto dropped = std::exchange(timers_, {});
    }
}

std::chrono::system_clock::time_point ManualClock::now() const {
    return start_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        std::chrono::duration<double>(elapsed_.load()));
}

int ManualClock::after(double seconds, QObject* context, std::function<void()> fn) {
    requested_.push_back(seconds);
    int id = ++next_;
    timers_.push_back(
        {elapsed_.load() + std::max(0.0, seconds), id, QPointer<QObject>(context), context != nullptr, std::move(fn)});
    return id;
}

void ManualClock::cancel(int id) {
    auto it = std::find_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; });
    if (it == timers_.end()) return;
    // Destroyed after leaving the list: dropping a callback may unwind a job that schedules again.
    Timer cancelled = std::move(*it);
    timers_.erase(it);
}

void ManualClock::advance(double seconds) {
    double target = elapsed_.load() + std::max(0.0, seconds);
    for (;;) {
        auto due = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
            return a.due < b.due || (a.due == b.due && a.id < b.id);
        });
        if (due == timers_.end() || due->due > target) break;
        Timer timer = std::move(*due);
        timers_.erase(due);
        // elapsed_ moves to each due time before its callback runs, so now() inside it reads that
        // time, and a timer it schedules within the target is found by the next scan.
        elapsed_ = std::max(elapsed_.load(), timer.due);
        if (!timer.hasContext || timer.context) timer.fn();
    }
    elapsed_ = target;
}

}  // namespace quorvane

#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QPointer>

class QObject;

namespace quorvane {

// Every wait and every "now" of the app goes through a clock, so tests run waits of
// seconds in microseconds with a manual one.
class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic seconds, for elapsed times.
    virtual double monotonicSeconds() const = 0;
    // Wall-clock time, for stamps and relative dates. Safe from any thread.
    virtual std::chrono::system_clock::time_point now() const = 0;
    // Runs `fn` on the GUI thread after `seconds`, unless `context` is gone by then.
    // The returned id cancels it.
    virtual int after(double seconds, QObject* context, std::function<void()> fn) = 0;
    virtual void cancel(int id) = 0;
};

class SystemClock final : public Clock {
public:
    double monotonicSeconds() const override;
    std::chrono::system_clock::time_point now() const override;
    int after(double seconds, QObject* context, std::function<void()> fn) override;
    void cancel(int id) override;

private:
    int next_ = 0;
    std::map<int, std::shared_ptr<bool>> live_;
};

// Time stands still until `advance` moves it; due callbacks then run in time order (ties in
// the order they were scheduled), including ones that they schedule within the span.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::chrono::system_clock::time_point start = std::chrono::system_clock::time_point{});
    ~ManualClock() override;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    double monotonicSeconds() const override { return elapsed_.load(); }
    std::chrono::system_clock::time_point now() const override;
    int after(double seconds, QObject* context, std::function<void()> fn) override;
    void cancel(int id) override;

    void advance(double seconds);
    // Seconds of every wait scheduled so far, in order (cancelled ones included).
    const std::vector<double>& requestedWaits() const { return requested_; }
    std::size_t pending() const { return timers_.size(); }

private:
    struct Timer {
        double due;
        int id;
        QPointer<QObject> context;
        bool hasContext;
        std::function<void()> fn;
    };

    std::chrono::system_clock::time_point start_;
    // Read by device-queue jobs that stamp their work while the GUI thread advances it.
    std::atomic<double> elapsed_ = 0;
    int next_ = 0;
    std::vector<Timer> timers_;
    std::vector<double> requested_;
};

}  // namespace quorvane

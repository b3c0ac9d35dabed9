/*
 * Tracks a verified write through a wrapping SpringBoard session that passes each request to the
 * inner session unchanged. The icon-state reads and writes also advance a shared, locked step and
 * print its line. Steps change only after arm(); before that every request passes through silently
 * and the step stays idle. The first armed read ends the stale check, a write moves the step to
 * writing and then settling, and the next read is taken as the read-back, while sleep() turns the
 * settle into a countdown.
 */
#include "write_progress.h"

#include <cmath>
#include <string>

namespace quorvane::cli {

class WriteProgress::Session final : public SpringBoardSession {
public:
    Session(WriteProgress& progress, std::shared_ptr<SpringBoardSession> inner)
        : progress_(progress), inner_(std::move(inner)) {}

    TransportKind transport() const override { return inner_->transport(); }

    // An armed write reads twice: the stale check before the snapshot, the read-back after the settle.
    PlistValue getIconState() override {
        // A read that finds the step at settling follows a write, so it is the read-back; any
        // other read leaves the steps alone unless it is the one ending the stale check.
        const bool sent = progress_.step() == Step::settling;
        if (sent) progress_.enter(Step::readBack, "Reading the home screen back");
        PlistValue state = inner_->getIconState();
        if (sent) {
            progress_.enter(Step::compare, "Comparing it with the prediction");
        } else if (progress_.step() == Step::staleCheck) {
            progress_.begin();
            progress_.enter(Step::snapshot, "Checking for changes since the plan and taking a snapshot");
        }
        return state;
    }

    void setIconState(PlistValue state) override {
        progress_.enter(Step::writing, "Writing the layout");
        inner_->setIconState(std::move(state));
        // The null text prints no line here, because sleep()'s countdown shows the settle instead.
        progress_.enter(Step::settling, nullptr);
    }

    IconStateRequest prepareIconState(const HomeScreenLayout& state) const override {
        return inner_->prepareIconState(state);
    }

    void sendIconState(IconStateRequest request) override {
        progress_.enter(Step::writing, "Writing the layout");
        inner_->sendIconState(std::move(request));
        progress_.enter(Step::settling, nullptr);
    }

    PlistValue getHomeScreenIconMetrics() override { return inner_->getHomeScreenIconMetrics(); }
    Bytes getIconPNGData(const std::string& displayIdentifier) override {
        return inner_->getIconPNGData(displayIdentifier);
    }
    Bytes getHomeScreenWallpaperPNGData() override { return inner_->getHomeScreenWallpaperPNGData(); }
    std::int64_t getInterfaceOrientation() override { return inner_->getInterfaceOrientation(); }

private:
    WriteProgress& progress_;
    std::shared_ptr<SpringBoardSession> inner_;
};

WriteProgress::WriteProgress(ShownStream* out, Sleeper sleeper, std::function<void()> begun)
    : out_(out), sleeper_(std::move(sleeper)), begun_(std::move(begun)) {}

void WriteProgress::begin() {
    if (begun_) begun_();
}

void WriteProgress::arm() {
    std::lock_guard guard(lock_);
    armed_ = true;
    step_ = Step::staleCheck;
}

std::shared_ptr<SpringBoardSession> WriteProgress::wrap(std::shared_ptr<SpringBoardSession> inner) {
    return std::make_shared<Session>(*this, std::move(inner));
}

WriteProgress::Step WriteProgress::step() const {
    std::lock_guard guard(lock_);
    return step_;
}

void WriteProgress::enter(Step step, const char* text) {
    {
        std::lock_guard guard(lock_);
        if (!armed_) return;
        step_ = step;
    }
    // Printing happens after the lock is released; an unarmed object or a null text prints
    // nothing.
    if (out_ && text) *out_ << text << "\xE2\x80\xA6\n" << std::flush;
}

void WriteProgress::sleep(double seconds) {
    const auto rest = [this](double s) { sleepWith(sleeper_, s); };
    // Example: 3.4 s while settling sleeps 0.4 s, then shows 3, 2 and 1 on one line a second
    // apart, then done; under 1 s, outside settling or with no stream, it only sleeps.
    if (step() != Step::settling || !out_ || seconds < 1.0) return rest(seconds);
    // Whole seconds counted down on one line, the fraction slept first.
    const double whole = std::floor(seconds);
    rest(seconds - whole);
    for (int left = static_cast<int>(whole); left > 0; --left) {
        out_->returnToLineStart();
        *out_ << "Waiting for the device to settle: " << left << " s " << std::flush;
        rest(1.0);
    }
    out_->returnToLineStart();
    *out_ << "Waiting for the device to settle: done\n" << std::flush;
}

} // namespace quorvane::cli

#pragma once

// Snapshot stores filled through the library's own store, and gates that hold a history load
// or a device read until the test lets it go.

#include "app/core/job.h"
#include "app/history/write_history_model.h"

#include "support/temp_folder.h"
#include "tessellon/codec/layout_codec.h"
#include "tessellon/model/plist_value.h"
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/verification/write_plan.h"
#include "tessellon/verification/write_report_record.h"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace history_test {

using tessellon::PlistValue;

inline PlistValue app(const std::string& bundle) {
    return PlistValue::dict(
        {{"displayIdentifier", PlistValue::string(bundle)}, {"bundleIdentifier", PlistValue::string(bundle)}});
}

// An icon state: the dock list, then one list per page.
inline PlistValue iconState(const std::vector<std::vector<std::string>>& lists) {
    tessellon::PlistArray top;
    for (const auto& list : lists) {
        tessellon::PlistArray entries;
        for (const auto& bundle : list) entries.push_back(app(bundle));
        top.push_back(PlistValue::array(std::move(entries)));
    }
    return PlistValue::array(std::move(top));
}

// Three states of one device's history: a page of three, two of them swapped, then one gone.
inline const PlistValue stateA = iconState({{"d"}, {"one", "two", "three"}});
inline const PlistValue stateB = iconState({{"d"}, {"two", "one", "three"}});
inline const PlistValue stateC = iconState({{"d"}, {"two", "one"}});

// Two writes on "AAA" (by the app, then by an agent), then one on "BBB".
inline void saveThreeWrites(const tessellon::SnapshotStore& store) {
    store.save(stateA, "AAA", "gui-apply", tessellon::Date(100), tessellon::SnapshotProvenance::app());
    store.save(stateB, "AAA", "mcp-apply", tessellon::Date(200), tessellon::SnapshotProvenance::agent());
    store.save(stateC, "BBB", "gui-apply", tessellon::Date(300), tessellon::SnapshotProvenance::app());
}

inline tessellon::HomeScreenLayout layoutOf(const PlistValue& state) { return tessellon::LayoutCodec::decode(state); }

inline void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Stores a report for a saved snapshot: clean, or with the given unexpected differences.
inline void saveReport(const tessellon::SnapshotStore& store, const tessellon::Snapshot& snapshot,
                       const PlistValue& before, const PlistValue& after,
                       std::vector<tessellon::LayoutDifference> unexpected = {}) {
    tessellon::WriteReport report;
    report.plan.baselineWire = before;
    report.plan.baseline = layoutOf(before);
    report.plan.target = layoutOf(after);
    report.snapshot = snapshot;
    report.unexpectedDifferences = std::move(unexpected);
    tessellon::saveReport(store, report);
}

// Starts a task as an outermost job and notes when it has ended.
inline std::shared_ptr<bool> start(quorvane::Task<void> task) {
    auto done = std::make_shared<bool>(false);
    [](quorvane::Task<void> t, std::shared_ptr<bool> flag) -> quorvane::Job {
        co_await std::move(t);
        *flag = true;
    }(std::move(task), done);
    return done;
}

// Holds pool threads until opened (a mutex and a condition variable, since the loader runs off
// the GUI thread).
class BlockingGate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        --waiting_;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

// An entries loader that records its calls, can hold them at a gate per device and phase, and
// can fail, and otherwise builds the library's real history.
class RecordingLoader {
public:
    struct Call {
        std::string udid;
        bool withCurrent;
    };

    // Holds calls for `udid` in the given phase (false: from snapshots alone) until opened.
    std::shared_ptr<BlockingGate> hold(const std::string& udid, bool withCurrent) {
        std::lock_guard lock(mutex_);
        auto gate = std::make_shared<BlockingGate>();
        gates_.push_back({udid, withCurrent, gate});
        return gate;
    }
    // The second phase fails as the data folder does when `path` cannot be read.
    void failSecondPhase(std::filesystem::path path) {
        std::lock_guard lock(mutex_);
        secondPhaseFailure_ = std::move(path);
    }
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::size_t count() const { return calls().size(); }

    quorvane::WriteHistoryModel::EntriesLoader loader() {
        return [this](const tessellon::SnapshotStore& store, const std::string& udid,
                      const std::optional<tessellon::HomeScreenLayout>& current) {
            std::shared_ptr<BlockingGate> gate;
            std::optional<std::string> failure;
            {
                std::lock_guard lock(mutex_);
                calls_.push_back({udid, current.has_value()});
                for (const auto& g : gates_)
                    if (g.udid == udid && g.withCurrent == current.has_value()) gate = g.gate;
                if (current) failure = secondPhaseFailure_;
            }
            if (gate) gate->wait();
            if (failure)
                throw std::filesystem::filesystem_error("cannot read", *failure,
                                                        std::make_error_code(std::errc::permission_denied));
            return tessellon::WriteHistory::entries(store, udid, current);
        };
    }

private:
    struct Held {
        std::string udid;
        bool withCurrent;
        std::shared_ptr<BlockingGate> gate;
    };
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::vector<Held> gates_;
    std::optional<std::filesystem::path> secondPhaseFailure_;
};

// A device reader whose answers the test gives when it chooses.
class GatedReader {
public:
    using CurrentLayout = quorvane::CurrentLayout;

    quorvane::WriteHistoryModel::Reader reader(QObject* context) {
        return [this, context](std::string udid) { return read(this, context, std::move(udid)); };
    }
    void answer(CurrentLayout value) { pending_->finish(std::move(value)); }
    // Later calls wait for a new answer.
    void rearm() { pending_ = std::make_shared<quorvane::SharedResult<CurrentLayout>>(); }

    std::vector<std::string> udids;
    std::vector<bool> loadingWhenCalled;
    std::function<bool()> loadingProbe;

private:
    static quorvane::Task<CurrentLayout> read(GatedReader* self, QObject* context, std::string udid) {
        self->udids.push_back(udid);
        if (self->loadingProbe) self->loadingWhenCalled.push_back(self->loadingProbe());
        auto pending = self->pending_;
        co_return co_await pending->wait(context);
    }
    std::shared_ptr<quorvane::SharedResult<CurrentLayout>> pending_ =
        std::make_shared<quorvane::SharedResult<CurrentLayout>>();
};

}  // namespace history_test

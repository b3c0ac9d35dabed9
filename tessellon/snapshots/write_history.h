#pragma once

#include "tessellon/model/date.h"
#include "tessellon/model/layout.h"
#include "tessellon/operations/layout_change.h"
#include "tessellon/snapshots/snapshot.h"
#include "tessellon/snapshots/snapshot_provenance.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessellon {

class SnapshotStore;

// The history's verdict on one write.
class WriteVerification {
public:
    enum class Kind { clean, unclean, unknown, notSent };

    static WriteVerification clean() { return WriteVerification(Kind::clean, 0, {}); }
    // The writer ended after the snapshot and before the send began: the device was not changed.
    static WriteVerification notSent();
    static WriteVerification unclean(std::int64_t count) { return WriteVerification(Kind::unclean, count, {}); }
    static WriteVerification unknown(std::string reason) {
        return WriteVerification(Kind::unknown, 0, std::move(reason));
    }

    Kind kind() const { return kind_; }
    // unclean: the number of unexpected differences the report lists.
    std::int64_t count() const { return count_; }
    // unknown and notSent: why.
    const std::string& reason() const { return reason_; }
    // The verdict in a few words, the same in every program: "verified clean", "not verified
    // clean", "verification unknown" or "not sent".
    std::string words() const;

    friend bool operator==(const WriteVerification&, const WriteVerification&) = default;

private:
    WriteVerification(Kind kind, std::int64_t count, std::string reason)
        : kind_(kind), count_(count), reason_(std::move(reason)) {}
    Kind kind_;
    std::int64_t count_;
    std::string reason_;
};

// One write of a device: its pre-write snapshot, author and what it changed.
struct WriteHistoryEntry {
    // What the write's snapshot was compared with.
    class Comparand {
    public:
        enum class Kind { nextSnapshot, device };
        static Comparand nextSnapshot(Date date) { return Comparand(Kind::nextSnapshot, date); }
        static Comparand device() { return Comparand(Kind::device, Date()); }
        Kind kind() const { return kind_; }
        // nextSnapshot: that snapshot's date.
        Date date() const { return date_; }
        friend bool operator==(const Comparand&, const Comparand&) = default;

    private:
        Comparand(Kind kind, Date date) : kind_(kind), date_(date) {}
        Kind kind_;
        Date date_;
    };

    class Outcome {
    public:
        enum class Kind { changes, unreadable, notRecorded };
        static Outcome changes(std::vector<LayoutChange> changes, std::int64_t rawDifferenceCount,
                               Comparand comparedTo) {
            return Outcome(Kind::changes, std::move(changes), rawDifferenceCount, comparedTo, {});
        }
        static Outcome unreadable(std::string reason) {
            return Outcome(Kind::unreadable, {}, 0, Comparand::device(), std::move(reason));
        }
        static Outcome notRecorded() { return Outcome(Kind::notRecorded, {}, 0, Comparand::device(), {}); }

        Kind kind() const { return kind_; }
        const std::vector<LayoutChange>& changeList() const { return changes_; }
        std::int64_t rawDifferenceCount() const { return rawDifferenceCount_; }
        const Comparand& comparedTo() const { return comparedTo_; }
        // unreadable: why.
        const std::string& reason() const { return reason_; }

        friend bool operator==(const Outcome&, const Outcome&) = default;

    private:
        Outcome(Kind kind, std::vector<LayoutChange> changes, std::int64_t count, Comparand comparedTo,
                std::string reason)
            : kind_(kind), changes_(std::move(changes)), rawDifferenceCount_(count), comparedTo_(comparedTo),
              reason_(std::move(reason)) {}
        Kind kind_;
        std::vector<LayoutChange> changes_;
        std::int64_t rawDifferenceCount_;
        Comparand comparedTo_;
        std::string reason_;
    };

    Snapshot snapshot;
    SnapshotProvenance provenance = SnapshotProvenance::unlabeled();
    Outcome outcome = Outcome::notRecorded();
    // The two layouts a changes outcome compared: the snapshot's, and the next snapshot's or the
    // device's. A front end names the changes' places by the cells they stand in with them; none
    // for any other outcome.
    std::shared_ptr<const HomeScreenLayout> before;
    std::shared_ptr<const HomeScreenLayout> after;

    // The record's persisted report, when there is one.
    std::optional<PersistedWriteReport> report() const;
    // From the snapshot's record alone, never from the outcome.
    WriteVerification verification() const;
    // The change sentences of a changes outcome; empty otherwise.
    std::vector<std::string> sentences() const;
    // The newest write, when there was no device to compare it with: the change sentences its
    // report recorded; nothing when the outcome has its own or the record keeps no report.
    std::optional<std::vector<std::string>> recordedChanges() const;

    // The layouts by what they hold.
    friend bool operator==(const WriteHistoryEntry& a, const WriteHistoryEntry& b);
};

// Built on demand from a device's snapshots; keeps no state.
namespace WriteHistory {

using Loader = std::function<HomeScreenLayout(const Snapshot&)>;

// One entry per snapshot, newest first. Never throws: a failed load becomes
// an unreadable outcome.
std::vector<WriteHistoryEntry> entries(std::vector<Snapshot> snapshots, const std::optional<HomeScreenLayout>& current,
                                       const Loader& load);
// Lists the device's snapshots (whose error it throws) and loads each with
// the store and the icon-state codec.
std::vector<WriteHistoryEntry> entries(const SnapshotStore& store, const std::string& udid,
                                       const std::optional<HomeScreenLayout>& current);

} // namespace WriteHistory

} // namespace tessellon

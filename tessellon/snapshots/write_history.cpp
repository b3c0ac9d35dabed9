/*
 * Builds a device's write history: sorts the snapshots oldest first, loads each one's layout once
 * through a caller's loader, and pairs each snapshot with the one taken after it, or the newest
 * with the current device layout, to summarize what each write changed. A failed load is kept as
 * text in place of a layout, so it marks its own entry and the entry before it as unreadable
 * instead of ending the history. Verification verdicts come from each snapshot's record alone,
 * apart from the comparison. The store overload lists the snapshots with their records and reads
 * each with the store's layout reader.
 */
#include "tessellon/snapshots/write_history.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/operations/change_summary.h"
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/state/layout_diff.h"
#include "tessellon/text/text.h"

#include <algorithm>
#include <memory>
#include <variant>

namespace tessellon {

namespace {

// Oldest first: (date, sequence, file name) ascending.
bool olderFirst(const Snapshot& a, const Snapshot& b) {
    // Ties on date fall to sequence, then to file name, so snapshots with the same date still get
    // a fixed order and the pairing below is the same on every call.
    if (a.date != b.date) return a.date < b.date;
    if (a.sequence != b.sequence) return a.sequence < b.sequence;
    return text::less(a.filename(), b.filename());
}

// Turns a load failure into the text an entry shows: a codec error's description, a damaged
// snapshot's bare reason (the entry's prefix already says it could not be decoded), any other
// snapshot error's description, or else what() with invalid UTF-8 repaired.
std::string describeRecordError(const std::exception& error) {
    if (auto* codec = dynamic_cast<const CodecError*>(&error)) return codec->description();
    if (auto* snapshot = dynamic_cast<const SnapshotError*>(&error))
        return snapshot->kind() == SnapshotError::Kind::damaged ? snapshot->reason() : snapshot->description();
    return text::repairUtf8(error.what());
}

// The summary gives the change sentences, while the raw count is the length of the full diff of
// the same pair, kept beside it so the two numbers may differ.
WriteHistoryEntry::Outcome compare(const HomeScreenLayout& baseline, const HomeScreenLayout& target,
                                   WriteHistoryEntry::Comparand comparedTo) {
    return WriteHistoryEntry::Outcome::changes(LayoutChangeSummary::summarize(baseline, target),
                                               static_cast<std::int64_t>(LayoutDiff::diff(baseline, target).size()),
                                               comparedTo);
}

} // namespace

// The count is 0 and the reason is fixed text; verification() gives this only when the record
// holds no report.
WriteVerification WriteVerification::notSent() {
    return WriteVerification(Kind::notSent, 0,
                             "Not sent: the writer ended after taking this snapshot and before sending the write, so "
                             "the device was not changed by it.");
}

// Unknown breaks out to the return after the switch, which also covers any value outside the enum.
std::string WriteVerification::words() const {
    switch (kind_) {
    case Kind::clean: return "verified clean";
    case Kind::unclean: return "not verified clean";
    case Kind::notSent: return "not sent";
    case Kind::unknown: break;
    }
    return "verification unknown";
}

// A copy of the report; nothing when there is no record or the record holds no report.
std::optional<PersistedWriteReport> WriteHistoryEntry::report() const {
    if (!snapshot.record) return std::nullopt;
    return snapshot.record->report;
}

// Only a notRecorded outcome (the newest snapshot with no current layout to compare) falls back to
// the report's summary; moving out of the local copy leaves the record itself untouched.
std::optional<std::vector<std::string>> WriteHistoryEntry::recordedChanges() const {
    if (outcome.kind() != Outcome::Kind::notRecorded) return std::nullopt;
    auto stored = report();
    if (!stored) return std::nullopt;
    return std::move(stored->summary);
}

// A completed report wins over the send state, so a record marked notSent that also holds a report
// is judged by the report; a record error explains an unknown verdict only when no record gave
// one.
WriteVerification WriteHistoryEntry::verification() const {
    if (snapshot.record && snapshot.record->report) {
        const PersistedWriteReport& stored = *snapshot.record->report;
        if (stored.verifiedClean) return WriteVerification::clean();
        return WriteVerification::unclean(static_cast<std::int64_t>(stored.unexpectedDifferences.size()));
    }
    if (snapshot.record && snapshot.record->sendState == SendState::notSent) return WriteVerification::notSent();
    if (snapshot.recordError) return WriteVerification::unknown(*snapshot.recordError);
    return WriteVerification::unknown("Verification unknown: no completed report was recorded for this snapshot.");
}

// Layouts are compared by value through the pointers: two null pointers are equal, one null and
// one set are not.
bool operator==(const WriteHistoryEntry& a, const WriteHistoryEntry& b) {
    const auto same = [](const std::shared_ptr<const HomeScreenLayout>& x,
                         const std::shared_ptr<const HomeScreenLayout>& y) { return x && y ? *x == *y : !x && !y; };
    return a.snapshot == b.snapshot && a.provenance == b.provenance && a.outcome == b.outcome &&
           same(a.before, b.before) && same(a.after, b.after);
}

// One description per change; unreadable and notRecorded outcomes give none.
std::vector<std::string> WriteHistoryEntry::sentences() const {
    std::vector<std::string> result;
    if (outcome.kind() != Outcome::Kind::changes) return result;
    for (const LayoutChange& change : outcome.changeList()) result.push_back(change.description());
    return result;
}

std::vector<WriteHistoryEntry> WriteHistory::entries(std::vector<Snapshot> snapshots,
                                                     const std::optional<HomeScreenLayout>& current,
                                                     const Loader& load) {
    // Sorting the by-value copy oldest first makes index i+1 the snapshot taken right after i; the
    // reverse at the end gives newest first.
    std::sort(snapshots.begin(), snapshots.end(), olderFirst);

    // Each snapshot is loaded once, before any comparison.
    using Layout = std::shared_ptr<const HomeScreenLayout>;
    // Each slot, aligned by index with the snapshots, holds either a shared layout or the failure
    // text; sharing lets one layout be the after of one entry and the before of the next without a
    // copy.
    std::vector<std::variant<Layout, std::string>> loaded;
    loaded.reserve(snapshots.size());
    for (Snapshot& snapshot : snapshots) {
        try {
            loaded.emplace_back(std::make_shared<const HomeScreenLayout>(load(snapshot)));
        } catch (const std::exception& error) {
            // Found damaged by a whole read: its entry says so, as the snapshots' listing would.
            if (!snapshot.damage) snapshot.damage = SnapshotStore::damageFrom(error);
            loaded.emplace_back(describeRecordError(error));
        } catch (...) {
            // A loader may fail with any type: its entry says so, the rest of the history stays.
            loaded.emplace_back(std::string("unknown error"));
        }
    }

    std::vector<WriteHistoryEntry> result;
    result.reserve(snapshots.size());
    // For each snapshot: its own failure first, then the next one's failure, then a comparison
    // with the next snapshot, then with the current layout for the newest, else notRecorded. With
    // A, B, C oldest first and B failed: A is unreadable because of B, B is unreadable itself, and
    // C is compared with the current layout when one is given.
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
        WriteHistoryEntry entry;
        entry.snapshot = snapshots[i];
        // Without a record the provenance is rebuilt from the snapshot's label.
        entry.provenance =
            snapshots[i].record ? snapshots[i].record->provenance : SnapshotProvenance::fromLabel(snapshots[i].label);
        const bool hasNext = i + 1 < snapshots.size();
        if (const auto* error = std::get_if<std::string>(&loaded[i])) {
            entry.outcome = WriteHistoryEntry::Outcome::unreadable("This snapshot could not be decoded: " + *error);
        } else if (hasNext && std::holds_alternative<std::string>(loaded[i + 1])) {
            entry.outcome = WriteHistoryEntry::Outcome::unreadable(
                "The next snapshot (" + snapshots[i + 1].filename() +
                ") could not be decoded, so what this write changed cannot be shown: " +
                std::get<std::string>(loaded[i + 1]));
        } else if (hasNext) {
            entry.before = std::get<Layout>(loaded[i]);
            entry.after = std::get<Layout>(loaded[i + 1]);
            entry.outcome =
                compare(*entry.before, *entry.after, WriteHistoryEntry::Comparand::nextSnapshot(snapshots[i + 1].date));
        } else if (current) {
            entry.before = std::get<Layout>(loaded[i]);
            // The current layout is copied into a shared layout of its own, since the entry holds
            // its layouts by shared pointer.
            entry.after = std::make_shared<const HomeScreenLayout>(*current);
            entry.outcome = compare(*entry.before, *entry.after, WriteHistoryEntry::Comparand::device());
        } else {
            entry.outcome = WriteHistoryEntry::Outcome::notRecorded();
        }
        result.push_back(std::move(entry));
    }
    // Reversed so the newest write comes first.
    std::reverse(result.begin(), result.end());
    return result;
}

std::vector<WriteHistoryEntry> WriteHistory::entries(const SnapshotStore& store, const std::string& udid,
                                                     const std::optional<HomeScreenLayout>& current) {
    // The store's listing throws its own errors here; only the per-snapshot reads are caught in
    // the loop of the other overload.
    return entries(store.snapshots(udid), current,
                   [](const Snapshot& snapshot) { return SnapshotStore::readLayout(snapshot); });
}

} // namespace tessellon

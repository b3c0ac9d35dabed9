/*
 * Checks how WriteHistory turns a device's saved snapshots into a list of entries, newest first,
 * where each snapshot's layout is compared with the next newer snapshot and the newest is compared
 * with the current device layout when one is given. Each entry carries an outcome (changes, with a
 * summary, a raw diff count and what was compared; not recorded; or unreadable, with a reason), a
 * provenance, the two layouts it compared and a verification drawn only from the snapshot's
 * record. Tests fill a SnapshotStore in a temporary folder, or build snapshots by hand. They call
 * WriteHistory::entries either with the store or with a list and a loader, so loads can be counted
 * and failures injected.
 */
#include "snapshot_test_support.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/model/codec_error.h"
#include "tessellon/operations/change_summary.h"
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/snapshots/write_history.h"
#include "tessellon/state/layout_diff.h"
#include "tessellon/verification/write_plan.h"
#include "tessellon/verification/write_report_record.h"

#include <gtest/gtest.h>

using namespace tessellon;
using snapshot_test::iconState;
using snapshot_test::TempFolder;
namespace fs = std::filesystem;

namespace {

// The four states change step by step. B swaps the first two names of A's second list, C drops
// "three", and D moves "three" into the first list, so each neighbouring pair differs.
const PlistValue stateA = iconState({{"d"}, {"one", "two", "three"}});
const PlistValue stateB = iconState({{"d"}, {"two", "one", "three"}});
const PlistValue stateC = iconState({{"d"}, {"two", "one"}});
const PlistValue stateD = iconState({{"d", "three"}, {"two", "one"}});

// Decoding goes through LayoutCodec, which throws CodecError for a property list that is not an
// icon state, as CodecErrorTextIsShown relies on.
HomeScreenLayout layoutOf(const PlistValue& state) { return LayoutCodec::decode(state); }

// Builds the outcome WriteHistory should give for one comparison: the change summary and the raw
// LayoutDiff count of the same two layouts, tagged with what the older layout was compared
// against. Outcomes compare whole, so the summary and the count must both match.
WriteHistoryEntry::Outcome expectedChanges(const PlistValue& from, const PlistValue& to,
                                           WriteHistoryEntry::Comparand c) {
    return WriteHistoryEntry::Outcome::changes(
        LayoutChangeSummary::summarize(layoutOf(from), layoutOf(to)),
        static_cast<std::int64_t>(LayoutDiff::diff(layoutOf(from), layoutOf(to)).size()), c);
}

// Three snapshots of "DEV" at dates 100, 200 and 300. a is recorded as the app and b as the agent,
// while c has no provenance and keeps only its label. Tests overwrite these files through their
// urls to damage them.
struct Fixture {
    TempFolder temp;
    SnapshotStore store{temp.path()};
    Snapshot a, b, c;
    Fixture() {
        a = store.save(stateA, "DEV", "gui-apply", Date(100), SnapshotProvenance::app());
        b = store.save(stateB, "DEV", "mcp-apply", Date(200), SnapshotProvenance::agent());
        c = store.save(stateC, "DEV", "pre-restore", Date(300), std::nullopt);
    }
};

// Collects each change's description in order, the form recordedChanges() returns.
std::vector<std::string> sentencesOf(const std::vector<LayoutChange>& changes) {
    std::vector<std::string> sentences;
    for (const auto& change : changes) sentences.push_back(change.description());
    return sentences;
}

// File names in entry order, so an ordering test can compare plain strings.
std::vector<std::string> entryNames(const std::vector<WriteHistoryEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.snapshot.filename());
    return names;
}

// An empty store gives no entries, even when a current layout could have served as the comparand.
TEST(WriteHistoryTest, NoSnapshots) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    EXPECT_TRUE(WriteHistory::entries(store, "DEV", std::nullopt).empty());
    EXPECT_TRUE(WriteHistory::entries(store, "DEV", layoutOf(stateA)).empty());
}

// With no device layout the lone snapshot has nothing newer to compare with, so it is notRecorded
// and has no sentences. With stateB as the device layout it is compared with the device.
TEST(WriteHistoryTest, OneSnapshotWithAndWithoutCurrentLayout) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    store.save(stateA, "DEV", "gui-apply", Date(100), SnapshotProvenance::app());
    const auto without = WriteHistory::entries(store, "DEV", std::nullopt);
    ASSERT_EQ(without.size(), 1u);
    EXPECT_EQ(without[0].outcome, WriteHistoryEntry::Outcome::notRecorded());
    EXPECT_TRUE(without[0].sentences().empty());
    const auto with = WriteHistory::entries(store, "DEV", layoutOf(stateB));
    ASSERT_EQ(with.size(), 1u);
    EXPECT_EQ(with[0].outcome, expectedChanges(stateA, stateB, WriteHistoryEntry::Comparand::device()));
    EXPECT_FALSE(with[0].sentences().empty());
}

// Worked through: entries come c (300), b (200), a (100). c is compared with the device layout D.
// b is compared with c, and the comparand carries c's date 300. a is compared with b, carrying
// 200.
TEST(WriteHistoryTest, EachWriteIsComparedWithTheNextSnapshotAndTheNewestWithTheDevice) {
    Fixture f;
    const auto entries = WriteHistory::entries(f.store, "DEV", layoutOf(stateD));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entryNames(entries), (std::vector<std::string>{f.c.filename(), f.b.filename(), f.a.filename()}));
    EXPECT_EQ(entries[0].outcome, expectedChanges(stateC, stateD, WriteHistoryEntry::Comparand::device()));
    EXPECT_EQ(entries[1].outcome,
              expectedChanges(stateB, stateC, WriteHistoryEntry::Comparand::nextSnapshot(Date(300))));
    EXPECT_EQ(entries[2].outcome,
              expectedChanges(stateA, stateB, WriteHistoryEntry::Comparand::nextSnapshot(Date(200))));
    // An entry's sentences are the descriptions of its summary, in the summary's order.
    std::vector<std::string> sentences;
    for (const auto& change : LayoutChangeSummary::summarize(layoutOf(stateB), layoutOf(stateC)))
        sentences.push_back(change.description());
    EXPECT_EQ(entries[1].sentences(), sentences);

    // Provenance: the record where there is one, the file label otherwise.
    EXPECT_EQ(entries[2].provenance, SnapshotProvenance::app());
    EXPECT_EQ(entries[1].provenance, SnapshotProvenance::agent());
    EXPECT_EQ(entries[0].provenance, SnapshotProvenance::unrecognized("pre-restore"));
}

// A front end names places by the cells they stand in: each entry with changes keeps the two
// layouts it compared, and only those; two entries are equal by what the layouts hold.
TEST(WriteHistoryTest, AnEntryWithChangesKeepsTheLayoutsItCompared) {
    Fixture f;
    // a's file no longer parses, so a's entry is unreadable and keeps no layouts, while b's
    // comparison with c is unaffected.
    snapshot_test::writeFile(f.a.url, "this is not a property list");
    for (const bool withDevice : {true, false}) {
        SCOPED_TRACE(withDevice ? "the device read" : "no device");
        const std::optional<HomeScreenLayout> current =
            withDevice ? std::optional<HomeScreenLayout>(layoutOf(stateD)) : std::nullopt;
        const auto entries = WriteHistory::entries(f.store, "DEV", current);
        ASSERT_EQ(entries.size(), 3u);
        struct Kept {
            std::optional<PlistValue> before, after;
        };
        // The newest keeps C and D only when a device layout is given. b always keeps B as its
        // before and C as its after. a keeps nothing.
        const std::vector<Kept> expected = {
            withDevice ? Kept{stateC, stateD} : Kept{}, Kept{stateB, stateC}, Kept{}, // unreadable
        };
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Presence is asserted first, so the dereferences below only run when both sides hold
            // a layout.
            ASSERT_EQ(bool(entries[i].before), bool(expected[i].before)) << i;
            ASSERT_EQ(bool(entries[i].after), bool(expected[i].after)) << i;
            if (expected[i].before) {
                EXPECT_EQ(*entries[i].before, layoutOf(*expected[i].before)) << i;
            }
            if (expected[i].after) {
                EXPECT_EQ(*entries[i].after, layoutOf(*expected[i].after)) << i;
            }
        }
        // Read again, the same entries: layouts equal by what they hold, not by where they are.
        EXPECT_EQ(WriteHistory::entries(f.store, "DEV", current), entries);
        // Replacing the kept layout with another one, or with nothing, makes the entry unequal to
        // the original.
        WriteHistoryEntry other = entries[1];
        other.after = std::make_shared<const HomeScreenLayout>(layoutOf(stateA));
        EXPECT_NE(other, entries[1]);
        other.after = nullptr;
        EXPECT_NE(other, entries[1]);
    }
}

TEST(WriteHistoryTest, UndecodableSnapshotInTheMiddle) {
    Fixture f;
    // Damaging b makes two entries unreadable: b itself, and a, whose comparand b was. c is still
    // compared with the device.
    snapshot_test::writeFile(f.b.url, "this is not a property list");
    const auto entries = WriteHistory::entries(f.store, "DEV", layoutOf(stateD));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].outcome, expectedChanges(stateC, stateD, WriteHistoryEntry::Comparand::device()));
    ASSERT_EQ(entries[1].outcome.kind(), WriteHistoryEntry::Outcome::Kind::unreadable);
    // An rfind from position 0 that returns 0 is a starts-with test; the next check requires some
    // detail after the prefix.
    EXPECT_EQ(entries[1].outcome.reason().rfind("This snapshot could not be decoded: ", 0), 0u);
    EXPECT_GT(entries[1].outcome.reason().size(), std::string("This snapshot could not be decoded: ").size());
    ASSERT_EQ(entries[2].outcome.kind(), WriteHistoryEntry::Outcome::Kind::unreadable);
    const std::string lead =
        "The next snapshot (" + f.b.filename() + ") could not be decoded, so what this write changed cannot be shown: ";
    EXPECT_EQ(entries[2].outcome.reason().rfind(lead, 0), 0u) << entries[2].outcome.reason();
    EXPECT_EQ(entries[2].outcome.reason().substr(lead.size()),
              entries[1].outcome.reason().substr(std::string("This snapshot could not be decoded: ").size()));
    EXPECT_TRUE(entries[2].sentences().empty());
}

TEST(WriteHistoryTest, CodecErrorTextIsShown) {
    Fixture f;
    // A property list that is not an icon state.
    const Bytes notIconState = PlistValue::dict().plistData(PlistFormat::binary);
    snapshot_test::writeFile(f.c.url, std::string(notIconState.begin(), notIconState.end()));
    const auto entries = WriteHistory::entries(f.store, "DEV", layoutOf(stateD));
    std::string codecText;
    // The expected text is produced by decoding the same empty dictionary directly, so the reason
    // must carry CodecError::description() word for word.
    try {
        LayoutCodec::decode(PlistValue::dict());
    } catch (const CodecError& error) {
        codecText = error.description();
    }
    ASSERT_FALSE(codecText.empty());
    // The newest is unreadable even with a current layout given.
    EXPECT_EQ(entries[0].outcome,
              WriteHistoryEntry::Outcome::unreadable("This snapshot could not be decoded: " + codecText));
}

TEST(WriteHistoryTest, PrunedBetweenListingAndLoad) {
    Fixture f;
    // The listing is taken before a's file is removed, so entries still receives three snapshots.
    // The failing load for a turns into an unreadable entry instead of dropping it.
    std::vector<Snapshot> listed = f.store.snapshots("DEV");
    fs::remove(f.a.url);
    const auto entries = WriteHistory::entries(listed, std::nullopt,
                                               [&](const Snapshot& s) { return LayoutCodec::decode(f.store.load(s)); });
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].outcome.kind(), WriteHistoryEntry::Outcome::Kind::unreadable);
    // With no device layout, the newest entry is notRecorded whatever happens to older files.
    EXPECT_EQ(entries[0].outcome, WriteHistoryEntry::Outcome::notRecorded());
}

// Worked order: date first, so early (date 1) is last despite sequence 9. Among date 5, the higher
// sequence comes first, so z is first. The rest sort by name, descending: éx, then éa, then b,
// then a.
TEST(WriteHistoryTest, OrderOfSameDateSnapshots) {
    auto snapshot = [](const std::string& name, double date, std::int64_t sequence) {
        Snapshot s;
        s.url = fs::path("/nowhere") / name;
        s.udid = "DEV";
        s.date = Date(date);
        s.sequence = sequence;
        return s;
    };
    // File names compare as text: the decomposed "é" of e\u0301x sorts like the composed one.
    const std::vector<Snapshot> given = {snapshot("b.plist", 5, 0),        snapshot("a.plist", 5, 0),
                                         snapshot("z.plist", 5, 1),        snapshot("early.plist", 1, 9),
                                         snapshot("e\u0301x.plist", 5, 0), snapshot("\u00E9a.plist", 5, 0)};
    // Counting loads shows each layout is decoded once and reused as the next older entry's
    // comparand, rather than loaded again.
    int loads = 0;
    const auto entries = WriteHistory::entries(given, std::nullopt, [&](const Snapshot&) {
        ++loads;
        return layoutOf(stateA);
    });
    EXPECT_EQ(loads, 6); // each snapshot loaded exactly once
    EXPECT_EQ(entryNames(entries), (std::vector<std::string>{"z.plist", "e\u0301x.plist", "\u00E9a.plist", "b.plist",
                                                             "a.plist", "early.plist"}));
    // Identical layouts: nothing changed and nothing differs.
    EXPECT_EQ(entries[1].outcome,
              WriteHistoryEntry::Outcome::changes({}, 0, WriteHistoryEntry::Comparand::nextSnapshot(Date(5))));
}

TEST(WriteHistoryTest, DeviceOwnedKeysDoNotCount) {
    PlistValue withDate = stateA;
    (*(*(*withDate.asArray())[1].asArray())[0].asDict())["iconModDate"] = PlistValue::date(Date(77));
    (*(*(*withDate.asArray())[1].asArray())[0].asDict())["bundleVersion"] = PlistValue::string("9");
    Snapshot s;
    s.url = "/nowhere/x.plist";
    s.udid = "DEV";
    const auto entries =
        WriteHistory::entries({s}, layoutOf(withDate), [&](const Snapshot&) { return layoutOf(stateA); });
    ASSERT_EQ(entries.size(), 1u);
    // A raw difference count of zero shows that these two keys are left out of the comparison.
    EXPECT_EQ(entries[0].outcome.rawDifferenceCount(), 0);
}

TEST(WriteHistoryTest, VerificationComesFromTheRecordAlone) {
    Fixture f;
    WriteReport report;
    // One report object is reused. Only the snapshot, and the unexpected differences for b, change
    // between the two saves.
    report.plan.baselineWire = stateA;
    report.plan.baseline = layoutOf(stateA);
    report.plan.target = layoutOf(stateB);
    report.snapshot = f.a;
    saveReport(f.store, report);
    report.snapshot = f.b;
    report.unexpectedDifferences = {{"state[1][0]", "x"}, {"state[1][1]", "y"}};
    saveReport(f.store, report);

    const auto entries = WriteHistory::entries(f.store, "DEV", std::nullopt);
    ASSERT_EQ(entries.size(), 3u);
    // a's report has no unexpected differences and reads as clean, b's two differences give
    // unclean(2), and c has no report.
    EXPECT_EQ(entries[2].verification(), WriteVerification::clean());
    EXPECT_EQ(entries[1].verification(), WriteVerification::unclean(2));
    EXPECT_EQ(entries[0].verification(),
              WriteVerification::unknown("Verification unknown: no completed report was recorded for this snapshot."));
    ASSERT_TRUE(entries[1].report());
    EXPECT_EQ(entries[1].report()->unexpectedDifferences.size(), 2u);
    EXPECT_FALSE(entries[0].report());

    // A record without a report, and a broken sidecar.
    Snapshot noReport = f.c;
    // A record that keeps no report gives unknown. The entry is built directly, so verification
    // depends on snapshot.record alone.
    noReport.record = SnapshotRecord{1, f.c.filename(), "DEV", SnapshotProvenance::app(), std::nullopt};
    WriteHistoryEntry plain{noReport, SnapshotProvenance::app(), WriteHistoryEntry::Outcome::notRecorded(), {}, {}};
    EXPECT_EQ(plain.verification(),
              WriteVerification::unknown("Verification unknown: no completed report was recorded for this snapshot."));
    // An unparsable report sidecar sets recordError. Verification then reports that error text,
    // and provenance falls back to the file label.
    snapshot_test::writeFile(f.a.reportURL(), "{");
    const auto broken = WriteHistory::entries(f.store, "DEV", std::nullopt);
    ASSERT_TRUE(broken[2].snapshot.recordError);
    EXPECT_EQ(broken[2].verification(), WriteVerification::unknown(*broken[2].snapshot.recordError));
    EXPECT_EQ(broken[2].provenance, SnapshotProvenance::unrecognized("gui-apply"));
    // The outcome does not depend on the record.
    EXPECT_EQ(broken[2].outcome, entries[2].outcome);
}

// Offline, the newest write says what its report recorded it changing; an older write, one
// compared with the device, and one whose record keeps no report have nothing recorded to show.
TEST(WriteHistoryTest, TheNewestWriteWithoutADeviceHasTheChangesItsReportRecorded) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    WriteReport report;
    report.plan.baselineWire = stateA;
    report.plan.baseline = layoutOf(stateA);
    report.plan.target = layoutOf(stateB);
    // The older write's plan is A to B and the newest write's plan is C to D. Only the newest
    // plan's summary should surface.
    report.snapshot = store.save(stateA, "DEV", "gui-apply", Date(100), SnapshotProvenance::app());
    saveReport(store, report);
    report.plan.baselineWire = stateC;
    report.plan.baseline = layoutOf(stateC);
    report.plan.target = layoutOf(stateD);
    report.snapshot = store.save(stateC, "DEV", "mcp-apply", Date(200), SnapshotProvenance::agent());
    saveReport(store, report);
    const std::vector<std::string> newest =
        sentencesOf(LayoutChangeSummary::summarize(layoutOf(stateC), layoutOf(stateD)));
    ASSERT_FALSE(newest.empty());

    const auto offline = WriteHistory::entries(store, "DEV", std::nullopt);
    ASSERT_EQ(offline.size(), 2u);
    EXPECT_EQ(offline[0].recordedChanges(), newest);
    EXPECT_EQ(offline[1].recordedChanges(), std::nullopt);
    const auto online = WriteHistory::entries(store, "DEV", layoutOf(stateD));
    EXPECT_EQ(online[0].recordedChanges(), std::nullopt);

    // A newest snapshot whose record keeps no report.
    Fixture bare;
    EXPECT_EQ(WriteHistory::entries(bare.store, "DEV", std::nullopt)[0].recordedChanges(), std::nullopt);
}

// A writer ended after its snapshot and before its send (killed, or refused on the way)
// leaves the record saying so: the history says "not sent", with the same words everywhere.
// Once the send may have begun, it is unknown again; a report decides over both.
TEST(WriteHistoryTest, AWriteThatWasNotSentSaysSo) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    // A snapshot with no send state saved yet reads as not sent.
    const Snapshot saved = store.save(stateA, "DEV", "cli-apply", Date(100), SnapshotProvenance::cli("quorvane-cli"));
    auto verdict = [&] {
        const auto entries = WriteHistory::entries(store, "DEV", std::nullopt);
        return entries.at(0).verification();
    };
    EXPECT_EQ(verdict(), WriteVerification::notSent());
    EXPECT_EQ(verdict().words(), "not sent");
    EXPECT_EQ(verdict().reason(), "Not sent: the writer ended after taking this snapshot and before sending the "
                                  "write, so the device was not changed by it.");
    // Once a send state of sending or sent is stored, the write may have reached the device, so
    // verification falls back to unknown.
    store.saveSendState(saved, SendState::sending);
    EXPECT_EQ(verdict().kind(), WriteVerification::Kind::unknown);
    EXPECT_EQ(verdict().words(), "verification unknown");
    store.saveSendState(saved, SendState::sent);
    EXPECT_EQ(verdict().kind(), WriteVerification::Kind::unknown);
    WriteReport report;
    report.plan.baselineWire = stateA;
    report.plan.baseline = layoutOf(stateA);
    report.plan.target = layoutOf(stateB);
    report.snapshot = saved;
    // A saved report overrides the send state; this plan has no unexpected differences and reads
    // as clean.
    saveReport(store, report);
    EXPECT_EQ(verdict(), WriteVerification::clean());
    EXPECT_EQ(verdict().words(), "verified clean");
    EXPECT_EQ(WriteVerification::unclean(2).words(), "not verified clean");
}

TEST(WriteHistoryTest, StoredFlagDecidesEvenWithZeroDifferences) {
    Snapshot s;
    s.url = "/nowhere/x.plist";
    s.udid = "DEV";
    PersistedWriteReport stored;
    stored.verifiedClean = false;
    // The stored verifiedClean flag is false while the report lists no differences. The flag wins,
    // giving unclean with a count of 0.
    s.record = SnapshotRecord{1, "x.plist", "DEV", SnapshotProvenance::agent(), stored};
    const WriteHistoryEntry entry{s, SnapshotProvenance::agent(), WriteHistoryEntry::Outcome::notRecorded(), {}, {}};
    EXPECT_EQ(entry.verification(), WriteVerification::unclean(0));
}

TEST(WriteHistoryTest, LabelledSnapshotWithoutRecordIsNotAnAgent) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    // The label alone does not decide provenance. Without a record it stays unrecognized, and
    // verification is unknown.
    store.save(stateA, "DEV", "mcp-apply", Date(100), std::nullopt);
    const auto entries = WriteHistory::entries(store, "DEV", std::nullopt);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].provenance, SnapshotProvenance::unrecognized("mcp-apply"));
    EXPECT_FALSE(entries[0].provenance.isAgent());
    EXPECT_EQ(entries[0].verification().kind(), WriteVerification::Kind::unknown);
}

TEST(WriteHistoryTest, ListingErrorsPassThrough) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    // ".." is not accepted as a device id. The store's SnapshotError reaches the caller instead of
    // an empty history.
    EXPECT_THROW(WriteHistory::entries(store, "..", std::nullopt), SnapshotError);
}

} // namespace

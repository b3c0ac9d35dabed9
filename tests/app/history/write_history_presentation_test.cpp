/*
 * Tests the presentation helpers that turn write-history data into what the History view shows:
 * verification badges, outcome and note sentences, count lines, actor styles and log descriptions.
 * Each test runs a table of cases through one pure function. Device names are passed with a
 * literal %1 to check they are inserted as given, wrapped in Unicode isolate marks (U+2068,
 * U+2069), and never treated as a format argument. Several texts depend on the current-layout
 * state, where an empty optional means the device is still being read.
 */
#include "app/history/write_history_presentation.h"

#include "support/layout_builder.h"
#include "tessellon/operations/layout_change.h"
#include "tessellon/snapshots/snapshot_record.h"

#include <gtest/gtest.h>

using namespace quorvane::WriteHistoryPresentation;
using quorvane::CurrentLayout;
using tessellon::ChangeLocation;
using tessellon::ChangeSubject;
using tessellon::Date;
using tessellon::LayoutChange;
using tessellon::SnapshotProvenance;
using tessellon::WriteVerification;
using Outcome = tessellon::WriteHistoryEntry::Outcome;
using Comparand = tessellon::WriteHistoryEntry::Comparand;

namespace {

// One move of the given app between two page locations.
LayoutChange moveOf(const std::string& id) {
    return LayoutChange::moved(ChangeSubject::app(id, std::nullopt), ChangeLocation::page(1, 1),
                               ChangeLocation::page(1, 2));
}

// Each change gets its own app id, so n moves are n separate changes.
std::vector<LayoutChange> changes(int n) {
    std::vector<LayoutChange> out;
    for (int i = 0; i < n; ++i) out.push_back(moveOf("com.example.app" + std::to_string(i)));
    return out;
}

}  // namespace

// Each verdict maps to a fixed text and symbol; the unclean count appears as given, even zero.
TEST(WriteHistoryPresentationTest, VerificationBadge) {
    struct Case {
        WriteVerification verification;
        Badge badge;
    };
    const Case cases[] = {
        {WriteVerification::clean(), {"Verified clean", "checkmark.circle.fill"}},
        {WriteVerification::unclean(0), {"Unclean: 0 unexpected difference(s)", "exclamationmark.triangle.fill"}},
        {WriteVerification::unclean(1), {"Unclean: 1 unexpected difference(s)", "exclamationmark.triangle.fill"}},
        {WriteVerification::unclean(12), {"Unclean: 12 unexpected difference(s)", "exclamationmark.triangle.fill"}},
        {WriteVerification::unknown("sidecar missing"), {"Verification unknown", "questionmark.circle"}},
        {WriteVerification::notSent(), {"Not sent", "xmark.circle.fill"}},
    };
    // The case text is streamed on failure to name the case that failed.
    for (const Case& c : cases) EXPECT_EQ(verificationBadge(c.verification), c.badge) << c.badge.text.toStdString();
    // The unknown verdict's reason is not part of the badge, so different reasons give equal
    // badges.
    EXPECT_EQ(verificationBadge(WriteVerification::unknown("one reason")),
              verificationBadge(WriteVerification::unknown("another reason")));
}

// differencesSeen counts two lines that exchange values under the same key as one difference;
// everything else counts once per line.
TEST(WriteHistoryPresentationTest, DifferencesAreCountedAsAPersonSeesThem) {
    using D = tessellon::LayoutDifference;
    // Two sibling slots that swap identifiers: together they form one swap.
    const D calToNotes{"state[2][0].displayIdentifier", "\"com.cal\" -> \"com.notes\""};
    const D notesToCal{"state[2][1].displayIdentifier", "\"com.notes\" -> \"com.cal\""};
    struct Case {
        const char* name;
        std::vector<D> differences;
        std::int64_t seen;
    };
    // Worked counts: one swap is 1; a swap plus two other lines is 3; two swaps is 2. A three-way
    // chain has no pair that exchanges values, so it stays 3. Values exchanged under different
    // keys are 2, and one line repeated is 2, because a line does not pair with itself.
    const Case cases[] = {
        {"none", {}, 0},
        {"one swap", {calToNotes, notesToCal}, 1},
        {"a swap among other lines",
         {{"state[1]", "length 2 -> 1"}, calToNotes, {"state[3][0].displayName", "\"A\" -> \"B\""}, notesToCal},
         3},
        {"two swaps",
         {calToNotes,
          notesToCal,
          {"state[3][0].displayIdentifier", "\"x\" -> \"y\""},
          {"state[3][4].displayIdentifier", "\"y\" -> \"x\""}},
         2},
        {"a chain of three is no swap",
         {{"state[1][0].displayIdentifier", "\"a\" -> \"b\""},
          {"state[1][1].displayIdentifier", "\"b\" -> \"c\""},
          {"state[1][2].displayIdentifier", "\"c\" -> \"a\""}},
         3},
        {"values exchanged under different keys",
         {{"state[1][0].displayIdentifier", "\"a\" -> \"b\""}, {"state[1][1].displayName", "\"b\" -> \"a\""}},
         2},
        {"the same line twice", {calToNotes, calToNotes}, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(differencesSeen(c.differences), c.seen) << c.name;

    // The badge of an unclean write says the swap once; other verdicts are as they were.
    EXPECT_EQ(verificationBadge(WriteVerification::unclean(2), {calToNotes, notesToCal}).text,
              "Unclean: 1 unexpected difference(s)");
    // Passing an empty difference list leaves a non-unclean badge unchanged.
    EXPECT_EQ(verificationBadge(WriteVerification::clean(), {}), verificationBadge(WriteVerification::clean()));
}

TEST(WriteHistoryPresentationTest, OutcomeText) {
    // The name is isolated from the sentence around it.
    const QString dev = QStringLiteral("Kitchen %1 iPad");
    const auto layout = tessellon::build::layout(tessellon::build::dock{}, tessellon::build::pages{{}});
    // An empty current means the device is still being read.
    const std::optional<CurrentLayout> none;
    const auto busy = CurrentLayout::editorBusy(QString::fromUtf8("Loading snapshot…"));
    const auto failed = CurrentLayout::readFailed(QString::fromUtf8("timed out"));
    const auto notConnected = CurrentLayout::notConnected();
    const auto fresh = CurrentLayout::fresh(layout);
    const QString notOnDisk =
        "What this write did is not on disk: it is the newest write, so no later snapshot exists to compare against. "
        "Connect to \u2068Kitchen %1 iPad\u2069 and open History again to compare with the phone as it is now.";
    struct Case {
        Outcome outcome;
        std::optional<CurrentLayout> current;
        std::optional<QString> text;
    };
    // clang-format off
    const Case cases[] = {
        {Outcome::changes(changes(1), 4, Comparand::device()), busy, std::nullopt},
        {Outcome::changes({}, 1, Comparand::device()), none,
         "No layout changes; 1 metadata-only difference (fields the device re-populates, such as names and versions)."},
        {Outcome::changes({}, 3, Comparand::nextSnapshot(Date(5))), fresh,
         "No layout changes; 3 metadata-only differences (fields the device re-populates, such as names and "
         "versions)."},
        {Outcome::changes({}, 0, Comparand::device()), failed,
         "No lasting change: the later state is identical. The write was a no-op, was undone before the next write, "
         "or did not land; the snapshot cannot tell which."},
        {Outcome::unreadable("This snapshot could not be decoded: %1 bad"), none,
         "This snapshot could not be decoded: %1 bad"},
        {Outcome::notRecorded(), none,
         QString::fromUtf8("Checking: reading \u2068Kitchen %1 iPad\u2069 as it is now to see what this write left behind\u2026")},
        {Outcome::notRecorded(), busy,
         QString::fromUtf8("Not checked: Quorvane was busy with \u2068Kitchen %1 iPad\u2069 (Loading snapshot\u2026) when this list "
                           "was read, so no second read was made. It is the newest write, so no later snapshot exists "
                           "to compare against. Open History again once the editor is idle.")},
        {Outcome::notRecorded(), failed,
         "Could not check: reading \u2068Kitchen %1 iPad\u2069 failed (timed out). It is the newest write, so no later snapshot "
         "exists to compare against. Open History again when \u2068Kitchen %1 iPad\u2069 is reachable."},
        {Outcome::notRecorded(), notConnected, notOnDisk},
        // Read, and not yet measured against: the check goes on.
        {Outcome::notRecorded(), fresh,
         QString::fromUtf8("Checking: reading \u2068Kitchen %1 iPad\u2069 as it is now to see what this write left behind\u2026")},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(outcomeText(c.outcome, dev, c.current), c.text) << c.text.value_or("(none)").toStdString();
    }
}

// The newest write with a report, when the device was not read: what its report recorded leads,
// and why the phone was not compared; while it is being read, or once it was, nothing.
TEST(WriteHistoryPresentationTest, RecordedChangesNote) {
    // Only an entry whose snapshot record carries a report gets this note.
    const QString dev = QStringLiteral("Kitchen %1 iPad");
    tessellon::PersistedWriteReport report;
    report.verifiedClean = true;
    report.summary = {"Notes is moved from page 1 slot 2 to the dock"};
    tessellon::WriteHistoryEntry recorded;
    recorded.snapshot.record =
        tessellon::SnapshotRecord{1, "s.plist", "DEV", SnapshotProvenance::app(), std::move(report)};
    // A default entry has no record, hence no report.
    tessellon::WriteHistoryEntry unrecorded;
    const auto layout = tessellon::build::layout(tessellon::build::dock{}, tessellon::build::pages{{}});
    const QString lead = "As this write's report recorded them when it was made. ";
    struct Case {
        const char* name;
        const tessellon::WriteHistoryEntry& entry;
        std::optional<CurrentLayout> current;
        std::optional<QString> note;
    };
    // clang-format off
    const Case cases[] = {
        {"not connected", recorded, CurrentLayout::notConnected(),
         lead + "\u2068Kitchen %1 iPad\u2069 is not connected, so the phone as it is now was not compared. Connect to "
         "\u2068Kitchen %1 iPad\u2069 and open History again to compare with it."},
        {"editor busy", recorded, CurrentLayout::editorBusy(QString::fromUtf8("Loading snapshot\u2026")),
         lead + QString::fromUtf8("Quorvane was busy with \u2068Kitchen %1 iPad\u2069 (Loading snapshot\u2026) when this list was "
         "read, so the phone as it is now was not compared. Open History again once the editor is idle.")},
        {"read failed", recorded, CurrentLayout::readFailed(QStringLiteral("timed out")),
         lead + "Reading \u2068Kitchen %1 iPad\u2069 failed (timed out), so the phone as it is now was not compared. Open "
         "History again when \u2068Kitchen %1 iPad\u2069 is reachable."},
        {"still reading", recorded, std::nullopt, std::nullopt},
        {"read", recorded, CurrentLayout::fresh(layout), std::nullopt},
        {"no report", unrecorded, CurrentLayout::notConnected(), std::nullopt},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(recordedChangesNote(c.entry, dev, c.current), c.note) << c.name;
}

// The formatter must be called only when a date is shown, that is, for the next-snapshot
// comparand.
TEST(WriteHistoryPresentationTest, ComparandNoteUsesTheGivenFormatter) {
    std::vector<Date> asked;
    const DateFormatter formatter = [&](Date d) {
        asked.push_back(d);
        // The output wraps the raw seconds so the test can see where the formatted date lands in
        // the sentence.
        return QStringLiteral("<%1>").arg(d.secondsSinceReferenceDate);
    };
    EXPECT_EQ(comparandNote(Outcome::changes(changes(2), 2, Comparand::nextSnapshot(Date(1234))), formatter),
              QString("Measured against the next snapshot, taken <1234> before the following write. Anything "
                      "rearranged by hand on the phone in between is included."));
    EXPECT_EQ(asked, std::vector<Date>{Date(1234)});
    // Also without layout changes.
    EXPECT_EQ(comparandNote(Outcome::changes({}, 0, Comparand::device()), formatter),
              QString("Measured against the device as it was read when this list was loaded, not against the "
                      "editor's copy. Anything rearranged by hand on the phone since the write is included."));
    EXPECT_EQ(comparandNote(Outcome::unreadable("x"), formatter), std::nullopt);
    EXPECT_EQ(comparandNote(Outcome::notRecorded(), formatter), std::nullopt);
    // Unreadable and not recorded outcomes give no note and never call the formatter, so only the
    // one date was asked for.
    EXPECT_EQ(asked.size(), 1u);
}

// The line needs at least one layout change; an outcome with only diff lines, or with no changes
// at all, gives none. The middle dot (U+00B7) separates the change count from the diff count, each
// singular at 1.
TEST(WriteHistoryPresentationTest, CountLine) {
    struct Case {
        Outcome outcome;
        std::optional<QString> text;
    };
    // clang-format off
    const Case cases[] = {
        {Outcome::changes(changes(1), 1, Comparand::device()), QString::fromUtf8("1 change \u00B7 exact diff 1 line")},
        {Outcome::changes(changes(2), 0, Comparand::device()), QString::fromUtf8("2 changes \u00B7 exact diff 0 lines")},
        {Outcome::changes(changes(50), 1234, Comparand::device()),
         QString::fromUtf8("50 changes \u00B7 exact diff 1234 lines")},
        {Outcome::changes({}, 3, Comparand::device()), std::nullopt},
        {Outcome::unreadable("x"), std::nullopt},
        {Outcome::notRecorded(), std::nullopt},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(countLine(c.outcome), c.text) << c.text.value_or("(none)").toStdString();
}

// Agent restores are styled as agent writes. Plain restores, unlabeled and unrecognized
// provenances share the gray dashed unknown style. A CLI label, even one containing markup, is not
// shown in the badge.
TEST(WriteHistoryPresentationTest, ActorBadgeForEveryProvenance) {
    struct Case {
        SnapshotProvenance provenance;
        QString text, symbol;
        ActorTint tint;
        bool dashed;
    };
    const Case cases[] = {
        {SnapshotProvenance::app(), "APP", "macwindow", ActorTint::accent, false},
        {SnapshotProvenance::agent(), "AGENT", "sparkles", ActorTint::purple, false},
        {SnapshotProvenance::agentRestore(), "AGENT", "sparkles", ActorTint::purple, false},
        {SnapshotProvenance::restore(), "UNKNOWN", "questionmark", ActorTint::gray, true},
        {SnapshotProvenance::unlabeled(), "UNKNOWN", "questionmark", ActorTint::gray, true},
        {SnapshotProvenance::cli("ladder <b>x</b>"), "CLI", "terminal", ActorTint::gray, true},
        {SnapshotProvenance::unrecognized("gui-apply"), "UNKNOWN", "questionmark", ActorTint::gray, true},
    };
    for (const Case& c : cases) {
        const ActorStyle style = actorStyle(c.provenance);
        EXPECT_EQ(style.badge, (Badge{c.text, c.symbol})) << c.provenance.headline();
        EXPECT_EQ(style.tint, c.tint) << c.provenance.headline();
        EXPECT_EQ(style.dashedOutline, c.dashed) << c.provenance.headline();
    }
}

// The log text names the current state; an editor-busy message containing %s is copied as given.
TEST(WriteHistoryPresentationTest, DescribeForTheLog) {
    const auto layout = tessellon::build::layout(tessellon::build::dock{}, tessellon::build::pages{{}});
    struct Case {
        std::optional<CurrentLayout> current;
        QString text;
    };
    const Case cases[] = {
        {std::nullopt, "nothing yet (still reading)"},
        {CurrentLayout::fresh(layout), "a fresh device read"},
        {CurrentLayout::editorBusy(QString::fromUtf8("Planning %s")), "nothing (editor busy: Planning %s)"},
        {CurrentLayout::readFailed(QString::fromUtf8("timed out")), "nothing (read failed: timed out)"},
        {CurrentLayout::notConnected(), "nothing (no editor for this device)"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(c.current), c.text);
}

// Equality compares the kind, the layout's content (an extra empty page makes a difference) and
// the message text.
TEST(WriteHistoryPresentationTest, CurrentLayoutEquality) {
    const auto a = tessellon::build::layout(tessellon::build::dock{}, tessellon::build::pages{{}});
    auto b = a;
    b.pages.emplace_back();
    EXPECT_EQ(CurrentLayout::fresh(a), CurrentLayout::fresh(a));
    EXPECT_NE(CurrentLayout::fresh(a), CurrentLayout::fresh(b));
    EXPECT_NE(CurrentLayout::editorBusy(QString::fromUtf8("x")), CurrentLayout::readFailed(QString::fromUtf8("x")));
    EXPECT_NE(CurrentLayout::readFailed(QString::fromUtf8("x")), CurrentLayout::readFailed(QString::fromUtf8("y")));
    EXPECT_NE(CurrentLayout::fresh(a), CurrentLayout::notConnected());
}

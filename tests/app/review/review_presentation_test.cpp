/*
 * Checks the app's words around a layout write: the outcome headline, the differences and advice
 * after a write, the plan-review lines and titles, and the saved-layouts library's rows, device
 * labels and error messages. The helpers build records with random ids and sources with an
 * optional name, model and OS version, plus a small expected layout that cases alter into a device
 * read-back. Most tests are tables of inputs against exact strings. Names are wrapped in U+2068
 * and U+2069 isolate marks, which some tests strip with withoutIsolation and others expect
 * literally.
 */
#include "app/review/saved_layouts_presentation.h"
#include "app/review/write_outcome_presentation.h"

#include "app/core/bidi.h"
#include "support/layout_builder.h"
#include "tessellon/verification/springboard_normalization.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <system_error>

namespace quorvane {
namespace {

using tessellon::SavedLayout;
using tessellon::SavedLayoutCapture;
using tessellon::SavedLayoutEntry;
using tessellon::SavedLayoutError;
using tessellon::SavedLayoutSource;
using tessellon::TransportKind;
using tessellon::ValidationIssue;
using tessellon::ValidationRule;
using tessellon::ValidationSeverity;

// Each call draws a fresh random id and revision, so every record has its own identity whatever
// its name and source.
SavedLayout record(std::string name, SavedLayoutSource source) {
    SavedLayout layout;
    layout.id = tessellon::Uuid::random();
    layout.revision = tessellon::Uuid::random();
    layout.name = std::move(name);
    layout.source = std::move(source);
    return layout;
}

// Only the UDID is required; a name, model or OS version left out stays nullopt.
SavedLayoutSource source(std::string udid, std::optional<std::string> name, std::optional<std::string> model = {},
                         std::optional<std::string> os = {}) {
    SavedLayoutSource s;
    s.udid = std::move(udid);
    s.name = std::move(name);
    s.model = std::move(model);
    s.osVersion = std::move(os);
    return s;
}

TEST(WriteOutcomePresentationTest, HeadlineForEveryOutcome) {
    using WriteOutcomePresentation::Tone;
    struct Case {
        bool clean;
        int normalizations;
        int unexpected;
        Tone tone;
        const char* title;
        const char* symbol;
    };
    // Tone depends on clean and on the normalization count. Clean with zero or a negative count is
    // good, with a positive count it is caution with singular or plural wording, and unclean is
    // bad whatever the counts are.
    const Case cases[] = {
        {true, 0, 0, Tone::good, "Verified clean", "checkmark.circle.fill"},
        {true, -1, 0, Tone::good, "Verified clean", "checkmark.circle.fill"},
        {true, 1, 0, Tone::caution, "Applied with 1 predicted normalization",
         "checkmark.circle.trianglebadge.exclamationmark"},
        {true, 2, 0, Tone::caution, "Applied with 2 predicted normalizations",
         "checkmark.circle.trianglebadge.exclamationmark"},
        {true, 12, 0, Tone::caution, "Applied with 12 predicted normalizations",
         "checkmark.circle.trianglebadge.exclamationmark"},
        {false, 0, 1, Tone::bad, "The device differs from what was written", "exclamationmark.triangle.fill"},
        {false, 2, 1, Tone::bad, "The device differs from what was written", "exclamationmark.triangle.fill"},
        {false, 1, 3, Tone::bad, "The device differs from what was written", "exclamationmark.triangle.fill"},
    };
    for (const auto& c : cases) {
        // The headline carries a tone, a title and a system image name.
        const auto h = WriteOutcomePresentation::headline(c.clean, c.normalizations, c.unexpected);
        EXPECT_EQ(h.tone, c.tone) << c.title;
        EXPECT_EQ(h.title.toStdString(), c.title);
        EXPECT_EQ(h.systemImage.toStdString(), c.symbol) << c.title;
    }
}

// What was expected, and the device's read-back built from it by one change.
tessellon::HomeScreenLayout expectedLayout() {
    using namespace tessellon::build;
    // Dock: Phone. Page 1: Calendar, Notes, Maps and folder Work with Mail and Files. Page 2:
    // Clock and TV. Each case alters a fresh copy of this into a read-back.
    return layout(dock{app("com.phone", "Phone")},
                  pages{{app("com.cal", "Calendar"), app("com.notes", "Notes"), app("com.maps", "Maps"),
                         folder("Work", {{app("com.mail", "Mail"), app("com.files", "Files")}})},
                        {app("com.clock", "Clock"), app("com.tv", "TV")}});
}

TEST(WriteOutcomePresentationTest, DifferencesInWords) {
    using namespace tessellon::build;
    using tessellon::HomeScreenLayout;
    using tessellon::LayoutEntry;
    // Returns a reference to a page's entries, so the cases edit the read-back in place.
    auto page = [](HomeScreenLayout& l, std::size_t p) -> std::vector<LayoutEntry>& { return l.pages[p].entries; };
    struct Case {
        const char* name;
        std::function<void(HomeScreenLayout&)> change;
        QStringList words;
    };
    // Exchanged entries are told as a swap, whether on one page, between pages or between the dock
    // and a page. An entry that moved is told where it is against where it was, with slots counted
    // from 1. A missing entry is told once, and the entries that closed up behind it are not
    // reported as moves. A change to a display name alone gives no words.
    const Case cases[] = {
        {"the same layout", [](HomeScreenLayout&) {}, {}},
        {"two swapped on a page",
         [&](HomeScreenLayout& l) { std::swap(page(l, 0)[0], page(l, 0)[2]); },
         {"Calendar and Maps are swapped on page 1."}},
        {"two side by side swapped",
         [&](HomeScreenLayout& l) { std::swap(page(l, 0)[0], page(l, 0)[1]); },
         {"Calendar and Notes are swapped on page 1."}},
        {"two swapped between pages",
         [&](HomeScreenLayout& l) { std::swap(page(l, 0)[0], page(l, 1)[0]); },
         {"Calendar and Clock are swapped between page 1 and page 2."}},
        {"swapped between the dock and a page",
         [&](HomeScreenLayout& l) { std::swap(l.dock.entries[0], page(l, 1)[1]); },
         {"Phone and TV are swapped between the dock and page 2."}},
        {"moved along its page",
         [&](HomeScreenLayout& l) {
             // Calendar moves from slot 1 to slot 3: erasing it shifts Notes and Maps down to
             // indexes 0 and 1, and inserting at index 2 puts it third.
             auto calendar = page(l, 0)[0];
             page(l, 0).erase(page(l, 0).begin());
             page(l, 0).insert(page(l, 0).begin() + 2, calendar);
         },
         {"Calendar is in slot 3 on page 1, not in slot 1."}},
        {"moved to the dock",
         [&](HomeScreenLayout& l) {
             // Maps is copied to the dock before it is erased from page 1.
             l.dock.entries.push_back(page(l, 0)[2]);
             page(l, 0).erase(page(l, 0).begin() + 2);
         },
         {"Maps is in the dock, not on page 1."}},
        {"moved into a folder",
         [&](HomeScreenLayout& l) {
             // Notes is copied into Work before it is erased; the folder is reached at index 3
             // while the indexes still hold, since erasing first would shift Work to index 2.
             page(l, 0)[3].folder()->pages[0].push_back(*page(l, 0)[1].app());
             page(l, 0).erase(page(l, 0).begin() + 1);
         },
         {"Notes is in folder \u201CWork\u201D, not on page 1."}},
        {"missing, the rest closing up",
         [&](HomeScreenLayout& l) { page(l, 0).erase(page(l, 0).begin()); },
         {"Calendar is missing from page 1."}},
        {"missing from a folder",
         [&](HomeScreenLayout& l) { page(l, 0)[3].folder()->pages[0].pop_back(); },
         {"Files is missing from folder \u201CWork\u201D."}},
        {"unexpected",
         [&](HomeScreenLayout& l) { page(l, 1).push_back(app("com.photos", "Photos")); },
         {"Photos appeared on page 2."}},
        {"a page gone",
         [](HomeScreenLayout& l) { l.pages.pop_back(); },
         {"The device shows 1 page, not 2 pages.", "Clock is missing from page 2.", "TV is missing from page 2."}},
        {"an app's name alone", [&](HomeScreenLayout& l) { page(l, 0)[0].app()->displayName = "Kalender"; }, {}},
    };
    const auto naming = [](const tessellon::ChangeSubject& subject) { return subject.label(); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HomeScreenLayout readBack = expectedLayout();
        c.change(readBack);
        // The expected layout comes first and the read-back second, so words such as "missing" and
        // "appeared" are said about the read-back.
        QStringList words = WriteOutcomePresentation::differencesInWords(expectedLayout(), readBack, naming);
        // Names are set off from the sentence around them.
        if (!words.isEmpty() && !c.words.isEmpty() && c.words[0].contains("Calendar and")) {
            EXPECT_TRUE(words[0].startsWith(QChar(0x2068) + QStringLiteral("Calendar") + QChar(0x2069)))
                << words[0].toStdString();
        }
        for (auto& w : words) w = withoutIsolation(w);
        EXPECT_EQ(words, c.words) << words.join(" | ").toStdString();
    }
}

TEST(WriteOutcomePresentationTest, AnUncleanReportInWords) {
    using namespace tessellon::build;
    tessellon::WriteReport report;
    report.plan.target = expectedLayout();
    // Target and baseline are the same and there are no unexpected differences, so the report is
    // clean.
    report.plan.baseline = expectedLayout();
    const auto naming = [](const tessellon::ChangeSubject& subject) { return "the " + subject.label(); };

    // Clean: nothing to say.
    EXPECT_EQ(WriteOutcomePresentation::unexpectedInWords(report, naming), QStringList());

    // Without the read-back, how many places differ.
    report.unexpectedDifferences = {{"state[1][0].displayIdentifier", "\"com.cal\" -> \"com.notes\""}};
    // Without a read-back only the count of differing places can be told: 1 gives "place" and
    // "it", 2 gives "places" and "them".
    EXPECT_EQ(WriteOutcomePresentation::unexpectedInWords(report, naming),
              QStringList{"The device differs from what was expected in 1 place; the exact diff lists it."});
    report.unexpectedDifferences.push_back({"state[1][1].displayIdentifier", "\"com.notes\" -> \"com.cal\""});
    EXPECT_EQ(WriteOutcomePresentation::unexpectedInWords(report, naming),
              QStringList{"The device differs from what was expected in 2 places; the exact diff lists them."});

    // With it, named by the session against what the device was predicted to read back: an
    // app it was predicted to drop and kept is one it shows unexpectedly.
    report.plan.installedApps = tessellon::AppIdentifierSet{};
    // Lists every app of the expected layout as installed. Ghost, added to the target below, is
    // missing from this list, so the prediction drops it.
    for (const char* id :
         {"com.phone", "com.cal", "com.notes", "com.maps", "com.mail", "com.files", "com.clock", "com.tv"})
        report.plan.installedApps->insert(id);
    report.plan.target.pages[1].entries.push_back(app("com.ghost", "Ghost"));
    report.readBack = report.plan.target;
    // The read-back keeps Ghost and swaps Calendar and Notes. Against the prediction without
    // Ghost, that is one swap and one app appearing, each name passed through naming with "the "
    // and capitalised where it starts the sentence.
    std::swap(report.readBack->pages[0].entries[0], report.readBack->pages[0].entries[1]);
    QStringList words = WriteOutcomePresentation::unexpectedInWords(report, naming);
    for (auto& w : words) w = withoutIsolation(w);
    EXPECT_EQ(words,
              (QStringList{"The Calendar and the Notes are swapped on page 1.", "The Ghost appeared on page 2."}));

    // A read-back that differs only in what the words leave out still says something.
    report.readBack = tessellon::SpringBoardNormalization::predictedReadBack(report.plan.target, report.plan.baseline,
                                                                             report.plan.installedApps);
    // Now the read-back is exactly the prediction, yet two unexpected differences are still
    // listed; with nothing to put into words, the fallback sentence is given.
    EXPECT_EQ(WriteOutcomePresentation::unexpectedInWords(report, naming),
              QStringList{"The device differs in details of the same entries; the exact diff lists them."});
}

TEST(WriteOutcomePresentationTest, UncleanSummaryAndAdvice) {
    tessellon::WriteReport report;
    // An empty report names the requested layout; a saved-layout name and an unacknowledged reason
    // add the quoted name and the fresh read.
    EXPECT_EQ(WriteOutcomePresentation::uncleanSummary(report),
              "Sent the requested layout. Read back after it settled, the device differs from what was expected:");
    report.plan.savedLayoutName = "Work";
    report.unacknowledged = "no reply";
    EXPECT_EQ(withoutIsolation(WriteOutcomePresentation::uncleanSummary(report)),
              "Sent saved layout \u201CWork\u201D. The device did not acknowledge the write (no reply), so it was read "
              "afresh to verify it. Read back after it settled, the device differs from what was expected:");

    const DateTexts dates("en_US", "UTC", [] { return std::chrono::system_clock::now(); });
    tessellon::Snapshot snapshot;
    snapshot.url = "/home/ann/.local/share/Quorvane/Snapshots/A/2026-12-07T13-24-05Z-0001-gui-apply.plist";
    snapshot.date = tessellon::Date::fromUnixSeconds(1796649845);
    // The snapshot is named by its date in the standard form with seconds, never by its file path.
    const QString name = WriteOutcomePresentation::snapshotName(snapshot, dates);
    EXPECT_EQ(name, dates.abbreviatedDateStandardTime(snapshot.date));
    // The advice names the snapshot that way, points to Restore Snapshot…, and leaves the path
    // out.
    const QString advice = WriteOutcomePresentation::uncleanAdvice(snapshot, dates);
    EXPECT_TRUE(advice.startsWith("The snapshot of " + name + " holds the home screen as it was before this write"))
        << advice.toStdString();
    EXPECT_TRUE(advice.contains("Restore Snapshot\u2026")) << advice.toStdString();
    EXPECT_FALSE(advice.contains("/home/")) << advice.toStdString();
}

TEST(WriteOutcomePresentationTest, ReportTexts) {
    // "line" for 1 and "lines" above; each transport maps to a fixed word, with unknown in
    // lowercase.
    EXPECT_EQ(WriteOutcomePresentation::normalizationsTitle(1),
              "Predicted normalizations, sent versus read back (1 line)");
    EXPECT_EQ(WriteOutcomePresentation::normalizationsTitle(2),
              "Predicted normalizations, sent versus read back (2 lines)");
    EXPECT_EQ(WriteOutcomePresentation::transportText(TransportKind::usb), "USB");
    EXPECT_EQ(WriteOutcomePresentation::transportText(TransportKind::network), "Wi-Fi (wireless)");
    EXPECT_EQ(WriteOutcomePresentation::transportText(TransportKind::unknown), "unknown");
}

TEST(PlanReviewPresentationTest, EmptyPagesAreToldOnceWithTheirNumbers) {
    using PlanReviewPresentation::issueLines;
    const auto warning = [](ValidationRule rule, std::string path, std::string message) {
        return ValidationIssue(ValidationSeverity::warning, rule, std::move(path), std::move(message));
    };
    // The validator's own message for an empty page; issueLines gives its own wording instead.
    const std::string empty =
        "empty page: SpringBoard re-packs pages densely and will likely drop it (untested; expect an unclean verify)";
    // Builds one emptyPage warning per page number, with the path page[n].
    const auto pages = [&](std::vector<int> numbers) {
        std::vector<ValidationIssue> issues;
        for (int n : numbers)
            issues.push_back(warning(ValidationRule::emptyPage, "page[" + std::to_string(n) + "]", empty));
        return issues;
    };
    const QString tail = " are empty: the phone packs its pages together and will likely drop them (untested; the "
                         "check after the write may then find differences).";
    struct Case {
        std::vector<int> pages;
        QString line;
    };
    // One page gets singular wording. Two pages are joined with "and", even when they are next to
    // each other. A run of three or more becomes a range with an en dash. A mixed list is joined
    // with commas and a final "and": 2, 4, 6, 7, 8 gives "2, 4 and 6–8".
    const Case cases[] = {
        {{3},
         "Page 3 is empty: the phone packs its pages together and will likely drop it (untested; the check "
         "after the write may then find a difference)."},
        {{3, 5}, "Pages 3 and 5" + tail},
        {{3, 4}, "Pages 3 and 4" + tail},
        {{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, "Pages 3\u201315" + tail},
        {{2, 4, 6, 7, 8}, "Pages 2, 4 and 6\u20138" + tail},
    };
    for (const auto& c : cases) EXPECT_EQ(issueLines(pages(c.pages)), QStringList{c.line}) << c.line.toStdString();

    // The line stands where the first empty page did; every other issue keeps its own line.
    const auto other = warning(ValidationRule::widgetGridSize, "page[1][0]", "unknown size");
    // The merged line stands where the first empty page was, index 1; the other issues keep their
    // own order and text.
    std::vector<ValidationIssue> mixed{other, warning(ValidationRule::emptyPage, "page[2]", empty), other,
                                       warning(ValidationRule::emptyPage, "page[4]", empty)};
    const QString said = QString::fromStdString(other.description());
    EXPECT_EQ(issueLines(mixed), (QStringList{said, "Pages 2 and 4" + tail, said}));
    // A path that names no page is left as the validator wrote it.
    const auto odd = warning(ValidationRule::emptyPage, "pages", empty);
    EXPECT_EQ(issueLines({odd}), QStringList{QString::fromStdString(odd.description())});
}

TEST(PlanReviewPresentationTest, Texts) {
    using namespace PlanReviewPresentation;
    // With no saved-layout name the title is general; with a snapshot name it names that snapshot;
    // a saved name is quoted and isolated.
    EXPECT_EQ(title(std::nullopt), "Review changes: nothing has been written yet");
    // Restore Snapshot… names the snapshot it puts back, as the Snapshots sheet names it.
    EXPECT_EQ(title(std::nullopt, QStringLiteral("Dec 7, 2026 at 1:24:05\u202FPM")),
              "Review restoring the snapshot of Dec 7, 2026 at 1:24:05\u202FPM: nothing has been written yet");
    EXPECT_EQ(title(std::string("Morning")),
              "Review saved layout \"\u2068Morning\u2069\": nothing has been written yet");
    // Percent signs, %1 and markup in a name come through as literal text.
    EXPECT_EQ(title(std::string("50% <b>off</b> %1")),
              "Review saved layout \"\u206850% <b>off</b> %1\u2069\": nothing has been written yet");

    struct Transport {
        TransportKind kind;
        const char* label;
        const char* symbol;
    };
    // The unknown transport keeps its own label but uses the USB symbol.
    for (const auto& t : {Transport{TransportKind::usb, "Transport: USB", "cable.connector"},
                          Transport{TransportKind::network, "Transport: Wi-Fi", "wifi"},
                          Transport{TransportKind::unknown, "Transport: unknown", "cable.connector"}}) {
        EXPECT_EQ(transportLabel(t.kind).toStdString(), t.label);
        EXPECT_EQ(transportSymbol(t.kind).toStdString(), t.symbol);
    }

    EXPECT_EQ(changeCount(0), "0 changes");
    EXPECT_EQ(changeCount(1), "1 change");
    EXPECT_EQ(changeCount(2), "2 changes");
    EXPECT_EQ(exactDiffTitle(1), "Exact diff (1 line)");
    EXPECT_EQ(exactDiffTitle(2), "Exact diff (2 lines)");
    // metadataOnlyNote keeps "(s)" for every count instead of choosing singular or plural.
    EXPECT_EQ(metadataOnlyNote(1), "No layout changes: 1 metadata-only difference(s). See the exact diff.");
    EXPECT_EQ(metadataOnlyNote(3), "No layout changes: 3 metadata-only difference(s). See the exact diff.");
    // The device name is isolated in dropHeading, noDropsNote and crossDeviceExplanation, and
    // noDropsNote leaves a %1 in the name as it is.
    EXPECT_EQ(dropHeading(1, "Ann's iPhone"),
              "The phone is expected to drop 1 app that is not installed on \u2068Ann's iPhone\u2069:");
    EXPECT_EQ(dropHeading(2, "Ann's iPhone"),
              "The phone is expected to drop 2 apps that are not installed on \u2068Ann's iPhone\u2069:");
    EXPECT_EQ(noDropsNote("Pad %1"),
              "Every app in this layout is installed on \u2068Pad %1\u2069; no drops are predicted.");
    EXPECT_EQ(crossDeviceExplanation("Pad"),
              "App identifiers from the other device are accepted as real, not invented. Widgets from it are not "
              "carried over. Apps that are not installed on \u2068Pad\u2069 will be dropped by the phone and "
              "everything after "
              "each one shifts up; the read-back is checked against exactly that prediction, and anything else is "
              "reported as unexpected.");
}

TEST(SavedLayoutsPresentationTest, CrossDeviceOnlyForALayoutWarning) {
    const auto issue = [](ValidationSeverity severity, ValidationRule rule) {
        return ValidationIssue(severity, rule, "state", "from elsewhere");
    };
    struct Case {
        std::vector<ValidationIssue> issues;
        bool expected;
    };
    // Only a crossDeviceLayout issue at warning severity counts. An error of that rule, or a
    // crossDeviceApp warning, does not. Other issues beside a qualifying warning do not hide it.
    const Case cases[] = {
        {{}, false},
        {{issue(ValidationSeverity::warning, ValidationRule::crossDeviceLayout)}, true},
        {{issue(ValidationSeverity::error, ValidationRule::crossDeviceLayout)}, false},
        {{issue(ValidationSeverity::warning, ValidationRule::crossDeviceApp)}, false},
        {{issue(ValidationSeverity::error, ValidationRule::dockCapacity),
          issue(ValidationSeverity::warning, ValidationRule::crossDeviceApp),
          issue(ValidationSeverity::warning, ValidationRule::crossDeviceLayout)},
         true},
    };
    // Counts the cases so a failure names which one it was.
    int index = 0;
    for (const auto& c : cases) {
        tessellon::WritePlan plan;
        plan.issues = c.issues;
        EXPECT_EQ(SavedLayoutsPresentation::isCrossDevice(plan), c.expected) << "case " << index++;
    }
}

TEST(SavedLayoutsPresentationTest, ClassifyAgainstTheConnectedDevice) {
    using Kind = SavedLayoutRow::Kind;
    const SavedLayout mine = record("Mine", source("UDID-A", "Ann", "iPhone15,2", "17.4"));
    const auto available = SavedLayoutEntry::available(mine);

    // The same UDID gives a thisDevice row; a different one gives an otherDevice row carrying the
    // source's label.
    EXPECT_EQ(SavedLayoutsPresentation::classify(available, QString("UDID-A")), SavedLayoutRow::thisDevice(mine));
    const auto other = SavedLayoutsPresentation::classify(available, QString("UDID-B"));
    EXPECT_EQ(other, SavedLayoutRow::otherDevice(mine, "\u2068Ann\u2069 (iPhone15,2, iOS 17.4)"));
    // The UDID must match exactly.
    EXPECT_EQ(SavedLayoutsPresentation::classify(available, QString("udid-a")).kind(), Kind::otherDevice);
    // With nothing connected even the last device's records are "no device".
    const auto none = SavedLayoutsPresentation::classify(available, std::nullopt);
    EXPECT_EQ(none, SavedLayoutRow::noDevice(mine, "\u2068Ann\u2069 (iPhone15,2, iOS 17.4)"));
    // ASSERT guards the dereference on the next line.
    ASSERT_NE(none.layout(), nullptr);
    EXPECT_EQ(*none.layout(), mine);

    // An unavailable entry stays unavailable whether or not a device is connected; it keeps its
    // path and reason and has no layout.
    const auto broken = SavedLayoutEntry::unavailable("/lib/X.qvlayout", "bad checksum");
    for (const auto& udid : {std::optional<QString>(), std::optional<QString>("UDID-A")}) {
        const auto row = SavedLayoutsPresentation::classify(broken, udid);
        EXPECT_EQ(row, SavedLayoutRow::unavailable("/lib/X.qvlayout", "bad checksum"));
        EXPECT_EQ(row.layout(), nullptr);
        EXPECT_EQ(row.reason(), "bad checksum");
    }
    // Rows of different kinds are unequal even when they hold the same layout and label.
    EXPECT_NE(SavedLayoutRow::otherDevice(mine, "Ann"), SavedLayoutRow::noDevice(mine, "Ann"));
}

TEST(SavedLayoutsPresentationTest, DeviceLabels) {
    struct Case {
        SavedLayoutSource source;
        const char* expected;
    };
    // The name is isolated, and an empty or absent name falls back to the UDID. Model and OS
    // version follow in parentheses in that order, the version prefixed with "iOS", and each empty
    // or absent part is left out.
    const Case cases[] = {
        {source("U1", "Ann", "iPhone15,2", "17.4"), "\u2068Ann\u2069 (iPhone15,2, iOS 17.4)"},
        {source("U1", "Ann"), "\u2068Ann\u2069"},
        {source("U1", "Ann", std::nullopt, "17.4"), "\u2068Ann\u2069 (iOS 17.4)"},
        {source("U1", "Ann", "iPad14,2"), "\u2068Ann\u2069 (iPad14,2)"},
        {source("U1", std::nullopt), "\u2068U1\u2069"},
        {source("U1", ""), "\u2068U1\u2069"},
        {source("U1", "", "", ""), "\u2068U1\u2069"},
        {source("U1", std::nullopt, "iPad14,2", "18.0"), "\u2068U1\u2069 (iPad14,2, iOS 18.0)"},
    };
    for (const auto& c : cases) EXPECT_EQ(SavedLayoutsPresentation::deviceLabel(c.source).toStdString(), c.expected);
}

TEST(SavedLayoutsPresentationTest, CaptureLabelsAndCrossDeviceWarning) {
    EXPECT_EQ(SavedLayoutsPresentation::captureLabel(SavedLayoutCapture::deviceRead()), "read from the device");
    // A snapshot capture is labelled with the snapshot's file name.
    EXPECT_EQ(SavedLayoutsPresentation::captureLabel(SavedLayoutCapture::snapshot(
                  "2026-12-07T13-24-05Z-gui-apply.plist", tessellon::Date(5), std::nullopt)),
              "copied from snapshot 2026-12-07T13-24-05Z-gui-apply.plist");
    // The layout and target device names are isolated here, while the source label is put in
    // exactly as given.
    EXPECT_EQ(SavedLayoutsPresentation::crossDeviceWarning("Work", "Ann (iPad14,2)", "Bob's iPhone"),
              "\"\u2068Work\u2069\" was captured on Ann (iPad14,2), not on \u2068Bob's iPhone\u2069. Its app "
              "identifiers are real, "
              "but any app not installed on \u2068Bob's iPhone\u2069 will be dropped by the phone and the entries "
              "after it will shift "
              "up. Widgets from the other device cannot be carried over. You will see the exact plan, the predicted "
              "drops and the read-back result before and after anything is written.");
}

TEST(SavedLayoutsPresentationTest, FailureSentences) {
    const SavedLayout named = record("Morning", source("UDID-A", "Ann's iPhone"));
    const SavedLayout unnamed = record("Evening", source("UDID-B", std::nullopt));
    const SavedLayout emptyName = record("Night", source("UDID-C", ""));
    const auto id = named.id;
    const auto error = [](auto e) { return std::make_exception_ptr(e); };
    // Shared sentence endings for the three error kinds whose wording varies only in how they
    // open.
    const std::string uniqueTail = ". Names only need to be unique per device, so pick another name for this one.";
    const std::string goneTail =
        " is no longer in the library; another window or an agent may have deleted it. The list has been refreshed.";
    const std::string staleTail =
        " was changed by another window or an agent after this list was read. Nothing was done. The list has been "
        "refreshed; check it and try again.";

    struct Case {
        std::exception_ptr error;
        const SavedLayout* record;
        std::optional<QString> device;
        std::string expected;
    };
    // duplicateName uses the record's device name, falling back to its UDID when that name is
    // empty or absent. With no record it uses the device argument, and "this device" when that is
    // absent or empty. A record's device takes precedence over the argument. notFound and
    // staleRevision quote the record's name, or say "This layout" when no record is given.
    const std::vector<Case> cases = {
        {error(SavedLayoutError::duplicateName("Work")), &named, std::nullopt,
         "A layout named \"\u2068Work\u2069\" already exists on \u2068Ann's iPhone\u2069" + uniqueTail},
        {error(SavedLayoutError::duplicateName("Work")), &named, QString("Ignored"),
         "A layout named \"\u2068Work\u2069\" already exists on \u2068Ann's iPhone\u2069" + uniqueTail},
        {error(SavedLayoutError::duplicateName("Work")), &unnamed, std::nullopt,
         "A layout named \"\u2068Work\u2069\" already exists on \u2068UDID-B\u2069" + uniqueTail},
        // An empty source name falls back to the UDID like an absent one.
        {error(SavedLayoutError::duplicateName("Work")), &emptyName, std::nullopt,
         "A layout named \"\u2068Work\u2069\" already exists on \u2068UDID-C\u2069" + uniqueTail},
        {error(SavedLayoutError::duplicateName("Work")), nullptr, QString("Bob's iPad"),
         "A layout named \"\u2068Work\u2069\" already exists on \u2068Bob's iPad\u2069" + uniqueTail},
        {error(SavedLayoutError::duplicateName("Work")), nullptr, std::nullopt,
         "A layout named \"\u2068Work\u2069\" already exists on this device" + uniqueTail},
        {error(SavedLayoutError::duplicateName("Work")), nullptr, QString(""),
         "A layout named \"\u2068Work\u2069\" already exists on this device" + uniqueTail},
        {error(SavedLayoutError::notFound(id)), &named, std::nullopt, "\"\u2068Morning\u2069\"" + goneTail},
        {error(SavedLayoutError::notFound(id)), nullptr, QString("Bob"), "This layout" + goneTail},
        {error(SavedLayoutError::staleRevision(id)), &unnamed, std::nullopt, "\"\u2068Evening\u2069\"" + staleTail},
        {error(SavedLayoutError::staleRevision(id)), nullptr, std::nullopt, "This layout" + staleTail},
        {error(SavedLayoutError::unsupportedVersion(7)), &named, std::nullopt,
         "Saved layout format version 7 is not supported."},
        {error(SavedLayoutError::invalidRecord("bad checksum")), nullptr, std::nullopt,
         "Saved layout is unavailable: bad checksum."},
        {error(SavedLayoutError::invalidName()), &named, QString("Bob"),
         "Layout names must contain 1 to 200 characters and no control characters."},
        {error(std::runtime_error("disk full")), &named, std::nullopt, "disk full"},
    };
    // The message takes the exception, an optional record and an optional device name.
    for (const auto& c : cases)
        EXPECT_EQ(SavedLayoutsPresentation::message(c.error, c.record, c.device).toStdString(), c.expected);

    // Any other exception gives its what(); a system_error's what() begins with the given prefix
    // followed by the code's text, so only the start is compared.
    const auto system = error(std::system_error(std::make_error_code(std::errc::not_a_directory), "open library"));
    EXPECT_TRUE(SavedLayoutsPresentation::message(system, nullptr, std::nullopt).startsWith("open library"));
}

}  // namespace
}  // namespace quorvane

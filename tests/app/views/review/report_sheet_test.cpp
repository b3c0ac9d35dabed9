/*
 * Opens the write report sheet on reports built here and checks its headline, tone, snapshot
 * facts, transport, issue sections and buttons against the fake review editor. A builder makes a
 * report with a given number of expected normalizations and unexpected differences; another swaps
 * two apps on read-back to give a real unclean diff. The fixture stores each report in the editor
 * before opening the sheet and formats dates with a fixed locale and time zone, so the expected
 * snapshot date text is the same on any machine. Later cases follow the restore action, live busy
 * state, and how closing or clearing the report elsewhere ends the sheet.
 */
#include "app/views/review/report_sheet.h"
#include "app/views/review/subject_icon.h"
#include "app/views/ui/colors.h"
#include "app/views/ui/disclosure.h"
#include "app/views/ui/symbol_view.h"
#include "app/views/ui/tinted_box.h"

#include "app/core/bidi.h"
#include "app_test_support.h"
#include "review_fakes.h"
#include "support/layout_builder.h"
#include "tessellon/state/layout_diff.h"
#include "tessellon/verification/springboard_normalization.h"

#include <QAccessible>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <QTextEdit>

namespace quorvane {
namespace {

using namespace tessellon::build;
using quorvane::testing::childOf;
using quorvane::testing::childrenOf;
using quorvane::testing::FakeReviewEditor;
using quorvane::testing::opened;
using quorvane::testing::shownTexts;
using quorvane::testing::showsText;
using quorvane::testing::textColor;
using tessellon::TransportKind;

// Target and baseline are the same one-app page, so the outcome rests on the counts given:
// normalizations have paths under the page's icon list, unexpected differences paths under the
// dock.
tessellon::WriteReport report(int normalizations, int unexpected, TransportKind transport = TransportKind::usb) {
    tessellon::WriteReport r;
    r.plan.target = layout(dock{app("com.dock")}, pages{{app("com.one")}});
    r.plan.baseline = r.plan.target;
    r.snapshot.url = "/data/Snapshots/UDID-A/2026-12-07T13-24-05Z-0001-gui-apply.plist";
    r.snapshot.date = tessellon::Date::fromUnixSeconds(1796649845);  // 2026-12-07T13:24:05Z
    r.snapshot.label = "gui-apply";
    r.transport = transport;
    for (int i = 0; i < normalizations; ++i)
        r.expectedNormalizations.push_back({"state.iconLists[0][" + std::to_string(i) + "]", "moved up"});
    for (int i = 0; i < unexpected; ++i)
        r.unexpectedDifferences.push_back({"state.dock[" + std::to_string(i) + "]", "surprise"});
    return r;
}

class ReportSheetTest : public ::testing::Test {
protected:
    // The editor holds a copy of the report, so tests can check that closing or restoring clears
    // it.
    std::unique_ptr<ReportSheet> show(tessellon::WriteReport r) {
        editor.report = r;
        return opened(std::make_unique<ReportSheet>(&editor, std::move(r), dates));
    }
    static ui::SymbolLabel* headline(ReportSheet& sheet) { return childOf<ui::SymbolLabel>(&sheet, "headline"); }

    // The snapshot's date as the Snapshots sheet gives it ("Dec 7, 2026, 1:24:05 PM").
    QString when(const tessellon::WriteReport& r) const { return dates.abbreviatedDateStandardTime(r.snapshot.date); }

    // The clock lambda reads the system clock, but the snapshot date is fixed, so only the fixed
    // locale and UTC zone decide its text.
    DateTexts dates{"en_US", "UTC", [] { return std::chrono::system_clock::now(); }};
    FakeReviewEditor editor;
};

TEST_F(ReportSheetTest, CleanWriteShowsOnlyTheEssentials) {
    const auto r = report(0, 0);
    auto sheet = show(r);
    auto* title = headline(*sheet);
    EXPECT_EQ(title->label()->text(), "Verified clean");
    EXPECT_EQ(title->symbol()->symbolName(), "checkmark.circle.fill");
    // The tone's colour, dark enough to read: measured against the sheet's background.
    EXPECT_EQ(textColor(title->label()).rgb(),
              ui::readable(ui::green(), sheet->palette().color(QPalette::Window)).rgb());
    EXPECT_GE(ui::contrastRatio(textColor(title->label()), sheet->palette().color(QPalette::Window)), ui::textContrast);
    auto* summary = sheet->findChild<QLabel*>("summary");
    EXPECT_EQ(summary->text().toStdString(), r.outcomeSummary());
    // On a good outcome the summary is drawn slightly transparent.
    EXPECT_LT(textColor(summary).alphaF(), 1.0);
    // The snapshot by its date, as the Snapshots sheet names it, its file under it.
    ASSERT_TRUE(when(r).startsWith("Dec 7, 2026, 1:24:05")) << when(r).toStdString();
    EXPECT_EQ(sheet->findChild<QLabel*>("snapshot")->text(), when(r));
    // The snapshot's file line is the last path component of its url.
    EXPECT_EQ(sheet->findChild<QLabel*>("snapshotFile")->text(), "2026-12-07T13-24-05Z-0001-gui-apply.plist");
    EXPECT_TRUE(showsText(sheet.get(), "Snapshot"));
    // A clean write offers no restore button and shows none of the optional sections.
    EXPECT_EQ(sheet->restoreButton(), nullptr);
    EXPECT_TRUE(showsText(sheet.get(), "Transport"));
    for (const char* absent : {"droppedApps", "normalizations", "unexpected", "advice"})
        EXPECT_EQ(sheet->findChild<QWidget*>(absent), nullptr) << absent;
    EXPECT_TRUE(sheet->closeButton()->isDefault());
    EXPECT_GE(sheet->minimumWidth(), 560);
}

TEST_F(ReportSheetTest, NormalizationsGiveACautionAndACollapsedDisclosure) {
    for (int count : {1, 2}) {
        auto sheet = show(report(count, 0));
        auto* title = headline(*sheet);
        EXPECT_EQ(title->label()->text(),
                  count == 1 ? "Applied with 1 predicted normalization" : "Applied with 2 predicted normalizations");
        EXPECT_EQ(title->symbol()->symbolName(), "checkmark.circle.trianglebadge.exclamationmark");
        // The tone's colour, dark enough to read: measured against the sheet's background.
        EXPECT_EQ(textColor(title->label()).rgb(),
                  ui::readable(ui::orange(), sheet->palette().color(QPalette::Window)).rgb());
        EXPECT_GE(ui::contrastRatio(textColor(title->label()), sheet->palette().color(QPalette::Window)),
                  ui::textContrast);
        // Not a good outcome: the summary is in the primary colour.
        EXPECT_EQ(textColor(sheet->findChild<QLabel*>("summary")).alphaF(), 1.0);
        auto* disclosure = childOf<ui::Disclosure>(sheet, "normalizations");
        ASSERT_NE(disclosure, nullptr);
        // Caution headline and disclosure label read singular for 1 and plural for 2, the
        // disclosure starting collapsed with its lines hidden.
        EXPECT_EQ(disclosure->toggle()->text(), count == 1
                                                    ? "Predicted normalizations, sent versus read back (1 line)"
                                                    : "Predicted normalizations, sent versus read back (2 lines)");
        EXPECT_FALSE(disclosure->expanded());
        EXPECT_FALSE(showsText(sheet.get(), "moved up"));
        disclosure->toggle()->click();
        // Once opened, one "normalization" row per expected normalization is shown.
        EXPECT_EQ(sheet->findChildren<QWidget*>("normalization").size(), count);
        EXPECT_TRUE(showsText(sheet.get(), "state.iconLists[0][0]"));
        EXPECT_EQ(sheet->findChild<QWidget*>("advice"), nullptr);
    }
}

// Calendar and Notes were written the other way round: the words say so by name and place,
// the raw lines wait behind Exact diff, and the snapshot is named by its date.
tessellon::WriteReport swappedReport() {
    // Starts from two expected normalizations, then makes the read-back put the first two page
    // apps in each other's slots.
    auto r = report(2, 0);
    r.plan.target =
        layout(dock{app("com.dock")},
               pages{{app("com.apple.mobilecal", "Calendar"), app("com.apple.mobilenotes", "Notes"), app("com.maps")}});
    r.plan.baseline = r.plan.target;
    r.readBack =
        layout(dock{app("com.dock")},
               pages{{app("com.apple.mobilenotes", "Notes"), app("com.apple.mobilecal", "Calendar"), app("com.maps")}});
    // Both layouts are diffed in their identity form under the "state" root; the swap gives two
    // differences, one per slot.
    r.unexpectedDifferences =
        tessellon::LayoutDiff::diff(tessellon::SpringBoardNormalization::identityForm(r.plan.target),
                                    tessellon::SpringBoardNormalization::identityForm(*r.readBack), "state");
    return r;
}

TEST_F(ReportSheetTest, UncleanWriteSaysInWordsWhatDiffersAndOffersTheSnapshot) {
    const auto r = swappedReport();
    ASSERT_EQ(r.unexpectedDifferences.size(), 2u);
    auto sheet = show(r);
    auto* title = headline(*sheet);
    EXPECT_EQ(title->label()->text(), "The device differs from what was written");
    EXPECT_EQ(title->symbol()->symbolName(), "exclamationmark.triangle.fill");
    // The tone's colour, dark enough to read: measured against the sheet's background.
    EXPECT_EQ(textColor(title->label()).rgb(), ui::readable(ui::red(), sheet->palette().color(QPalette::Window)).rgb());
    EXPECT_GE(ui::contrastRatio(textColor(title->label()), sheet->palette().color(QPalette::Window)), ui::textContrast);
    EXPECT_EQ(sheet->findChild<QLabel*>("summary")->text(),
              "Sent the requested layout. Read back after it settled, the device differs from what was expected:");

    auto* disclosure = sheet->findChild<QWidget*>("normalizations");
    auto* unexpected = sheet->findChild<QWidget*>("unexpected");
    auto* advice = childOf<ui::TintedBox>(sheet, "advice");
    ASSERT_TRUE(disclosure && unexpected && advice);
    // The two differences are told as one sentence naming both apps and the page, not as two
    // lines.
    EXPECT_EQ(shownTexts(unexpected),
              QStringList{isolated(QStringLiteral("Named com.apple.mobilecal")) + " and " +
                          isolated(QStringLiteral("Named com.apple.mobilenotes")) + " are swapped on page 1."});
    EXPECT_GE(unexpected->minimumHeight(), 120);
    auto* exact = childOf<ui::Disclosure>(unexpected, "exactDiff");
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(exact->toggle()->text(), "Exact diff (2 lines)");
    EXPECT_FALSE(exact->expanded());
    exact->toggle()->click();
    auto* text = childOf<QTextEdit>(unexpected, "diffText");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isVisibleTo(unexpected));
    EXPECT_TRUE(text->isReadOnly());
    // Two differences give four lines, each path over its message.
    EXPECT_EQ(text->document()->blockCount(), 4);
    EXPECT_TRUE(text->toPlainText().split('\n').contains("state[1][0].displayIdentifier"));

    // The advice names the snapshot by its date, not by a path on disk.
    const QString said = shownTexts(advice).join(' ');
    EXPECT_TRUE(said.startsWith("The snapshot of " + when(r) +
                                " holds the home screen as it was before this write; Restore Snapshot\u2026 reviews "
                                "putting it back."))
        << said.toStdString();
    EXPECT_FALSE(said.contains("/data/")) << said.toStdString();
    EXPECT_EQ(advice->tint().rgb(), ui::red().rgb());
    // Sections are stacked normalizations, then unexpected differences, then the advice, checked
    // by their y positions.
    EXPECT_LT(disclosure->y(), unexpected->y());
    EXPECT_LT(unexpected->y(), advice->y());

    // Restore Snapshot… beside Close, which stays the default.
    ASSERT_NE(sheet->restoreButton(), nullptr);
    EXPECT_EQ(sheet->restoreButton()->text(), "Restore Snapshot\u2026");
    EXPECT_TRUE(sheet->restoreButton()->isVisible());
    EXPECT_FALSE(sheet->restoreButton()->isDefault());
    EXPECT_TRUE(sheet->closeButton()->isDefault());
}

TEST_F(ReportSheetTest, RestoreSnapshotClosesTheReportThenStartsTheRestoreOnceTheSessionIsFree) {
    const auto r = swappedReport();
    // The reload after the write is still running.
    editor.isBusy = true;
    auto sheet = show(r);
    ASSERT_NE(sheet->restoreButton(), nullptr);
    // The restore button follows the editor's busy state while the sheet is open, turning off and
    // on again with each setBusy call.
    EXPECT_FALSE(sheet->restoreButton()->isEnabled());
    editor.setBusy(false);
    EXPECT_TRUE(sheet->restoreButton()->isEnabled());
    editor.setBusy(true);
    EXPECT_FALSE(sheet->restoreButton()->isEnabled());
    editor.setBusy(false);

    // Restoring hides the sheet, clears the editor's report and asks the editor to restore exactly
    // the report's snapshot once.
    sheet->restoreButton()->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(editor.hasReport());
    ASSERT_EQ(editor.restored.size(), 1u);
    EXPECT_EQ(editor.restored[0].first, r.snapshot);
    EXPECT_TRUE(editor.restored[0].second) << "the report was still up when the restore began";
}

TEST_F(ReportSheetTest, DroppedAppsAreListedEvenWhenClean) {
    auto r = report(0, 0);
    // Drops the phone was seen to make are listed even under a clean headline; an app without a
    // display name is named through the editor.
    r.observedAppDrops = {app("com.gone", "Gone"), app("com.lost")};
    auto sheet = show(r);
    EXPECT_EQ(headline(*sheet)->label()->text(), "Verified clean");
    auto* box = sheet->findChild<QWidget*>("droppedApps");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(shownTexts(box), (QStringList{"Dropped by the phone (observed in the read-back, not predicted only):",
                                            "Gone", "com.gone", "Shown com.lost", "com.lost"}));
    const auto icons = childrenOf<SubjectIcon>(box);
    ASSERT_EQ(icons.size(), 2);
    EXPECT_EQ(icons[0]->size(), QSize(16, 16));
}

TEST_F(ReportSheetTest, HostileNamesKeepTheSheetUsable) {
    for (const auto& [label, name] : quorvane::testing::hostileNames()) {
        SCOPED_TRACE(label);
        editor.device = name;
        // Each hostile name is both the device name and a dropped app's name, with one
        // normalization and one unexpected difference shown.
        auto r = report(1, 1);
        r.observedAppDrops = {app("com.gone", name.toStdString())};
        auto sheet = show(r);
        EXPECT_EQ(quorvane::testing::unusableReason(sheet.get()), "");
        EXPECT_TRUE(sheet->closeButton()->isVisible());
    }
}

TEST_F(ReportSheetTest, TransportOfTheWrite) {
    struct Case {
        TransportKind transport;
        QString text;
        QString symbol;
        // As read: in words, without the brackets a screen reader would name.
        QString heard;
    };
    // The visible text may use brackets, but the read-out form uses a comma so a screen reader
    // does not name them.
    for (const auto& c : {Case{TransportKind::network, "Wi-Fi (wireless)", "wifi", "Wi-Fi, wireless"},
                          Case{TransportKind::usb, "USB", "cable.connector", "USB"},
                          Case{TransportKind::unknown, "unknown", "cable.connector", "unknown"}}) {
        auto sheet = show(report(0, 0, c.transport));
        auto* transport = childOf<ui::SymbolLabel>(sheet, "transport");
        EXPECT_EQ(transport->label()->text(), c.text);
        EXPECT_EQ(transport->symbol()->symbolName(), c.symbol);
        // The sheet's body is read when it opens: each fact's name with its value, in that order.
        const QString body = QAccessible::queryAccessibleInterface(sheet.get())->text(QAccessible::Description);
        EXPECT_TRUE(body.contains("Snapshot: " + when(sheet->report()) +
                                  ", 2026-12-07T13-24-05Z-0001-gui-apply.plist\nTransport: " + c.heard))
            << body.toStdString();
    }
    // No snapshot taken: its file is not read either.
    auto r = report(0, 0);
    // With no snapshot url the read-out says None and gives no file.
    r.snapshot.url.clear();
    auto sheet = show(r);
    const QString body = QAccessible::queryAccessibleInterface(sheet.get())->text(QAccessible::Description);
    EXPECT_TRUE(body.contains("Snapshot: None\nTransport: USB")) << body.toStdString();
}

TEST_F(ReportSheetTest, ReturnClosesAndClearsTheReportAndTheNextSheetStartsCollapsed) {
    auto first = show(report(1, 0));
    childOf<ui::Disclosure>(first, "normalizations")->toggle()->click();
    // Return hits the default Close, which hides the sheet and clears the report.
    QTest::keyClick(first.get(), Qt::Key_Return);
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(editor.hasReport());

    auto next = show(report(1, 0));
    // Expanding a disclosure on one sheet does not carry over: the next sheet starts collapsed.
    EXPECT_FALSE(childOf<ui::Disclosure>(next, "normalizations")->expanded());
    next->closeButton()->click();
    EXPECT_FALSE(editor.hasReport());
}

TEST_F(ReportSheetTest, ClearingTheReportElsewhereClosesTheSheet) {
    auto sheet = show(report(0, 0));
    // Clearing the report in the editor while the sheet is open closes it.
    editor.clearReport();
    EXPECT_FALSE(sheet->isVisible());
}

}  // namespace
}  // namespace quorvane

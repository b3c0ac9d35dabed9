/*
 * Drives the plan review sheet through a fake review editor and checks what it shows and what it
 * lets the user do before a layout is written. Small builders give a baseline and target that swap
 * two apps, a plan whose raw differences match that swap, and validation issues. The fixture
 * stores each plan in the editor before passing a copy to a new sheet, so tests can see whether
 * applying or cancelling clears it. Cases cover change sentences, the exact diff, issue lists,
 * predicted drops, the cross-device notice, titles, transport, focus, accessibility, and which
 * keys and buttons reach the editor's execute path.
 */
#include "app/core/bidi.h"
#include "app/review/write_outcome_presentation.h"
#include "app/views/review/plan_sheet.h"

#include "app/core/bidi.h"
#include "app/views/review/subject_icon.h"
#include "app/views/ui/colors.h"
#include "app/views/ui/disclosure.h"
#include "app/views/ui/symbol_view.h"
#include "tessellon/operations/change_summary.h"

#include "app_test_support.h"
#include "review_fakes.h"
#include "support/layout_builder.h"

#include <QPushButton>
#include <QSignalSpy>

#include <QTest>
#include <QTextEdit>
#include <functional>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QScrollArea>

namespace quorvane {
namespace {

using namespace tessellon::build;
using quorvane::testing::childOf;
using quorvane::testing::childrenOf;
using quorvane::testing::FakeReviewEditor;
using quorvane::testing::opened;
using quorvane::testing::shownSymbols;
using quorvane::testing::shownTexts;
using quorvane::testing::showsText;
using tessellon::LayoutDifference;
using tessellon::TransportKind;
using tessellon::ValidationIssue;
using tessellon::ValidationRule;
using tessellon::ValidationSeverity;

// Baseline: one dock app and a single page holding com.one then com.two; after() only swaps the
// two page apps, so the summarized change list is non-empty.
tessellon::HomeScreenLayout before() { return layout(dock{app("com.dock")}, pages{{app("com.one"), app("com.two")}}); }

tessellon::HomeScreenLayout after() { return layout(dock{app("com.dock")}, pages{{app("com.two"), app("com.one")}}); }

// Default plan used by most tests: two raw differences, one per swapped slot, and an installed set
// that holds every app in both layouts, so no drop is predicted until a test adds an app outside
// that set.
tessellon::WritePlan plan(TransportKind transport = TransportKind::usb) {
    tessellon::WritePlan p;
    p.baseline = before();
    p.target = after();
    p.changes = {{"state.iconLists[0][0]", "com.one → com.two"}, {"state.iconLists[0][1]", "com.two → com.one"}};
    p.transport = transport;
    p.installedApps = tessellon::AppIdentifierSet{"com.dock", "com.one", "com.two"};
    return p;
}

// Builds a validation issue from its four parts; tests pass a path such as "page[2]" or "dock"
// that the sheet then turns into words.
ValidationIssue issue(ValidationSeverity severity, ValidationRule rule, std::string path, std::string message) {
    return ValidationIssue(severity, rule, std::move(path), std::move(message));
}

// Each test opens sheets through show(), which sets editor.plan to the same plan the sheet gets,
// so checks on hasPlan() and executed compare against it.
class PlanSheetTest : public ::testing::Test {
protected:
    // Opens to apply unless a test asks for Opened::toLook; the std::nullopt argument leaves the
    // sheet without a snapshot to name, unlike the restore case further down.
    std::unique_ptr<PlanSheet> show(tessellon::WritePlan p, PlanSheet::Opened how = PlanSheet::Opened::toApply) {
        editor.plan = p;
        return opened(std::make_unique<PlanSheet>(&editor, std::move(p), nullptr, std::nullopt, how));
    }
    FakeReviewEditor editor;
};

TEST_F(PlanSheetTest, ChangesWithTheirSentencesCountAndExactDiff) {
    auto sheet = show(plan());
    const QStringList texts = shownTexts(sheet.get());
    EXPECT_TRUE(texts.contains("Review changes: nothing has been written yet"));
    EXPECT_TRUE(texts.contains("Transport: USB"));
    EXPECT_TRUE(texts.contains("Applying will snapshot first, then write, settle ~3 s, read back and verify."));
    // The count line follows the summarized layout changes, not the raw differences, so it is
    // computed here from before() and after().
    const auto summary = tessellon::LayoutChangeSummary::summarize(before(), after());
    ASSERT_FALSE(summary.empty());
    EXPECT_TRUE(texts.contains(PlanReviewPresentation::changeCount(int(summary.size()))));

    const auto rows = childrenOf<ChangeRow>(sheet);
    ASSERT_EQ(rows.size(), qsizetype(summary.size()));
    // Sentences name subjects through the editor.
    EXPECT_TRUE(rows.front()->sentence().contains("Named com.")) << rows.front()->sentence().toStdString();
    // Each change row's icon is a fixed 28 by 28 square.
    for (auto* row : rows) EXPECT_EQ(row->icon()->size(), QSize(28, 28));

    auto* diff = childOf<ui::Disclosure>(sheet, "exactDiff");
    ASSERT_NE(diff, nullptr);
    EXPECT_EQ(diff->toggle()->text(), "Exact diff (2 lines)");
    EXPECT_FALSE(diff->expanded());
    auto* text = childOf<QTextEdit>(sheet, "diffText");
    ASSERT_NE(text, nullptr);
    // The diff text stays hidden until its disclosure is toggled open.
    EXPECT_FALSE(text->isVisibleTo(sheet.get()));
    diff->toggle()->click();
    EXPECT_TRUE(text->isVisibleTo(sheet.get()));
    // Each difference's path on the line over its message.
    const QStringList lines = text->toPlainText().split('\n');
    // Two raw differences give four lines, each path on its own line above its message, so the
    // first line is the first path.
    ASSERT_EQ(lines.size(), 4) << text->toPlainText().toStdString();
    EXPECT_EQ(lines[0], "state.iconLists[0][0]");
    EXPECT_TRUE(lines.contains("com.two → com.one")) << text->toPlainText().toStdString();

    // A plain plan with real changes shows none of the optional sections, and Apply is both
    // enabled and the default button; Cancel is not auto-default, so Return goes to Apply.
    EXPECT_EQ(sheet->findChild<QWidget*>("noChanges"), nullptr);
    EXPECT_EQ(sheet->findChild<QWidget*>("crossDeviceNotice"), nullptr);
    EXPECT_EQ(sheet->findChild<QWidget*>("predictedDrops"), nullptr);
    EXPECT_EQ(sheet->findChild<QWidget*>("errors"), nullptr);
    EXPECT_EQ(sheet->findChild<QWidget*>("warnings"), nullptr);
    EXPECT_TRUE(sheet->applyButton()->isEnabled());
    EXPECT_TRUE(sheet->applyButton()->isDefault());
    EXPECT_FALSE(sheet->cancelButton()->autoDefault());
    EXPECT_GE(sheet->minimumWidth(), 640);
    EXPECT_GE(sheet->minimumHeight(), 460);
}

TEST_F(PlanSheetTest, SentencesAndDroppedNamesFollowTheNameTableWhileOpen) {
    auto p = plan();
    // com.gone is outside installedApps, so it becomes the single predicted drop this test watches
    // while names change.
    p.target = layout(dock{app("com.dock")}, pages{{app("com.two"), app("com.one"), app("com.gone")}});
    auto sheet = show(p);
    const auto rows = childrenOf<ChangeRow>(sheet);
    ASSERT_FALSE(rows.isEmpty());
    // Reads the rows' sentences anew on each call, so the checks after rename() see whatever the
    // rows show at that point.
    auto sentences = [&] {
        QStringList out;
        for (auto* row : rows) out << row->sentence();
        return out.join("\n");
    };
    EXPECT_TRUE(sentences().contains("Named com.")) << sentences().toStdString();
    auto* drops = childOf<PredictedDropsList>(sheet, "predictedDrops");
    ASSERT_NE(drops, nullptr);
    EXPECT_TRUE(shownTexts(drops).contains("Shown com.gone"));

    // Renaming in the editor while the sheet is open must update the change sentences and the drop
    // list in place, with no old prefix left behind.
    editor.rename("Called ", "Seen as ");
    EXPECT_FALSE(sentences().contains("Named com.")) << sentences().toStdString();
    EXPECT_TRUE(sentences().contains("Called com.")) << sentences().toStdString();
    EXPECT_TRUE(shownTexts(drops).contains("Seen as com.gone"));
    EXPECT_FALSE(shownTexts(drops).contains("Shown com.gone"));
}

TEST_F(PlanSheetTest, NothingToWrite) {
    auto p = plan();
    // Target equal to baseline and no raw differences: there is nothing to send, so the change
    // list and the exact diff are left out and Apply is disabled.
    p.target = p.baseline;
    p.changes.clear();
    auto sheet = show(p);
    EXPECT_TRUE(showsText(sheet.get(), "No changes: the device already matches."));
    EXPECT_TRUE(showsText(sheet.get(), "0 changes"));
    EXPECT_EQ(sheet->findChild<QWidget*>("changes"), nullptr);
    EXPECT_EQ(sheet->findChild<QWidget*>("exactDiff"), nullptr);
    EXPECT_FALSE(sheet->applyButton()->isEnabled());
}

TEST_F(PlanSheetTest, MetadataOnlyDifferencesCanBeApplied) {
    // Runs once with 1 and once with 3 differences so both the singular and plural diff labels are
    // checked.
    for (int count : {1, 3}) {
        auto p = plan();
        // Layouts match, so the summary has zero changes, but the raw differences are non-empty;
        // the sheet still offers Apply and points the user to the exact diff.
        p.target = p.baseline;
        p.changes.resize(count, LayoutDifference{"state.formatVersion", "1 → 2"});
        auto sheet = show(p);
        EXPECT_TRUE(showsText(
            sheet.get(), QString("No layout changes: %1 metadata-only difference(s). See the exact diff.").arg(count)));
        EXPECT_TRUE(showsText(sheet.get(), "0 changes"));
        EXPECT_TRUE(childrenOf<ChangeRow>(sheet).isEmpty());
        EXPECT_EQ(childOf<ui::Disclosure>(sheet, "exactDiff")->toggle()->text(),
                  count == 1 ? "Exact diff (1 line)" : "Exact diff (3 lines)");
        EXPECT_TRUE(sheet->applyButton()->isEnabled());
    }
}

TEST_F(PlanSheetTest, ErrorsRefuseTheWriteAndWarningsDoNot) {
    auto withErrors = plan();
    // One warning and one error: the error list gets the red tint and a heading saying the write
    // is refused, the warning list the orange tint, and any error disables Apply.
    withErrors.issues = {issue(ValidationSeverity::warning, ValidationRule::emptyPage, "page[2]", "empty page"),
                         issue(ValidationSeverity::error, ValidationRule::dockCapacity, "dock", "too many entries")};
    auto sheet = show(withErrors);
    auto* errors = childOf<IssueList>(sheet, "errors");
    ASSERT_NE(errors, nullptr);
    EXPECT_EQ(shownTexts(errors), (QStringList{"Errors: the write is refused", "[error] dock: too many entries"}));
    EXPECT_EQ(errors->tint().rgb(), ui::red().rgb());
    auto* warnings = childOf<IssueList>(sheet, "warnings");
    ASSERT_NE(warnings, nullptr);
    // An empty-page warning is shown as a sentence built from its path, "page[2]" becoming "Page
    // 2", not as its raw message.
    EXPECT_EQ(shownTexts(warnings),
              (QStringList{"Warnings", "Page 2 is empty: the phone packs its pages together and will likely drop it "
                                       "(untested; the check after the write may then find a difference)."}));
    EXPECT_EQ(warnings->tint().rgb(), ui::orange().rgb());
    EXPECT_FALSE(sheet->applyButton()->isEnabled());

    auto onlyWarnings = plan();
    // The same warning alone leaves no error list and keeps Apply enabled.
    onlyWarnings.issues = {withErrors.issues.front()};
    auto second = show(onlyWarnings);
    EXPECT_EQ(childOf<IssueList>(second, "errors"), nullptr);
    EXPECT_NE(childOf<IssueList>(second, "warnings"), nullptr);
    EXPECT_TRUE(second->applyButton()->isEnabled());
}

// Thirteen added pages are one line with their numbers, not thirteen.
TEST_F(PlanSheetTest, EmptyPagesAreOneWarning) {
    auto p = plan();
    // Pages 3 to 15 give thirteen separate empty-page issues.
    for (int page = 3; page <= 15; ++page)
        p.issues.push_back(issue(ValidationSeverity::warning, ValidationRule::emptyPage,
                                 "page[" + std::to_string(page) + "]",
                                 "empty page: SpringBoard re-packs pages densely and will likely drop it (untested; "
                                 "expect an unclean verify)"));
    auto sheet = show(p);
    auto* warnings = childOf<IssueList>(sheet, "warnings");
    ASSERT_NE(warnings, nullptr);
    const QStringList lines = shownTexts(warnings);
    // The heading plus one merged line: two lines in all, the merged one giving the range with an
    // en dash.
    ASSERT_EQ(lines.size(), 2) << lines.join(" | ").toStdString();
    EXPECT_TRUE(lines[1].startsWith("Pages 3\u201315 are empty: ")) << lines[1].toStdString();
}

// Places are told as the editor shows them: a widget's cells count, its one entry does not.
TEST_F(PlanSheetTest, ChangesSayRowAndColumnWithEachNameSetOff) {
    auto p = plan();
    // The widget comes first on the page, and com.four has a display name that must not turn the
    // sentence right-to-left.
    p.baseline = layout(dock{app("com.dock")}, pages{{widget("small", "com.w"), app("com.one"), app("com.two"),
                                                      app("com.three"), app("com.four", "\u05DE\u05E4\u05D5\u05EA")}});
    p.target =
        layout(dock{app("com.dock")}, pages{{widget("small", "com.w"), app("com.four", "\u05DE\u05E4\u05D5\u05EA"),
                                             app("com.one"), app("com.two"), app("com.three")}});
    auto sheet = show(p);
    const auto rows = childrenOf<ChangeRow>(sheet);
    // Only com.four changes place between the layouts; the other three shift along with it, so the
    // summary reports a single move.
    ASSERT_EQ(rows.size(), 1);
    const QString said = rows.front()->sentence();
    // Counted as one entry, com.four would sit right after the widget in the target; the expected
    // column 3 shows the widget's cells pushing it along instead. The name is wrapped in
    // directional isolate marks by isolated().
    EXPECT_EQ(said,
              isolated(QStringLiteral("Named com.four")) + " moves from row 2, column 4 to row 1, column 3 on page 1.");
    EXPECT_FALSE(said.isRightToLeft());
}

TEST_F(PlanSheetTest, ARestoreIsTitledWithItsSnapshot) {
    editor.plan = plan();
    // The fourth argument is the snapshot's label, which the sheet puts in its heading and window
    // title in place of the usual review wording.
    auto sheet =
        opened(std::make_unique<PlanSheet>(&editor, plan(), nullptr, QStringLiteral("Dec 7, 2026 at 1:24:05 PM")));
    const QString title = "Review restoring the snapshot of Dec 7, 2026 at 1:24:05 PM: nothing has been written yet";
    EXPECT_TRUE(shownTexts(sheet.get()).contains(title));
    EXPECT_EQ(sheet->windowTitle(), title);
}

TEST_F(PlanSheetTest, TitleAndTransportLines) {
    struct Case {
        TransportKind transport;
        QString label;
        QString symbol;
        bool wireless;
    };
    // Only the network transport gets the wifi symbol and the extra wireless-write text; USB and
    // unknown share the cable symbol and neither shows that text.
    for (const auto& c : {Case{TransportKind::network, "Transport: Wi-Fi", "wifi", true},
                          Case{TransportKind::usb, "Transport: USB", "cable.connector", false},
                          Case{TransportKind::unknown, "Transport: unknown", "cable.connector", false}}) {
        auto sheet = show(plan(c.transport));
        auto* transport = childOf<ui::SymbolLabel>(sheet, "transport");
        ASSERT_NE(transport, nullptr);
        EXPECT_EQ(transport->label()->text(), c.label);
        EXPECT_EQ(transport->symbol()->symbolName(), c.symbol);
        EXPECT_EQ(showsText(sheet.get(), "wireless write"), c.wireless) << c.label.toStdString();
    }

    auto named = plan();
    // A saved layout name with markup must appear literally: the label is plain text and the name
    // sits between isolate marks in quotes.
    named.savedLayoutName = "<b>Morning</b>";
    auto sheet = show(named);
    auto* title = childOf<ui::SymbolLabel>(sheet, "title");
    EXPECT_EQ(title->label()->text(),
              "Review saved layout \"\u2068<b>Morning</b>\u2069\": nothing has been written yet");
    EXPECT_EQ(title->label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(title->symbol()->symbolName(), "doc.text.magnifyingglass");
    EXPECT_FALSE(sheet->windowTitle().isEmpty());
}

// A screen reader hears the sheet's title once, then its body, and lands on the action.
TEST_F(PlanSheetTest, OpensOnItsActionWithItsBodyReadOut) {
    struct Case {
        const char* what;
        tessellon::WritePlan plan;
        const char* focused;
    };
    // A plan with an error is refused, so focus goes to Cancel instead of Apply.
    auto refused = plan();
    refused.issues = {issue(ValidationSeverity::error, ValidationRule::dockCapacity, "dock", "too many entries")};
    for (const auto& c : {Case{"a plan", plan(), "apply"}, Case{"a refused plan", refused, "cancel"}}) {
        auto sheet = show(c.plan);
        ASSERT_NE(sheet->focusWidget(), nullptr) << c.what;
        EXPECT_EQ(sheet->focusWidget()->objectName(), c.focused) << c.what;
        // The scroll area gets a name other than the window title, so a screen reader does not
        // hear the title a second time when it reaches the body.
        EXPECT_NE(childOf<QScrollArea>(sheet, "planScroll")->accessibleName(), sheet->windowTitle()) << c.what;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(sheet.get());
        EXPECT_EQ(a->text(QAccessible::Name), sheet->windowTitle()) << c.what;
        const QString body = a->text(QAccessible::Description);
        // The title is the name; the description is what is under it.
        EXPECT_FALSE(body.contains(sheet->windowTitle())) << body.toStdString();
        EXPECT_TRUE(body.contains("Transport: USB")) << body.toStdString();
        for (auto* row : childrenOf<ChangeRow>(sheet))
            EXPECT_TRUE(body.contains(withoutIsolation(row->sentence())))
                << row->sentence().toStdString() << " in " << body.toStdString();
    }
}

TEST_F(PlanSheetTest, OneChangeReadsSingular) {
    auto p = plan();
    // Dropping com.two from the page is one summarized change, and the one raw difference gives a
    // one-line diff; both labels must read singular.
    p.target = layout(dock{app("com.dock")}, pages{{app("com.one")}});
    p.changes = {{"state.iconLists[0][1]", "removed"}};
    auto sheet = show(p);
    ASSERT_EQ(tessellon::LayoutChangeSummary::summarize(p.baseline, p.target).size(), 1u);
    EXPECT_TRUE(showsText(sheet.get(), "1 change"));
    EXPECT_EQ(childOf<ui::Disclosure>(sheet, "exactDiff")->toggle()->text(), "Exact diff (1 line)");
}

TEST_F(PlanSheetTest, PredictedDropsWithoutAnotherDevice) {
    auto p = plan();
    // com.gone is not in the default installed set, so exactly one drop is predicted; with no
    // cross-device issue the list stands alone, without the notice.
    p.target = layout(dock{app("com.dock")}, pages{{app("com.one"), app("com.two"), app("com.gone", "Gone App")}});
    auto sheet = show(p);
    auto* drops = childOf<PredictedDropsList>(sheet, "predictedDrops");
    ASSERT_NE(drops, nullptr);
    // The list's heading names the device from the fake editor in isolate marks, then the dropped
    // app's display name and its identifier.
    EXPECT_EQ(shownTexts(drops),
              (QStringList{"The phone is expected to drop 1 app that is not installed on \u2068Ann's iPhone\u2069:",
                           "Gone App", "com.gone"}));
    ASSERT_EQ(drops->findChildren<QWidget*>("dropRow").size(), 1);
    const auto icons = childrenOf<SubjectIcon>(drops);
    ASSERT_EQ(icons.size(), 1);
    // Drop rows use a 16 by 16 icon, smaller than a change row's.
    EXPECT_EQ(icons.front()->size(), QSize(16, 16));
    EXPECT_EQ(icons.front()->subject().displayIdentifier(), "com.gone");
    EXPECT_EQ(sheet->findChild<QWidget*>("crossDeviceNotice"), nullptr);
}

TEST_F(PlanSheetTest, CrossDeviceNoticeWithAndWithoutDrops) {
    const auto crossDevice =
        issue(ValidationSeverity::warning, ValidationRule::crossDeviceLayout, "state", "captured on another device");
    auto p = plan();
    // A warning under the cross-device layout rule brings up the notice; with every target app
    // installed it says no drops are predicted and no separate drop list is shown.
    p.issues = {crossDevice};
    auto sheet = show(p);
    auto* notice = childOf<CrossDeviceNotice>(sheet, "crossDeviceNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(shownSymbols(notice).front(), "iphone.gen3.radiowaves.left.and.right");
    EXPECT_TRUE(showsText(notice, "Captured on another device"));
    EXPECT_TRUE(showsText(notice, PlanReviewPresentation::crossDeviceExplanation("Ann's iPhone")));
    EXPECT_TRUE(showsText(
        notice, "Every app in this layout is installed on \u2068Ann's iPhone\u2069; no drops are predicted."));
    EXPECT_EQ(sheet->findChild<QWidget*>("predictedDrops"), nullptr);

    // com.x and com.y are not installed, so two drops are predicted, and the list moves inside the
    // notice in place of the "no drops" sentence.
    p.target = layout(dock{app("com.dock")}, pages{{app("com.one"), app("com.x"), app("com.two"), app("com.y")}});
    auto withDrops = show(p);
    notice = childOf<CrossDeviceNotice>(withDrops, "crossDeviceNotice");
    ASSERT_NE(notice, nullptr);
    const auto lists = childrenOf<PredictedDropsList>(withDrops);
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists.front()->parentWidget(), notice);
    EXPECT_TRUE(showsText(lists.front(),
                          "The phone is expected to drop 2 apps that are not installed on \u2068Ann's iPhone\u2069:"));
    EXPECT_EQ(lists.front()->findChildren<QWidget*>("dropRow").size(), 2);
    EXPECT_FALSE(showsText(
        notice, "Every app in this layout is installed on \u2068Ann's iPhone\u2069; no drops are predicted."));
}

// The cross-device sentence was cut ("…Apps that are not installe") under long names.
TEST_F(PlanSheetTest, HostileNamesKeepTheSheetUsableAndItsSentencesWhole) {
    // Each hostile name is used at once as the device name, a dropped app's display name and the
    // saved layout name.
    for (const auto& [label, name] : quorvane::testing::hostileNames()) {
        SCOPED_TRACE(label);
        editor.device = name;
        auto p = plan();
        p.issues = {
            issue(ValidationSeverity::warning, ValidationRule::crossDeviceLayout, "state", "captured elsewhere")};
        p.target =
            layout(dock{app("com.dock")}, pages{{app("com.one"), app("com.two"), app("com.gone", name.toStdString())}});
        p.savedLayoutName = name.toStdString();
        auto sheet = show(p);
        // An empty reason from the support helper is taken as the sheet staying usable.
        EXPECT_EQ(quorvane::testing::unusableReason(sheet.get()), "");
        EXPECT_TRUE(showsText(sheet.get(), PlanReviewPresentation::crossDeviceExplanation(name)));
        EXPECT_TRUE(PlanReviewPresentation::crossDeviceExplanation(name).contains(
            "not installed on " + quorvane::testing::isolatedName(name) + " will be dropped"));
        EXPECT_TRUE(showsText(sheet.get(), "The phone is expected to drop 1 app that is not installed on " +
                                               quorvane::testing::isolatedName(name) + ":"));
        // Every visible word-wrapped label must be at least as tall as its text needs at its
        // width, so no sentence is cut off.
        for (auto* text : sheet->findChildren<QLabel*>()) {
            if (!text->isVisibleTo(sheet.get()) || !text->wordWrap()) continue;
            EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().left(60).toStdString();
        }
    }
}

TEST_F(PlanSheetTest, AnAppFromAnotherDeviceAloneIsNotCrossDevice) {
    auto p = plan();
    // Here neither a cross-device app warning nor the cross-device layout rule at error severity
    // brings up the notice.
    p.issues = {issue(ValidationSeverity::warning, ValidationRule::crossDeviceApp, "page[1][0]", "from elsewhere"),
                issue(ValidationSeverity::error, ValidationRule::crossDeviceLayout, "state", "refused")};
    auto sheet = show(p);
    EXPECT_EQ(sheet->findChild<QWidget*>("crossDeviceNotice"), nullptr);
}

TEST_F(PlanSheetTest, FolderCreationShowsItsContentsOnlyWhenItHasSome) {
    using tessellon::ChangeLocation;
    using tessellon::ChangeSubject;
    using tessellon::LayoutChange;
    // Change rows are built directly from changes, with no sheet; a created folder with two apps
    // shows each as an 18 by 18 content icon after the folder symbol.
    const ChangeRow filled(&editor, LayoutChange::folderCreated("Work", ChangeLocation::page(1, 1),
                                                                {ChangeSubject::app("com.a", std::nullopt),
                                                                 ChangeSubject::app("com.b", "Bee")}));
    ASSERT_EQ(filled.contentIcons().size(), 2u);
    for (auto* icon : filled.contentIcons()) EXPECT_EQ(icon->size(), QSize(18, 18));
    EXPECT_EQ(filled.contentIcons()[1]->subject().displayIdentifier(), "com.b");
    EXPECT_EQ(filled.icon()->symbolName(), "folder");
    EXPECT_TRUE(filled.sentence().contains("Named com.a")) << filled.sentence().toStdString();

    // An empty new folder shows no content icons, so the row holds only its own icon, and the
    // sentence still names the folder.
    const ChangeRow empty(&editor, LayoutChange::folderCreated("Empty", ChangeLocation::page(1, 2), {}));
    EXPECT_TRUE(empty.contentIcons().empty());
    EXPECT_TRUE(empty.sentence().contains("Empty")) << empty.sentence().toStdString();
    EXPECT_TRUE(childrenOf<SubjectIcon>(&empty).size() == 1);

    // A renamed folder's icon is for the new name, and renaming lists no contents.
    const ChangeRow renamed(&editor, LayoutChange::folderRenamed("Old", "New", ChangeLocation::page(2, 1)));
    EXPECT_EQ(renamed.icon()->subject(), ChangeSubject::folder("New"));
    EXPECT_TRUE(renamed.contentIcons().empty());
}

TEST_F(PlanSheetTest, ReturnAppliesOnlyWhileApplyIsEnabled) {
    auto refused = plan();
    refused.issues = {issue(ValidationSeverity::error, ValidationRule::dockCapacity, "dock", "too many")};
    auto sheet = show(refused);
    // With Apply disabled by an error, Return on the sheet or on Cancel does nothing: no execute
    // call, the plan stays with the editor and the sheet stays open.
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    QTest::keyClick(sheet->cancelButton(), Qt::Key_Return);
    EXPECT_EQ(editor.executeCalls, 0);
    EXPECT_TRUE(editor.hasPlan());
    EXPECT_TRUE(sheet->isVisible());

    auto good = show(plan());
    QSignalSpy finished(good.get(), &QDialog::finished);
    // Return on a valid plan executes exactly that plan once, clears it from the editor, hides the
    // sheet and emits finished once.
    QTest::keyClick(good.get(), Qt::Key_Return);
    ASSERT_EQ(editor.executed.size(), 1u);
    EXPECT_EQ(editor.executed.front(), plan());
    EXPECT_FALSE(editor.hasPlan());
    EXPECT_FALSE(good->isVisible());
    EXPECT_EQ(finished.count(), 1);
}

// Opened only to look (Preview), the sheet lands on Cancel, and Return pressed anywhere but on
// Apply to Device writes nothing; Apply to Device still writes when it is chosen.
TEST_F(PlanSheetTest, OpenedToLookNoReturnWritesButApplyToDevicesOwn) {
    struct Case {
        const char* what;
        std::function<QWidget*(PlanSheet&)> on;
    };
    // Return is tried where the sheet puts focus, on the sheet itself, and on the exact diff's
    // toggle.
    const Case cases[] = {
        {"where it opens", [](PlanSheet& sheet) { return sheet.focusWidget(); }},
        {"on the sheet", [](PlanSheet& sheet) -> QWidget* { return &sheet; }},
        {"on the exact diff",
         [](PlanSheet& sheet) -> QWidget* { return childOf<ui::Disclosure>(&sheet, "exactDiff")->toggle(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Opened to look, the sheet focuses Cancel and Apply is not the default, though it stays
        // enabled.
        auto sheet = show(plan(), PlanSheet::Opened::toLook);
        ASSERT_NE(sheet->focusWidget(), nullptr);
        EXPECT_EQ(sheet->focusWidget(), sheet->cancelButton());
        EXPECT_FALSE(sheet->applyButton()->isDefault());
        EXPECT_TRUE(sheet->applyButton()->isEnabled());
        QWidget* target = c.on(*sheet);
        ASSERT_NE(target, nullptr);
        // The sheet itself is not given focus, so the key goes to it as sent.
        if (target != sheet.get()) target->setFocus(Qt::TabFocusReason);
        QTest::keyClick(target, Qt::Key_Return);
        EXPECT_EQ(editor.executeCalls, 0);
    }
    // A direct click on Apply still writes even when the sheet was opened to look.
    auto sheet = show(plan(), PlanSheet::Opened::toLook);
    sheet->applyButton()->click();
    EXPECT_EQ(editor.executed.size(), 1u);
}

TEST_F(PlanSheetTest, EscapeCancelsWithNothingWritten) {
    auto sheet = show(plan());
    // Escape closes like Cancel: the sheet hides and the plan leaves the editor without any
    // execute call.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(editor.hasPlan());
    EXPECT_EQ(editor.executeCalls, 0);

    auto again = show(plan());
    again->cancelButton()->click();
    EXPECT_FALSE(again->isVisible());
    EXPECT_FALSE(editor.hasPlan());
    EXPECT_EQ(editor.executeCalls, 0);
}

TEST_F(PlanSheetTest, ApplyWhileBusyKeepsTheSheetAndThePlan) {
    // While the editor reports busy, Apply reaches its execute path, counted by executeCalls, but
    // nothing is executed and the sheet and plan stay.
    editor.isBusy = true;
    auto sheet = show(plan());
    sheet->applyButton()->click();
    EXPECT_EQ(editor.executeCalls, 1);
    EXPECT_TRUE(editor.executed.empty());
    EXPECT_TRUE(editor.hasPlan());
    EXPECT_TRUE(sheet->isVisible());

    // Once no longer busy, the same button executes and closes the sheet.
    editor.isBusy = false;
    sheet->applyButton()->click();
    EXPECT_EQ(editor.executed.size(), 1u);
    EXPECT_FALSE(editor.hasPlan());
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(PlanSheetTest, EveryLineOfALongPlanIsShown) {
    auto p = plan();
    p.changes.clear();
    // 300 warnings and 300 raw differences: none may be cut, so 300 issue labels and 600 diff
    // lines (path and message each) must appear.
    for (int i = 0; i < 300; ++i) {
        p.issues.push_back(issue(ValidationSeverity::warning, ValidationRule::unknownApp,
                                 "page[1][" + std::to_string(i) + "]", "unknown"));
        p.changes.push_back({"state.key" + std::to_string(i), "differs"});
    }
    auto sheet = show(p);
    EXPECT_EQ(childOf<IssueList>(sheet, "warnings")->findChildren<QLabel*>("issue").size(), 300);
    EXPECT_EQ(childOf<QTextEdit>(sheet, "diffText")->document()->blockCount(), 600);
    EXPECT_EQ(childOf<ui::Disclosure>(sheet, "exactDiff")->toggle()->text(), "Exact diff (300 lines)");
}

// The exact diff is a text to read by keyboard: Tab goes from its disclosure into it, the
// arrows move its caret line by line (a screen reader reads the line reached), it cannot be
// edited, and Tab leaves it.
TEST_F(PlanSheetTest, TheExactDiffIsATextReadLineByLine) {
    auto sheet = show(plan());
    auto* diff = childOf<ui::Disclosure>(sheet, "exactDiff");
    auto* text = childOf<QTextEdit>(sheet, "diffText");
    ASSERT_TRUE(diff && text);
    diff->toggle()->click();
    // The diff can be read and moved through by keyboard but not edited, and Tab moves focus out
    // of it.
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    EXPECT_TRUE(text->focusPolicy() & Qt::TabFocus);
    EXPECT_TRUE(text->tabChangesFocus());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(text)->text(QAccessible::Name), "Exact diff");
    // The diff text directly follows its disclosure toggle in the focus chain.
    EXPECT_EQ(diff->toggle()->nextInFocusChain(), text);
    // As tall as its lines: the sheet's list scrolls, not the text.
    EXPECT_GE(text->height(), int(text->document()->size().height()));

    text->setFocus();
    EXPECT_EQ(text->textCursor().blockNumber(), 0);
    // Four lines from two differences: Down moves the caret from block 0 through 1, 2 and 3.
    for (int line : {1, 2, 3}) {
        QTest::keyClick(text, Qt::Key_Down);
        EXPECT_EQ(text->textCursor().blockNumber(), line);
    }
    const QString before = text->toPlainText();
    // Typing and Backspace must leave the text as it was, since it is read-only.
    QTest::keyClicks(text, "x");
    QTest::keyClick(text, Qt::Key_Backspace);
    EXPECT_EQ(text->toPlainText(), before);
}

}  // namespace
}  // namespace quorvane

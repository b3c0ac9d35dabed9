// What a sheet hands a screen reader as it opens. Orca goes through every event it gets, in
// order, asking the app about each one, before it reads the sheet: a review that told each line
// of its exact diff as it was filled in was heard ten seconds after it could write.

#include "views/history/history_view_fakes.h"
#include "views/review/review_fakes.h"

#include "accessibility_events.h"
#include "app/views/history/snapshots_sheet.h"
#include "app/views/history/write_history_sheet.h"
#include "app/views/review/plan_sheet.h"
#include "app/views/review/report_sheet.h"
#include "app/views/ui/announcer.h"
#include "app/views/ui/box_layout.h"
#include "app/views/ui/spoken_text.h"
#include "app_test_support.h"
#include "holding_bridge.h"
#include "support/layout_builder.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {
namespace {

using namespace quorvane::testing;

// The events the bridge turns into signals to a screen reader.
bool signalled(QAccessible::Event type) {
    switch (type) {
    case QAccessible::ObjectCreated:
    case QAccessible::ObjectShow:
    case QAccessible::ObjectHide:
    case QAccessible::ObjectDestroyed:
    case QAccessible::NameChanged:
    case QAccessible::DescriptionChanged:
    case QAccessible::Focus:
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged:
    case QAccessible::ValueChanged:
    case QAccessible::Selection:
    case QAccessible::StateChanged: return true;
    default: return false;
    }
}

// Every event handed on to a screen reader while it lives, by kind.
class ToldEvents {
public:
    ToldEvents() {
        current() = this;
        previous_ = QAccessible::installUpdateHandler(&ToldEvents::handle);
    }
    ~ToldEvents() {
        QAccessible::installUpdateHandler(previous_);
        current() = nullptr;
    }
    ToldEvents(const ToldEvents&) = delete;
    ToldEvents& operator=(const ToldEvents&) = delete;

    int count() const { return count_; }
    std::string kinds() const {
        std::string out;
        for (const auto& [kind, n] : byKind_) out += kind + " " + std::to_string(n) + "; ";
        return out;
    }

private:
    static ToldEvents*& current() {
        static ToldEvents* told = nullptr;
        return told;
    }
    static void handle(QAccessibleEvent* event) {
        ToldEvents* self = current();
        if (!self || !signalled(event->type()) || !ui::toldToScreenReader(event)) return;
        ++self->count_;
        const QObject* object = event->object();
        ++self->byKind_[std::to_string(int(event->type())) + " " +
                        (object ? object->metaObject()->className() : "(none)")];
    }

    int count_ = 0;
    std::map<std::string, int> byKind_;
    QAccessible::UpdateHandler previous_ = nullptr;
};

// A sheet as it opens: made, shown, and settled on its focus.
struct OpenedSheet {
    std::unique_ptr<QDialog> sheet;
    // The rows it lists.
    int rows = 0;
};

tessellon::WritePlan tenChanges() {
    using namespace tessellon::build;
    std::vector<tessellon::LayoutEntry> apps;
    for (int i = 0; i < 10; ++i) apps.emplace_back(tessellon::build::app("com.app" + std::to_string(i)));
    tessellon::WritePlan plan;
    plan.baseline = layout(dock{}, pages(std::vector<std::vector<tessellon::LayoutEntry>>{apps}));
    std::vector<tessellon::LayoutEntry> reversed(apps.rbegin(), apps.rend());
    plan.target = layout(
        dock{}, pages(std::vector<std::vector<tessellon::LayoutEntry>>{reversed, {tessellon::build::app("com.new")}}));
    for (int i = 0; i < 10; ++i)
        plan.changes.push_back({"state.iconLists[0][" + std::to_string(i) + "]",
                                "com.app" + std::to_string(i) + " \u2192 com.app" + std::to_string(9 - i)});
    for (int i = 0; i < 30; ++i)
        plan.changes.push_back({"state.iconLists[1][" + std::to_string(i) + "]", "added com.new" + std::to_string(i)});
    plan.installedApps = tessellon::AppIdentifierSet{};
    for (int i = 0; i < 10; ++i) plan.installedApps->insert("com.app" + std::to_string(i));
    plan.installedApps->insert("com.new");
    return plan;
}

TEST(SheetOpeningTest, NoSheetTellsMoreThanAFewEventsPerRow) {
    ASSERT_TRUE(waitUntil([] { return AccessibilityEvents::listening(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    ui::installSpokenText();
    test_support::TempFolder temp;
    quorvane::testing::FakeReviewEditor editor;
    history_view_test::FakeHistoryHost historyHost;
    historyHost.editor = "AAA";
    historyHost.reader.answer(CurrentLayout::notConnected());
    history_view_test::FakeSnapshotsHost snapshotsHost(temp.path() / "snapshots");
    auto historyStore = std::make_shared<tessellon::SnapshotStore>(temp.path() / "history" / "Snapshots");
    for (int i = 0; i < 10; ++i) {
        const auto& state = i % 2 ? history_test::stateA : history_test::stateB;
        historyStore->save(state, "AAA", "gui-apply", tessellon::Date(100 + 100 * i),
                           tessellon::SnapshotProvenance::app());
        snapshotsHost.store->save(state, "AAA", "gui-apply", tessellon::Date(100 + 100 * i),
                                  tessellon::SnapshotProvenance::app());
    }
    history_test::RecordingLoader loader;
    Executors executors;

    struct Case {
        const char* sheet;
        std::function<OpenedSheet()> open;
    };
    const std::vector<Case> cases = {
        {"the review of ten changes with a diff of forty lines",
         [&] {
             editor.plan = tenChanges();
             auto sheet = std::make_unique<PlanSheet>(&editor, *editor.plan);
             auto* plan = sheet.get();
             sheet->show();
             return OpenedSheet{std::move(sheet), int(childrenOf<ChangeRow>(plan).size())};
         }},
        {"the report of a write with forty unexpected differences",
         [&] {
             tessellon::WriteReport report;
             report.plan = tenChanges();
             report.snapshot.url = "/data/Snapshots/AAA/2026-12-07T13-24-05Z-0001-gui-apply.plist";
             report.snapshot.date = tessellon::Date::fromUnixSeconds(1796649845);
             report.unexpectedDifferences = report.plan.changes;
             editor.report = report;
             auto sheet = std::make_unique<ReportSheet>(&editor, report, history_view_test::dateTexts());
             const int lines = int(sheet->findChildren<QLabel*>("unexpectedDifference").size());
             sheet->show();
             return OpenedSheet{std::move(sheet), lines};
         }},
        {"Write History with ten writes",
         [&] {
             auto sheet = std::make_unique<WriteHistorySheet>(&historyHost, executors, historyStore,
                                                              history_view_test::dateTexts());
             sheet->history()->setEntriesLoader(loader.loader());
             auto* history = sheet.get();
             sheet->show();
             EXPECT_TRUE(waitUntil([&] { return history->opened(); }));
             return OpenedSheet{std::move(sheet), int(history->rows().size())};
         }},
        {"Snapshots with ten snapshots",
         [&] {
             auto sheet = std::make_unique<SnapshotsSheet>(&snapshotsHost, history_view_test::dateTexts());
             auto* snapshots = sheet.get();
             sheet->show();
             return OpenedSheet{std::move(sheet), int(snapshots->rows().size())};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        ToldEvents told;
        OpenedSheet opened = c.open();
        ASSERT_TRUE(activateAndWait(opened.sheet.get()));
        ASSERT_TRUE(waitUntil([&] {
            QWidget* focus = QApplication::focusWidget();
            return focus && opened.sheet->isAncestorOf(focus);
        }));
        ASSERT_GT(opened.rows, 0);
        // The sheet's window and its focus, and a few for each row.
        EXPECT_LE(told.count(), 8 + 2 * opened.rows) << told.kinds();
        opened.sheet.reset();
    }
}

// How long a review read out takes no key, for one test.
class HearingTime {
public:
    explicit HearingTime(double seconds) { PlanSheet::setHearingSeconds(seconds); }
    ~HearingTime() { PlanSheet::setHearingSeconds(PlanSheet::hearingSeconds); }
    HearingTime(const HearingTime&) = delete;
    HearingTime& operator=(const HearingTime&) = delete;
};

// A key pressed in the review before a screen reader has read it writes nothing: Apply to
// Device is off, and the focus on the sheet, until the reader has gone through the review's body
// to read it; then it is on, the default, and has the focus. Moving in the sheet by Tab turns it on where
// the person is. Opened only to look, it opens on Cancel and is off the same.
TEST(SheetOpeningTest, TheReviewWritesNothingBeforeItHasBeenRead) {
    ASSERT_TRUE(waitUntil([] { return AccessibilityEvents::listening(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    // Heard as soon as it is read out.
    const HearingTime heard(0);
    struct Case {
        const char* how;
        PlanSheet::Opened opened;
        bool byTab;
    };
    for (const Case& c : {Case{"opened to apply, then read", PlanSheet::Opened::toApply, false},
                          Case{"opened to apply, then Tab", PlanSheet::Opened::toApply, true},
                          Case{"opened to look, then read", PlanSheet::Opened::toLook, false}}) {
        SCOPED_TRACE(c.how);
        quorvane::testing::FakeReviewEditor editor;
        editor.plan = tenChanges();
        PlanSheet sheet(&editor, *editor.plan, nullptr, std::nullopt, c.opened);
        sheet.show();
        ASSERT_TRUE(activateAndWait(&sheet));
        QWidget* opensOn =
            c.opened == PlanSheet::Opened::toApply ? static_cast<QWidget*>(&sheet) : sheet.cancelButton();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == opensOn; }));
        EXPECT_FALSE(sheet.applyButton()->isEnabled());
        if (c.opened == PlanSheet::Opened::toApply) {
            for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
                QTest::keyClick(QApplication::focusWidget(), key);
            QTest::mouseClick(sheet.applyButton(), Qt::LeftButton);
            EXPECT_EQ(editor.executeCalls, 0);
            EXPECT_TRUE(sheet.isVisible());
        }
        if (c.byTab) {
            QTest::keyClick(&sheet, Qt::Key_Tab);
            ASSERT_TRUE(waitUntil([&] { return sheet.applyButton()->isEnabled(); }));
            EXPECT_NE(QApplication::focusWidget(), sheet.applyButton());
            EXPECT_TRUE(sheet.isAncestorOf(QApplication::focusWidget()));
            continue;
        }
        // A screen reader's print of an event asks for the sheet's name and description, well
        // before it reads them: that is no reading.
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(&sheet);
        read->text(QAccessible::Name);
        read->text(QAccessible::Description);
        QCoreApplication::processEvents();
        EXPECT_FALSE(sheet.applyButton()->isEnabled());
        // The screen reader reads the sheet as it opens: its name, then its body, going through
        // its labels.
        AccessibilityEvents::looseLabels(&sheet);
        ASSERT_TRUE(waitUntil([&] { return sheet.applyButton()->isEnabled(); }));
        if (c.opened == PlanSheet::Opened::toLook) {
            EXPECT_EQ(QApplication::focusWidget(), sheet.cancelButton());
            EXPECT_FALSE(sheet.applyButton()->isDefault());
            continue;
        }
        EXPECT_EQ(QApplication::focusWidget(), sheet.applyButton());
        EXPECT_TRUE(sheet.applyButton()->isDefault());
        QTest::keyClick(sheet.applyButton(), Qt::Key_Return);
        EXPECT_EQ(editor.executed.size(), 1u);
    }
}

// A key the screen reader's bridge held arrives late: pressed before the review was read, it
// reaches Apply to Device after it was turned on, and is judged by when it was pressed. Read
// out, the review is heard a moment later: a key pressed in that moment writes nothing either,
// while Cancel takes it.
TEST(SheetOpeningTest, AKeyPressedBeforeTheReviewWasHeardWritesNothingWhenItArrives) {
    ASSERT_TRUE(waitUntil([] { return AccessibilityEvents::listening(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    struct Case {
        const char* what;
        double hearingSeconds;
        bool held;
    };
    for (const Case& c : {Case{"pressed before it was read, arriving after", 0, true},
                          Case{"pressed as it is being said", 3600, false}}) {
        SCOPED_TRACE(c.what);
        const HearingTime hearing(c.hearingSeconds);
        quorvane::testing::FakeReviewEditor editor;
        editor.plan = tenChanges();
        PlanSheet sheet(&editor, *editor.plan, nullptr, std::nullopt, PlanSheet::Opened::toApply);
        sheet.show();
        ASSERT_TRUE(activateAndWait(&sheet));
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &sheet; }));
        {
            std::optional<HoldingBridge> bridge;
            if (c.held) bridge.emplace();
            auto pressAll = [&] {
                for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
                    QTest::keyClick(sheet.windowHandle(), key);
            };
            if (c.held) pressAll();
            AccessibilityEvents::looseLabels(&sheet);
            ASSERT_TRUE(waitUntil([&] { return sheet.applyButton()->isEnabled(); }));
            ASSERT_EQ(QApplication::focusWidget(), sheet.applyButton());
            if (c.held) {
                ASSERT_EQ(bridge->holding(), 6u);
                bridge->handOn();
            } else {
                pressAll();
            }
        }
        EXPECT_EQ(editor.executeCalls, 0);
        EXPECT_TRUE(sheet.isVisible());
        if (c.held) {
            // Pressed once the review was heard, the same key writes however late it comes.
            HoldingBridge bridge;
            QTest::keyClick(sheet.windowHandle(), Qt::Key_Return);
            ASSERT_EQ(bridge.holding(), 2u);
            bridge.handOn();
            EXPECT_EQ(editor.executed.size(), 1u);
        } else {
            sheet.cancelButton()->setFocus();
            QTest::keyClick(sheet.windowHandle(), Qt::Key_Space);
            EXPECT_FALSE(sheet.isVisible());
            EXPECT_EQ(editor.executeCalls, 0);
        }
    }
}

// What a screen reader holds of each object it has met: its parent then. It asks again for
// an object's index in its parent, never for the parent.
using MetParents = std::map<QObject*, QAccessibleInterface*>;

void meet(QAccessibleInterface* a, MetParents& met) {
    for (int i = 0; i < a->childCount(); ++i)
        if (QAccessibleInterface* child = a->child(i)) {
            met.emplace(child->object(), a);
            meet(child, met);
        }
}

// The object after or before `from` as Orca 43 finds it to gather selected text (after Ctrl+A
// and Backspace in a field): the next or previous child of the parent, climbing to the parent's
// parent past the ends.
QAccessibleInterface* besideInTree(QAccessibleInterface* from, int step, const MetParents& met) {
    auto parentOf = [&](QAccessibleInterface* a) {
        const auto known = met.find(a->object());
        return known != met.end() ? known->second : a->parent();
    };
    auto indexInParent = [](QAccessibleInterface* a) { return a->parent() ? a->parent()->indexOfChild(a) : -1; };
    QAccessibleInterface* at = from;
    int index = indexInParent(at) + step;
    auto inRange = [&] {
        const int count = parentOf(at)->childCount();
        return step > 0 ? 0 < index && index < count : 0 <= index && index < count - 1;
    };
    while (parentOf(at) && !inRange()) {
        at = parentOf(at);
        index = indexInParent(at) + step;
    }
    if (!parentOf(at)) return nullptr;
    QAccessibleInterface* beside = parentOf(at)->child(index);
    return beside == at ? nullptr : beside;
}

// Going on from a field to the objects after and before it, by parent and index, ends: from a
// sheet over the window, and with an announcement gone from the window, which is no
// notification any more. A gone announcement the application listed as a window came back in
// the walk for ever: the screen reader held the window it had met it in as its parent. Orca,
// walking so after Ctrl+A and Backspace in the search field, answered nothing else for the 30 s
// a gone announcement is kept.
TEST(SheetOpeningTest, GoingFromAFieldToTheObjectsBesideItEnds) {
    ASSERT_TRUE(waitUntil([] { return AccessibilityEvents::listening(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    ui::installSpokenText();
    AccessibilityEvents heard;
    QWidget window;
    auto* search = new QLineEdit(&window);
    search->setAccessibleName("Find app, folder or page");
    auto* status = new QLabel("Ready", &window);
    ui::column(&window, {search, status});
    window.show();
    ASSERT_TRUE(activateAndWait(&window));
    // One announcement, met where it is shown; then another in its place: the first leaves
    // the window.
    ui::announce(status, "1 match");
    ASSERT_TRUE(heard.settle());
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    MetParents met;
    meet(application, met);
    ASSERT_TRUE(std::any_of(met.begin(), met.end(),
                            [](const auto& m) { return m.first && m.first->objectName() == "announcer"; }));
    ui::announce(status, "No matches");
    ASSERT_TRUE(heard.settle());
    ASSERT_FALSE(heard.announcements().isEmpty());
    int gone = 0;
    for (QWidget* announcer : window.findChildren<QWidget*>("announcer"))
        if (announcer->isHidden()) ++gone;
    ASSERT_GE(gone, 1);
    EXPECT_EQ(AccessibilityEvents::announcersInTree(&window), QStringList{"No matches"});

    QDialog sheet(&window);
    auto* name = new QLineEdit(&sheet);
    name->setAccessibleName("Name");
    ui::column(&sheet, {new QLabel("Save the layout", &sheet), name});
    sheet.show();
    ASSERT_TRUE(activateAndWait(&sheet));

    for (int i = 0; i < application->childCount(); ++i) {
        QAccessibleInterface* listed = application->child(i);
        ASSERT_NE(listed, nullptr);
        EXPECT_EQ(listed->parent(), application) << listed->text(QAccessible::Name).toStdString();
        EXPECT_EQ(application->indexOfChild(listed), i);
    }
    for (QLineEdit* field : {search, name}) {
        for (const int step : {1, -1}) {
            SCOPED_TRACE(field->accessibleName().toStdString() + (step > 0 ? ", after" : ", before"));
            QAccessibleInterface* at = QAccessible::queryAccessibleInterface(field);
            int steps = 0;
            while (at && steps < 100) {
                at = besideInTree(at, step, met);
                ++steps;
            }
            EXPECT_EQ(at, nullptr) << "still going after " << steps << " objects";
        }
    }
}

}  // namespace
}  // namespace quorvane

// Write History as a screen reader hears it over the accessibility bus.

#include "accessibility_events.h"
#include "app_test_support.h"
#include "views/history/history_view_fakes.h"

#include "app/views/history/write_history_row.h"
#include "app/views/history/write_history_sheet.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QPointer>

namespace quorvane {
namespace {

using namespace quorvane::testing;
using namespace history_test;
using namespace history_view_test;

// A row is made unheard: no screen reader knows its objects yet, and each name set as it was
// built (every button's twice) was one more event to go through before the row the focus is
// on, read seconds late.
TEST(HistorySpeechTest, MakingARowTellsNothingOfItsParts) {
    AccessibilityEvents heard;
    ASSERT_TRUE(waitUntil([] { return AccessibilityEvents::listening(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    test_support::TempFolder temp;
    auto store = std::make_shared<tessellon::SnapshotStore>(temp.path() / "Snapshots");
    saveThreeWrites(*store);
    FakeHistoryHost host;
    host.reader.answer(CurrentLayout::notConnected());
    host.editor = "AAA";
    RecordingLoader loader;
    Executors executors;

    static QList<QPointer<QObject>> told;
    told.clear();
    const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
        if (event->type() == QAccessible::NameChanged || event->type() == QAccessible::DescriptionChanged)
            told << event->object();
    });
    WriteHistorySheet sheet(&host, executors, store, dateTexts());
    sheet.history()->setEntriesLoader(loader.loader());
    sheet.show();
    const bool opened = waitUntil([&] { return sheet.opened(); });
    QAccessible::installUpdateHandler(previous);
    ASSERT_TRUE(opened);
    const auto rows = sheet.rows();
    ASSERT_FALSE(rows.isEmpty());
    for (const QPointer<QObject>& object : told) {
        auto* w = qobject_cast<QWidget*>(object.data());
        if (!w) continue;
        for (auto* row : rows)
            EXPECT_FALSE(w != row && row->isAncestorOf(w))
                << "told as it was made: " << w->metaObject()->className() << " " << w->accessibleName().toStdString();
    }
}

// A row whose words changed is told as renamed, so a screen reader on it reads it again; one set
// to the same words is not.
TEST(HistorySpeechTest, ARowWhoseSummaryChangedIsToldAsRenamed) {
    AccessibilityEvents heard;
    ASSERT_TRUE(waitUntil([] { return AccessibilityEvents::listening(); }, 5))
        << "no accessibility bus: run under xvfb/with-accessibility-bus";
    using tessellon::ChangeLocation;
    using tessellon::ChangeSubject;
    using tessellon::LayoutChange;
    using Outcome = tessellon::WriteHistoryEntry::Outcome;
    const auto inputs = [](std::vector<LayoutChange> changes) {
        WriteHistoryRow::Inputs given;
        given.entry.snapshot.url = "/data/Snapshots/AAA/20261213-110000.000-gui-apply.plist";
        given.entry.snapshot.udid = "AAA";
        given.entry.snapshot.date = tessellon::Date::fromUnixSeconds(1797159600.0);
        given.entry.provenance = tessellon::SnapshotProvenance::app();
        given.entry.outcome = Outcome::changes(
            std::move(changes), 7,
            tessellon::WriteHistoryEntry::Comparand::nextSnapshot(tessellon::Date::fromUnixSeconds(1797160000.0)));
        given.deviceName = QStringLiteral("Kitchen iPhone");
        return given;
    };
    const std::vector<LayoutChange> changes = {
        LayoutChange::added(ChangeSubject::app("com.example.notes", std::string("Notes")), ChangeLocation::page(0, 1)),
        LayoutChange::folderRenamed("Games", "Play", ChangeLocation::page(1, 0)),
    };
    WriteHistoryRow row(inputs(changes), dateTexts());
    row.show();
    row.setFocus(Qt::OtherFocusReason);
    static QList<QPointer<QObject>> renamed;
    renamed.clear();
    const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
        if (event->type() == QAccessible::NameChanged) renamed << event->object();
    });
    row.setInputs(inputs(changes), dateTexts());
    const auto unchanged = renamed;
    const QString before = row.spokenSummary();
    row.setInputs(inputs({changes[0]}), dateTexts());
    QAccessible::installUpdateHandler(previous);
    EXPECT_FALSE(unchanged.contains(&row));
    ASSERT_NE(row.spokenSummary(), before);
    EXPECT_TRUE(renamed.contains(&row));
}

}  // namespace
}  // namespace quorvane

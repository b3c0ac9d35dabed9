/*
 * Tests for the folder sheet that opens over the home-screen editor. Each test first calls start()
 * to create a device, then setLayout(), then opens a sheet. The sheet tracks the edited layout, so
 * later setLayout() calls and editor().edit() calls change it without reopening. The tests cover
 * captions, column layout, renaming with undo, control characters in names, the accessible name,
 * moving apps out by picker, drop or menu, a folder that disappears, and the icon-retry count.
 */
#include "view_test_support.h"

#include "app/editor/drop_rules.h"
#include "app/views/editor/folder_sheet.h"

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest/QTest>

using namespace quorvane;
using namespace quorvane::testing;
using namespace tessellon::build;
using tessellon::EntryLocation;

namespace {

// Resets the metrics to their defaults first, so the folder column count is the only metric this
// scenario changes.
simdevice::DeviceScenario withFolderColumns(std::int64_t columns) {
    auto d = deviceScenario();
    d.metrics = simdevice::defaultMetrics();
    d.metrics["homeScreenIconFolderColumns"] = tessellon::PlistValue::integer(columns);
    return d;
}

class FolderSheetTest : public ViewTest {
protected:
    // Tells the editor session the folder is open before the sheet is built, so
    // session().openFolder() and the sheet agree. The default location is page 0, entry 1, which
    // is the Games folder in twoPageFolder().
    std::unique_ptr<FolderSheet> open(EntryLocation at = EntryLocation::page(0, 1)) {
        editor().showFolder(at);
        auto sheet = std::make_unique<FolderSheet>(&editor(), at, undo());
        sheet->show();
        return sheet;
    }
    // Page 0 holds Alpha, Games and a weather widget; Games has two folder pages, g1 and g2 on the
    // first and g3 on the second. Page 1 holds Beta. Page 2 holds Gamma and an entry of unknown
    // type, which the picker test reads.
    tessellon::HomeScreenLayout twoPageFolder() {
        return layout(dock{},
                      pages{{an("com.a", "Alpha"), folder("Games", {{an("com.g1"), an("com.g2")}, {an("com.g3")}}),
                             widget("medium", "w", "w", std::string("com.apple.weather"))},
                            {an("com.b", "Beta")},
                            {an("com.c", "Gamma"), unknown(dict({{"iconType", str("x")}}))}});
    }
};

}  // namespace

// Captions appear only when the folder has more than one page, and the summary switches to
// singular words for a count of one. Tiles run across the folder pages in order, so tile 2 is g3
// at folder page 1, slot 0.
TEST_F(FolderSheetTest, CaptionsOnlyWithTwoPagesAndTheSummary) {
    start();
    setLayout(twoPageFolder());
    auto sheet = open();
    EXPECT_EQ(sheet->pageCaptions(), QStringList({"Page 1", "Page 2"}));
    EXPECT_EQ(sheet->summaryText(), QStringLiteral("3 apps \u00B7 2 pages"));
    ASSERT_EQ(sheet->tiles().size(), 3u);
    EXPECT_EQ(sheet->tiles()[2]->location(), EntryLocation::folder(0, 1, 1, 0));
    // Replacing the layout under an open sheet must refresh its captions and summary at once.
    setLayout(layout(dock{}, pages{{an("com.a"), folder("One", {{an("com.g1")}})}}));
    EXPECT_TRUE(sheet->pageCaptions().isEmpty());
    EXPECT_EQ(sheet->summaryText(), QStringLiteral("1 app \u00B7 1 page"));
}

// Each parameter pairs the column count the device reports with the count the sheet should use.
class FolderColumnsTest : public FolderSheetTest, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(FolderColumnsTest, ColumnCountFollowsTheDeviceWithAtLeastOne) {
    const auto [device, shown] = GetParam();
    start(withFolderColumns(device));
    setLayout(twoPageFolder());
    auto sheet = open();
    EXPECT_EQ(sheet->columnCount(), shown);
    // The second app sits beside the first only with two or more columns.
    const auto second = sheet->tiles()[1]->geometry();
    // Tiles sit 86 pixels apart in both directions. With one column the second app goes straight
    // below the first; with more it goes to the right on the same row.
    const auto first = sheet->tiles()[0]->geometry();
    if (shown == 1) {
        EXPECT_EQ(second.x(), first.x());
        EXPECT_EQ(second.y(), first.y() + 86);
    } else {
        EXPECT_EQ(second.x(), first.x() + 86);
        EXPECT_EQ(second.y(), first.y());
    }
}

// A device reporting 0 columns is raised to 1, while 1 and 3 are used as given.
INSTANTIATE_TEST_SUITE_P(Devices, FolderColumnsTest,
                         ::testing::Values(std::pair{0, 1}, std::pair{1, 1}, std::pair{3, 3}));

// The rename button is enabled only when the field is non-empty and differs from the stored name.
TEST_F(FolderSheetTest, RenameRulesAndASpacesOnlyNameWithOneUndo) {
    start();
    setLayout(twoPageFolder());
    auto sheet = open();
    EXPECT_EQ(sheet->nameField()->text(), "Games");
    EXPECT_FALSE(sheet->renameButton()->isEnabled());
    sheet->nameField()->setText("Gamesx");
    EXPECT_TRUE(sheet->renameButton()->isEnabled());
    sheet->nameField()->clear();
    EXPECT_FALSE(sheet->renameButton()->isEnabled());
    // Pressing Return in an empty field must leave the layout unchanged and record no edit error.
    const auto before = edited();
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_EQ(edited(), before);
    EXPECT_FALSE(editor().session().editError().has_value());

    // A name made only of spaces is still non-empty, so it is written exactly as typed in one undo
    // step.
    const int steps = undo()->count();
    sheet->nameField()->setText("   ");
    sheet->renameButton()->click();
    EXPECT_EQ(edited().pages[0].entries[1].folder()->displayName, "   ");
    EXPECT_EQ(undo()->count(), steps + 1);
    // After the rename the field matches the stored name again, so the button turns off.
    EXPECT_FALSE(sheet->renameButton()->isEnabled());
    undo()->undo();
    EXPECT_EQ(edited().pages[0].entries[1].folder()->displayName, "Games");
}

// The field shows a name holding controls inert; untouched, it renames nothing: the device's
// name is never replaced by how it was shown.
TEST_F(FolderSheetTest, AnUntouchedNameWithControlsIsNeverWritten) {
    start();
    // The name holds a line separator, an escape byte and a right-to-left override.
    const std::string name = "Games\u2028\x1B[31mred\u202E";
    setLayout(layout(dock{}, pages{{an("com.a", "Alpha"), folder(name, {{an("com.g1"), an("com.g2")}})}}));
    auto sheet = open();
    // Each of the three control characters is shown as U+FFFD, while the printable "[31m" after
    // the escape byte stays visible.
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Games\uFFFD\uFFFD[31mred\uFFFD"));
    EXPECT_FALSE(sheet->renameButton()->isEnabled());
    const int steps = undo()->count();
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    // Return with the field untouched keeps the original bytes, not the displayed text, and adds
    // no undo step.
    EXPECT_EQ(edited().pages[0].entries[1].folder()->displayName, name);
    EXPECT_EQ(undo()->count(), steps);
    // Changed by the person, it is written as typed.
    sheet->nameField()->setText(QStringLiteral("Games"));
    EXPECT_TRUE(sheet->renameButton()->isEnabled());
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_EQ(edited().pages[0].entries[1].folder()->displayName, "Games");
}

// A screen reader names the sheet by its folder exactly as it is drawn: markup, brackets and
// quotes in a name are the name's, not words to read otherwise.
TEST_F(FolderSheetTest, TheSheetIsNamedByItsFolderExactly) {
    start();
    // One name has tag-like markup, an entity and non-Latin letters; the other has quotes,
    // brackets and an arrow. Both must come through unchanged after the "Folder " prefix.
    for (const std::string name : {"<b>Tools</b> &amp; \u05DB\u05DC\u05D9\u05DD", "Tom's \"Games\" (old) \u2192 new"}) {
        setLayout(layout(dock{}, pages{{an("com.a", "Alpha"), folder(name, {{an("com.g1"), an("com.g2")}})}}));
        auto sheet = open();
        // An accessibility interface may be missing, so the ASSERT stops the test before it is
        // dereferenced.
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(sheet.get());
        ASSERT_NE(spoken, nullptr);
        EXPECT_EQ(spoken->text(QAccessible::Name).toStdString(), "Folder " + name);
        EXPECT_EQ(sheet->windowTitle().toStdString(), "Folder " + name);
    }
}

// The picker's first item is "End of page". Each entry on the chosen page then gets a 1-based
// "Before N" item named after that entry.
TEST_F(FolderSheetTest, PositionPickerListsThePageAndResetsOnAPageChange) {
    start();
    setLayout(twoPageFolder());
    auto sheet = open();
    auto* positions = sheet->positionPicker();
    ASSERT_EQ(positions->count(), 4);
    EXPECT_EQ(positions->itemText(0), "End of page");
    EXPECT_EQ(positions->itemText(1), "Before 1: Alpha");
    EXPECT_EQ(positions->itemText(2), "Before 2: Games");
    // The widget is named after its app, which this device does not list: the last identifier piece.
    EXPECT_EQ(positions->itemText(3), "Before 3: weather");
    // Changing the page must drop the chosen index back to drops::endIndex and select item 0,
    // because an index on one page means nothing on another.
    sheet->setMoveOutIndex(1);
    EXPECT_EQ(sheet->moveOutIndex(), 1);
    sheet->setMoveOutPage(2);
    EXPECT_EQ(sheet->moveOutIndex(), drops::endIndex);
    EXPECT_EQ(positions->currentIndex(), 0);
    // Page index 2 (shown as Page 3) holds Gamma and the unknown entry, so it gets two Before
    // items plus End of page.
    ASSERT_EQ(positions->count(), 3);
    EXPECT_EQ(positions->itemText(2), "Before 2: Unknown item");
    EXPECT_EQ(sheet->dropZone()->text(), "Drop an app here to move it to Page 3");
    EXPECT_EQ(sheet->moveOutPicker()->itemText(1), "Page 2");
}

// Page index 1 with slot 0 puts the app before Beta. The source location is g2, in slot 1 of the
// folder's first page.
TEST_F(FolderSheetTest, DropZoneMovesTheDraggedAppOutAndClosesTheFolder) {
    start();
    setLayout(twoPageFolder());
    auto sheet = open();
    // "Before 1" of page 2.
    sheet->setMoveOutPage(1);
    sheet->setMoveOutIndex(0);
    const auto source = EntryLocation::folder(0, 1, 0, 1);
    // The drag must be recorded before the drop, or the token is refused as the next test shows.
    editor().beginDrag(source);
    auto r = dropText(sheet->dropZone(), QPointF(10, 10), tokenFor(source));
    EXPECT_TRUE(r.taken());
    EXPECT_EQ(edited().pages[1].entries[0].app()->displayIdentifier, "com.g2");
    // After the move the editor shows the target page and the folder closes.
    EXPECT_EQ(editor().session().currentPage(), 1);
    EXPECT_FALSE(editor().session().openFolder().has_value());
}

// Every refused drop must leave the folder open and page 0 as it was.
TEST_F(FolderSheetTest, DropZoneRefusesAStaleOrForeignToken) {
    start();
    setLayout(twoPageFolder());
    auto sheet = open();
    const auto before = edited();
    // No drag recorded.
    EXPECT_FALSE(dropText(sheet->dropZone(), QPointF(10, 10), tokenFor(EntryLocation::folder(0, 1, 0, 0))).taken());
    // A drag recorded, but an edit happened since.
    editor().beginDrag(EntryLocation::folder(0, 1, 0, 0));
    // The append goes to page 1, so the recorded drag goes stale while page 0 stays comparable.
    editor().edit(undo(), [](tessellon::HomeScreenLayout& l) { l.pages[1].entries.push_back(an("com.new")); });
    EXPECT_FALSE(dropText(sheet->dropZone(), QPointF(10, 10), tokenFor(EntryLocation::folder(0, 1, 0, 0))).taken());
    EXPECT_TRUE(editor().session().openFolder().has_value());
    EXPECT_EQ(edited().pages[0], before.pages[0]);
}

// The shown page is set to page 1 before opening, so Remove from Folder sends the app there rather
// than to the folder's own page.
TEST_F(FolderSheetTest, RemoveFromFolderGoesToTheShownPageAndTheLastAppClosesTheSheet) {
    start();
    setLayout(layout(dock{}, pages{{folder("Solo", {{an("com.only")}})}, {an("com.b")}}));
    editor().setCurrentPage(1);
    auto sheet = open(EntryLocation::page(0, 0));
    // The caller owns the returned menu, so unique_ptr frees it.
    std::unique_ptr<QMenu> menu(sheet->tiles()[0]->buildContextMenu(nullptr));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Remove from Folder");
    EXPECT_EQ(menu->actions()[1]->text(), "Move to Page");
    menu->actions()[0]->trigger();
    // The emptied folder and its page are gone; the app ends page 2, now page 1.
    ASSERT_EQ(edited().pages.size(), 1u);
    EXPECT_EQ(edited().pages[0].entries.back().app()->displayIdentifier, "com.only");
    EXPECT_FALSE(editor().session().openFolder().has_value());
}

// Erasing entry 1 of page 0 deletes the Games folder out from under the open sheet.
TEST_F(FolderSheetTest, AVanishedFolderSaysSoAndClosesItself) {
    start();
    setLayout(twoPageFolder());
    auto sheet = open();
    editor().edit(undo(),
                  [](tessellon::HomeScreenLayout& l) { l.pages[0].entries.erase(l.pages[0].entries.begin() + 1); });
    EXPECT_TRUE(sheet->folderMissing());
    // The sheet closes itself asynchronously, so the test polls until the session has no open
    // folder.
    EXPECT_TRUE(waitUntil([&] { return !editor().session().openFolder().has_value(); }, 2));
}

TEST_F(FolderSheetTest, RetryButtonShowsTheMissCount) {
    // The short request timeout and the missing icon data make every fetch fail quickly.
    iconSettings.requestTimeout = 0.05;
    auto d = deviceScenario();
    d.defaultIconPNG = {};  // no "pngData": every fetch fails
    start(d);
    setLayout(twoPageFolder());
    auto sheet = open();
    // This button is built straight on the editor, apart from the sheet, yet both show the same
    // miss count.
    RetryIconsButton button(&editor());
    EXPECT_EQ(button.missCount(), 0);
    EXPECT_TRUE(button.isHidden());
    // Only the three folder apps are requested, so the tracker should end at exactly 3 misses.
    for (const char* id : {"com.g1", "com.g2", "com.g3"}) editor().icon(id);
    // Each failed fetch waits out its retry delays on the manual clock.
    ASSERT_TRUE(waitUntil(
        [&] {
            // Each poll moves the manual clock 60 units so that the retry delays run out.
            clock.advance(60);
            return editor().icons().tracker().missCount() == 3;
        },
        30));
    // The store tells its listeners once per turn of the event loop.
    QCoreApplication::processEvents();
    EXPECT_EQ(button.text(), "Retry Icons (3)");
    EXPECT_EQ(plainTip(&button), "3 icon(s) could not be fetched from the device; fetch them again");
    EXPECT_FALSE(button.isHidden());
    // The sheet's own retry button reads the same shared count.
    EXPECT_EQ(sheet->retryButton()->text(), "Retry Icons (3)");
}

// The sheet opens on its first app: Alt+D moves that app out and leaves the name alone; the
// name field is reached by Tab and by a click.
TEST_F(FolderSheetTest, OpensWithTheFocusOnTheFirstAppSoItsKeysActAtOnce) {
    start();
    setLayout(twoPageFolder());
    auto sheet = open();
    QApplication::setActiveWindow(sheet.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    ASSERT_FALSE(sheet->tiles().empty());
    EXPECT_EQ(QApplication::focusWidget(), sheet->tiles().front());
    // Focus on a tile rather than the name field means no text is selected, so typing cannot
    // overwrite the name.
    EXPECT_FALSE(sheet->nameField()->hasSelectedText());

    // Alt+D on the first tile moves g1 out, which leaves only g2 on the folder's first page.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(sheet->nameField()->text(), "Games");
    const auto* games = edited().pages[0].entries[1].folder();
    ASSERT_NE(games, nullptr);
    EXPECT_EQ(games->displayName, "Games");
    EXPECT_EQ(games->pages[0].size(), 1u);

    // A new sheet is opened for the backward-tab check. Shift+Tab from its first tile must reach
    // either the name field or the rename button.
    auto reopened = open();
    QApplication::setActiveWindow(reopened.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(reopened.get()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] {
        return QApplication::focusWidget() == reopened->renameButton() ||
               QApplication::focusWidget() == reopened->nameField();
    }));
}

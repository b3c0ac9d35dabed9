// Edits with undo, names, search state and drops of the editing session.
#include "editor_test_support.h"

#include "app/editor/drag_token.h"
#include "app/editor/drop_rules.h"
#include "tessellon/operations/layout_editing.h"

#include <QSignalSpy>
#include <QUndoStack>

namespace quorvane::testing {
namespace {

using namespace tessellon::build;
namespace b = tessellon::build;
using tessellon::DropTargeting;
using tessellon::EntryLocation;
using tessellon::HomeScreenLayout;
using tessellon::LayoutEdits;

// Every change signal of the session, counted together.
class AnySignal {
public:
    explicit AnySignal(EditorModel& model) {
        const QMetaObject* meta = model.metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            if (meta->method(i).methodType() != QMetaMethod::Signal) continue;
            spies_.push_back(std::make_unique<QSignalSpy>(&model, meta->method(i)));
        }
    }
    int count() const {
        int n = 0;
        for (const auto& spy : spies_) n += spy->count();
        return n;
    }

private:
    std::vector<std::unique_ptr<QSignalSpy>> spies_;
};

EditorModel::Transform moving(EntryLocation from, EntryLocation to) {
    return [from, to](HomeScreenLayout& l) { LayoutEdits::move(l, from, to); };
}

EditorModel::Transform replacingWith(HomeScreenLayout next) {
    return [next](HomeScreenLayout& l) { l = next; };
}

TEST_F(EditorTest, AnEditThatChangesNothingMakesNoStepAndNoSignal) {
    start();
    AnySignal anySignal(editor());
    editor().edit(editor().undoStack(), [](HomeScreenLayout&) {});
    editor().edit(editor().undoStack(), moving(EntryLocation::page(0, 1), EntryLocation::page(0, 1)));
    EXPECT_EQ(editor().undoStack()->count(), 0);
    EXPECT_EQ(anySignal.count(), 0);
    EXPECT_EQ(editor().layout(), deviceLayout());
}

TEST_F(EditorTest, RefusedEditShowsItsTextAndChangesNothing) {
    start();
    editor().edit(editor().undoStack(), moving(EntryLocation::page(0, 2), EntryLocation::dock(0)));
    EXPECT_EQ(editor().editError(), QString("the dock holds apps only: no folders, no widgets"));
    EXPECT_EQ(editor().layout(), deviceLayout());
    EXPECT_EQ(editor().undoStack()->count(), 0);
}

TEST_F(EditorTest, UndoAndRedoAlternateAndClampThePage) {
    start();
    QUndoStack* undo = editor().undoStack();
    editor().addPage(undo);  // three pages, the new one shown
    ASSERT_EQ(editor().layout().pages.size(), 3u);
    EXPECT_TRUE(editor().layout().pages[2].entries.empty());
    EXPECT_EQ(editor().currentPage(), 2);
    EXPECT_EQ(undo->count(), 1);

    editor().setFocusedLocation(EntryLocation::page(0, 0));
    undo->undo();
    EXPECT_EQ(editor().layout(), deviceLayout());
    EXPECT_EQ(editor().currentPage(), 1);  // clamped to the last page of the restored layout
    EXPECT_EQ(editor().focusedLocation(), std::nullopt);
    undo->redo();
    EXPECT_EQ(editor().layout().pages.size(), 3u);
    EXPECT_EQ(editor().currentPage(), 1);
    undo->undo();
    EXPECT_EQ(editor().layout(), deviceLayout());
    EXPECT_EQ(editor().baseline(), deviceLayout());  // undo never touches the baseline
}

TEST_F(EditorTest, AnEditWithoutAStackRegistersNothing) {
    start();
    editor().edit(nullptr, moving(EntryLocation::page(0, 0), EntryLocation::page(0, 1)));
    EXPECT_NE(editor().layout(), deviceLayout());
    EXPECT_EQ(editor().undoStack()->count(), 0);
    EXPECT_FALSE(editor().undoStack()->canUndo());
}

TEST_F(EditorTest, AddPageAtTheLimitIsRefusedAndShowsTheLastPage) {
    auto device = deviceScenario();
    device.metrics = simdevice::defaultMetrics();
    device.metrics["homeScreenIconMaxPages"] = tessellon::PlistValue::integer(2);
    start(device);
    editor().addPage(editor().undoStack());
    EXPECT_EQ(editor().editError(), QString("no entry at page 3: this device allows at most 2 pages"));
    EXPECT_EQ(editor().layout(), deviceLayout());
    EXPECT_EQ(editor().undoStack()->count(), 0);
    EXPECT_EQ(editor().currentPage(), 1);
}

TEST_F(EditorTest, ThePageIndexNeverGoesBelowZero) {
    auto device = deviceScenario();
    device.iconState = tessellon::LayoutCodec::encode(layout(dock{b::app("com.a")}));
    device.metrics = simdevice::defaultMetrics();
    device.metrics["homeScreenIconMaxPages"] = tessellon::PlistValue::integer(0);
    start(device);
    ASSERT_TRUE(editor().layout().pages.empty());
    QSignalSpy pageSpy(&editor(), &EditorModel::currentPageChanged);
    editor().addPage(editor().undoStack());
    EXPECT_TRUE(editor().editError().has_value());
    EXPECT_EQ(editor().currentPage(), 0);
    editor().setCurrentPage(-4);
    EXPECT_EQ(editor().currentPage(), 0);
    EXPECT_EQ(pageSpy.count(), 0);
}

TEST_F(EditorTest, DisplayNames) {
    start();
    struct Case {
        tessellon::App app;
        QString name;
    };
    const Case cases[] = {
        {b::app("com.a", "Own Name"), "Own Name"},
        {b::app("com.a"), "Name of com.a"},              // the installed name
        {b::app("com.example.tool"), "tool"},            // the last piece of the identifier
        {b::app("com.example.trailing."), "trailing"},   // empty pieces are left out
        {b::app("plain"), "plain"},
        {b::app("..."), "..."},                          // no pieces: the identifier itself
    };
    for (const auto& c : cases) EXPECT_EQ(editor().displayName(c.app), c.name) << c.app.displayIdentifier;
}

TEST_F(EditorTest, WidgetLabelsAndChangeSubjectNames) {
    start();
    tessellon::Widget bareStack = stack("medium", "stack-1", {"w1", "w2"});
    tessellon::Widget namedStack = bareStack;
    namedStack.raw["elements"] = tessellon::PlistValue::array(
        {stackElement("w1", "com.a"), stackElement("w2"), stackElement("w3", "com.zz.weather")});
    const tessellon::Widget plain = widget("small", "w-plain");
    const tessellon::Widget owned = widget("small", "w-owned", {}, "com.b");

    using Label = EditorModel::WidgetLabel;
    EXPECT_EQ(editor().widgetLabel(bareStack), (Label{"Smart Stack", std::nullopt}));
    EXPECT_EQ(editor().widgetLabel(namedStack), (Label{"Smart Stack", QString("Name of com.a · weather")}));
    EXPECT_EQ(editor().widgetLabel(plain), (Label{"Widget", std::nullopt}));
    EXPECT_EQ(editor().widgetLabel(owned), (Label{"Name of com.b", std::nullopt}));

    using tessellon::ChangeSubject;
    struct Case {
        ChangeSubject subject;
        QString name;
    };
    const Case cases[] = {
        {ChangeSubject::app("com.a", std::nullopt), "Name of com.a"},
        {ChangeSubject::app("com.a", "Mine"), "Mine"},
        {ChangeSubject::app("org.x.Thing", std::nullopt), "Thing"},
        {ChangeSubject::widget(owned), "Name of com.b"},
        {ChangeSubject::widget(namedStack), "Smart Stack (Name of com.a · weather)"},
        {ChangeSubject::widget(bareStack), "Smart Stack"},
        {ChangeSubject::folder("Tools"), "folder “Tools”"},
        {ChangeSubject::unknown(), "unrecognized entry"},
    };
    for (const auto& c : cases) EXPECT_EQ(editor().name(c.subject), c.name) << c.name.toStdString();
}

TEST_F(EditorTest, SearchQueryWritesAndBlankQueries) {
    start();
    editor().setSearchQuery("com");
    EXPECT_FALSE(editor().searchResult().hits.empty());
    EXPECT_TRUE(editor().searchDropdownVisible());
    {
        AnySignal anySignal(editor());
        editor().setSearchQuery("com");  // the same text again
        EXPECT_EQ(anySignal.count(), 0);
    }

    editor().setSelectedHitIndex(3);
    editor().setSearchDropdownDismissed(true);
    editor().setFocusedLocation(EntryLocation::page(0, 1));
    editor().setSearchQuery(" \t ");
    EXPECT_EQ(editor().selectedHitIndex(), 0);
    EXPECT_FALSE(editor().searchDropdownDismissed());
    EXPECT_EQ(editor().focusedLocation(), EntryLocation::page(0, 1));  // a blank query keeps the focus
    EXPECT_FALSE(editor().searchDropdownVisible());
    EXPECT_EQ(editor().searchResult(), tessellon::SearchResult::empty());

    editor().setSearchQuery("Mail");
    EXPECT_EQ(editor().focusedLocation(), std::nullopt);
    editor().setSearchDropdownDismissed(true);
    EXPECT_FALSE(editor().searchDropdownVisible());
}

TEST_F(EditorTest, ActivatingHitsNavigates) {
    start();
    struct Case {
        QString query;
        std::optional<EntryLocation> openFolderBefore;
        int pageBefore;
        int page;
        std::optional<EntryLocation> openFolder;
        std::optional<EntryLocation> focused;
    };
    const Case cases[] = {
        // an app inside a folder opens the folder and focuses the app
        {"t1", std::nullopt, 1, 0, EntryLocation::page(0, 2), EntryLocation::folder(0, 2, 0, 0)},
        // a folder opens its sheet and is focused
        {"Tools", std::nullopt, 1, 0, EntryLocation::page(0, 2), EntryLocation::page(0, 2)},
        // a page closes an open folder and clears the focus
        {"page 2", EntryLocation::page(0, 2), 0, 1, std::nullopt, std::nullopt},
        // an app on a page closes the folder sheet
        {"com.c", EntryLocation::page(0, 2), 0, 1, std::nullopt, EntryLocation::page(1, 0)},
        // a dock app keeps the page
        {"Safari", EntryLocation::page(0, 2), 1, 1, std::nullopt, EntryLocation::dock(0)},
    };
    for (const auto& c : cases) {
        editor().setOpenFolder(c.openFolderBefore);
        editor().setCurrentPage(c.pageBefore);
        editor().setFocusedLocation(EntryLocation::page(1, 1));
        editor().setSearchQuery(c.query);
        ASSERT_FALSE(editor().searchResult().hits.empty()) << c.query.toStdString();
        editor().activateSelectedHit();
        EXPECT_EQ(editor().currentPage(), c.page) << c.query.toStdString();
        EXPECT_EQ(editor().openFolder(), c.openFolder) << c.query.toStdString();
        EXPECT_EQ(editor().focusedLocation(), c.focused) << c.query.toStdString();
        EXPECT_EQ(editor().searchQuery(), QString());
        EXPECT_EQ(editor().searchResult(), tessellon::SearchResult::empty());
    }
}

TEST_F(EditorTest, HitSelectionWrapsWithinTheShownRows) {
    start();
    std::vector<tessellon::LayoutEntry> many;
    for (int i = 0; i < 20; ++i) many.push_back(b::app("org.sample.app" + std::to_string(i)));
    editor().edit(nullptr, replacingWith(layout(dock{}, pages{many})));
    editor().setSearchQuery("sample");
    ASSERT_EQ(editor().searchResult().hits.size(), 20u);
    editor().moveHitSelection(-1, 12);
    EXPECT_EQ(editor().selectedHitIndex(), 11);
    editor().moveHitSelection(+1, 12);
    EXPECT_EQ(editor().selectedHitIndex(), 0);
    editor().moveHitSelection(+1, 12);
    EXPECT_EQ(editor().selectedHitIndex(), 1);

    editor().setSearchQuery("nothing matches this");
    editor().setSelectedHitIndex(4);
    editor().moveHitSelection(+1, 12);
    EXPECT_EQ(editor().selectedHitIndex(), 4);
    editor().activateSelectedHit();  // out of range: nothing
    EXPECT_EQ(editor().searchQuery(), QString("nothing matches this"));
}

// page 0: a, b, c, d, folder Tools [[t1, t2], [t3]]; page 1: e; dock: Safari, Mail.
HomeScreenLayout dropLayout() {
    return layout(dock{b::app("com.apple.mobilesafari", "Safari"), b::app("com.apple.mobilemail", "Mail")},
                  pages{{b::app("com.a"), b::app("com.b"), b::app("com.c"), b::app("com.d"),
                         folder("Tools", {{b::app("com.t1"), b::app("com.t2")}, {b::app("com.t3")}})},
                        {b::app("com.e")}});
}

class DropTest : public EditorTest {
protected:
    void SetUp() override {
        start();
        editor().edit(nullptr, replacingWith(dropLayout()));
        ASSERT_EQ(editor().layout(), dropLayout());
    }
    std::vector<std::string> pageIds(std::size_t page) {
        std::vector<std::string> ids;
        for (const auto& e : editor().layout().pages.at(page).entries)
            ids.push_back(e.app() ? e.app()->displayIdentifier : e.folder() ? "[" + e.folder()->displayName + "]" : "?");
        return ids;
    }
    QUndoStack* undo() { return editor().undoStack(); }
};

TEST_F(DropTest, DropZoneBands) {
    EXPECT_EQ(editor().dropZone(0.5, EntryLocation::page(0, 1)), std::nullopt);  // no drag
    editor().beginDrag(EntryLocation::page(0, 0));
    EXPECT_EQ(editor().dropZone(0.5, EntryLocation::page(0, 0)), std::nullopt);  // over itself
    struct Case {
        EntryLocation over;
        double fraction;
        DropTargeting::Zone zone;
    };
    using Z = DropTargeting::Zone;
    const Case cases[] = {
        {EntryLocation::page(0, 1), 0.29, Z::before}, {EntryLocation::page(0, 1), 0.3, Z::center},
        {EntryLocation::page(0, 1), 0.5, Z::center},  {EntryLocation::page(0, 1), 0.7, Z::center},
        {EntryLocation::page(0, 1), 0.71, Z::after},  {EntryLocation::page(0, 4), 0.5, Z::center},  // a folder
        {EntryLocation::dock(1), 0.3, Z::before},     {EntryLocation::dock(1), 0.7, Z::before},
        {EntryLocation::dock(1), 0.71, Z::after},     {EntryLocation::folder(0, 4, 0, 0), 0.5, Z::before},
    };
    for (const auto& c : cases) EXPECT_EQ(editor().dropZone(c.fraction, c.over), c.zone) << c.over.description() << c.fraction;
}

TEST_F(DropTest, TileDropOntoItselfIsRefusedAndKeepsTheDrag) {
    editor().beginDrag(EntryLocation::page(0, 1));
    EXPECT_FALSE(editor().handleTileDrop(EntryLocation::page(0, 1), 0.5, undo()));
    EXPECT_EQ(editor().draggingSource(), EntryLocation::page(0, 1));
    EXPECT_EQ(editor().draggingLayout(), dropLayout());
    editor().endDrag();
    EXPECT_FALSE(editor().handleTileDrop(EntryLocation::page(0, 2), 0.5, undo()));  // no drag under way
}

TEST_F(DropTest, TileDropsMoveMergeOrInsert) {
    struct Case {
        const char* what;
        EntryLocation source;
        EntryLocation over;
        double fraction;
        std::vector<std::string> page0;
        std::vector<std::string> dock;
    };
    const std::vector<std::string> dock0{"com.apple.mobilesafari", "com.apple.mobilemail"};
    const Case cases[] = {
        {"after a later tile on the same page", EntryLocation::page(0, 1), EntryLocation::page(0, 3), 0.9,
         {"com.a", "com.c", "com.d", "com.b", "[Tools]"}, dock0},
        {"before an earlier tile", EntryLocation::page(0, 3), EntryLocation::page(0, 1), 0.1,
         {"com.a", "com.d", "com.b", "com.c", "[Tools]"}, dock0},
        {"the middle of an app in the dock inserts before it", EntryLocation::page(0, 0), EntryLocation::dock(1), 0.5,
         {"com.b", "com.c", "com.d", "[Tools]"}, {"com.apple.mobilesafari", "com.a", "com.apple.mobilemail"}},
        {"the middle of an app on a page merges", EntryLocation::page(1, 0), EntryLocation::page(0, 0), 0.5,
         {"[New Folder]", "com.b", "com.c", "com.d", "[Tools]"}, dock0},
        {"the middle of a folder joins its last page", EntryLocation::dock(0), EntryLocation::page(0, 4), 0.5,
         {"com.a", "com.b", "com.c", "com.d", "[Tools]"}, {"com.apple.mobilemail"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        editor().edit(nullptr, replacingWith(dropLayout()));
        const int stepsBefore = undo()->count();
        editor().beginDrag(c.source);
        EXPECT_TRUE(editor().handleTileDrop(c.over, c.fraction, undo()));
        EXPECT_EQ(editor().draggingSource(), std::nullopt);
        EXPECT_EQ(editor().draggingLayout(), std::nullopt);
        EXPECT_EQ(pageIds(0), c.page0);
        std::vector<std::string> dock;
        for (const auto& e : editor().layout().dock.entries) dock.push_back(e.app()->displayIdentifier);
        EXPECT_EQ(dock, c.dock);
        EXPECT_EQ(undo()->count(), stepsBefore + 1);
    }
    // The merged folder holds the target first; the folder drop ended on the last page.
    editor().edit(nullptr, replacingWith(dropLayout()));
    editor().beginDrag(EntryLocation::page(1, 0));
    editor().handleTileDrop(EntryLocation::page(0, 0), 0.5, undo());
    const auto* merged = editor().layout().pages[0].entries[0].folder();
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->pages, (std::vector<std::vector<tessellon::App>>{{b::app("com.a"), b::app("com.e")}}));
    editor().edit(nullptr, replacingWith(dropLayout()));
    editor().beginDrag(EntryLocation::dock(0));
    editor().handleTileDrop(EntryLocation::page(0, 4), 0.4, undo());
    const auto* tools = editor().layout().pages[0].entries[4].folder();
    ASSERT_TRUE(tools);
    EXPECT_EQ(tools->pages.back().back().displayIdentifier, "com.apple.mobilesafari");
}

TEST_F(DropTest, ARefusedTileDropIsTakenAndShowsTheRefusal) {
    editor().beginDrag(EntryLocation::page(0, 4));  // a folder cannot go into the dock
    EXPECT_TRUE(editor().handleTileDrop(EntryLocation::dock(0), 0.1, undo()));
    EXPECT_EQ(editor().editError(), QString("the dock holds apps only: no folders, no widgets"));
    EXPECT_EQ(editor().layout(), dropLayout());
}

TEST_F(DropTest, TextDropsAtTheEndOfAContainer) {
    editor().beginDrag(EntryLocation::page(0, 0));
    EXPECT_FALSE(editor().handleDrop("not a token", EntryLocation::page(1, drops::endIndex), undo()));
    EXPECT_EQ(editor().draggingSource(), std::nullopt);  // cleared whatever follows
    EXPECT_EQ(editor().layout(), dropLayout());

    EXPECT_TRUE(editor().handleDrop("quorvane-entry:page:0:0", EntryLocation::page(1, drops::endIndex), undo()));
    EXPECT_EQ(pageIds(1), (std::vector<std::string>{"com.e", "com.a"}));
    // A new page after the last.
    EXPECT_TRUE(editor().handleDrop("quorvane-entry:dock:1", EntryLocation::page(2, 0), undo()));
    ASSERT_EQ(editor().layout().pages.size(), 3u);
    EXPECT_EQ(pageIds(2), (std::vector<std::string>{"com.apple.mobilemail"}));
    // A folder app to a page goes through the move out of the folder.
    editor().setOpenFolder(EntryLocation::page(0, 3));
    EXPECT_TRUE(editor().handleDrop("quorvane-entry:folder:0:3:1:0", EntryLocation::page(1, 0), undo()));
    EXPECT_EQ(pageIds(1), (std::vector<std::string>{"com.t3", "com.e", "com.a"}));
    EXPECT_EQ(editor().openFolder(), std::nullopt);
}

TEST_F(DropTest, MovingOutOfAFolder) {
    const auto t1 = EntryLocation::folder(0, 4, 0, 0);
    // To the page after the last, slot 0: a new page, shown.
    EXPECT_TRUE(editor().moveOutOfFolder(t1, EntryLocation::page(2, 0), undo()));
    ASSERT_EQ(editor().layout().pages.size(), 3u);
    EXPECT_EQ(pageIds(2), (std::vector<std::string>{"com.t1"}));
    EXPECT_EQ(editor().currentPage(), 2);
    EXPECT_EQ(undo()->count(), 1);

    // Slot 1 of a page that does not exist yet is stale.
    editor().setCurrentPage(0);
    editor().setOpenFolder(EntryLocation::page(0, 4));
    const auto before = editor().layout();
    EXPECT_FALSE(editor().moveOutOfFolder(EntryLocation::folder(0, 4, 0, 0), EntryLocation::page(3, 1), undo()));
    EXPECT_EQ(editor().editError(), EditorModel::staleMoveOutMessage);
    EXPECT_EQ(editor().layout(), before);
    EXPECT_EQ(editor().openFolder(), EntryLocation::page(0, 4));

    // The page the app lands on becomes current; the sheet closes and the drag ends.
    editor().setEditError(std::nullopt);
    editor().beginDrag(EntryLocation::folder(0, 4, 0, 0));
    EXPECT_TRUE(editor().moveOutOfFolder(EntryLocation::folder(0, 4, 0, 0), EntryLocation::page(1, drops::endIndex), undo()));
    EXPECT_EQ(editor().currentPage(), 1);
    EXPECT_EQ(pageIds(1), (std::vector<std::string>{"com.e", "com.t2"}));
    EXPECT_EQ(editor().openFolder(), std::nullopt);
    EXPECT_EQ(editor().draggingSource(), std::nullopt);

    // While a device operation runs, nothing happens and nothing is said.
    editor().setBusy(true);
    const auto during = editor().layout();
    EXPECT_FALSE(editor().moveOutOfFolder(EntryLocation::folder(0, 3, 0, 0), EntryLocation::page(0, 0), undo()));
    EXPECT_EQ(editor().layout(), during);
    EXPECT_EQ(editor().editError(), std::nullopt);
    editor().setBusy(false);
}

TEST_F(DropTest, FolderSheetDropGuards) {
    const auto from = EntryLocation::page(0, 4);
    const auto source = EntryLocation::folder(0, 4, 0, 1);
    const QString token = QString::fromStdString(DragToken::encode(source));
    const auto to = EntryLocation::page(1, drops::endIndex);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString token;
        EntryLocation from;
        EntryLocation to;
    };
    const Case refusals[] = {
        {"a non-canonical token", [] {}, "quorvane-entry:folder:+0:4:0:1", from, to},
        {"an edit since the drag began",
         [this] { editor().edit(nullptr, moving(EntryLocation::page(0, 0), EntryLocation::page(0, 1))); }, token, from,
         to},
        {"another dragged entry", [this] { editor().setDraggingSource(EntryLocation::folder(0, 4, 0, 0)); }, token, from, to},
        {"another folder", [] {}, token, EntryLocation::page(0, 3), to},
        {"the sheet of another folder", [this] { editor().setOpenFolder(EntryLocation::page(0, 3)); }, token, from, to},
        {"a destination off the pages", [] {}, token, from, EntryLocation::dock(0)},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.what);
        editor().edit(nullptr, replacingWith(dropLayout()));
        editor().setOpenFolder(from);
        editor().beginDrag(source);
        c.arrange();
        const auto before = editor().layout();
        const int steps = undo()->count();
        EXPECT_FALSE(editor().handleFolderDrop(c.token, c.from, c.to, undo()));
        EXPECT_EQ(editor().layout(), before);
        EXPECT_EQ(undo()->count(), steps);
        EXPECT_EQ(editor().editError(), std::nullopt);
    }

    editor().edit(nullptr, replacingWith(dropLayout()));
    editor().setOpenFolder(from);
    editor().beginDrag(source);
    EXPECT_TRUE(editor().handleFolderDrop(token, from, to, undo()));
    EXPECT_EQ(pageIds(1), (std::vector<std::string>{"com.e", "com.t2"}));
    EXPECT_EQ(editor().openFolder(), std::nullopt);
    EXPECT_EQ(editor().draggingLayout(), std::nullopt);
}

TEST_F(DropTest, AnEndedDragCannotMoveAnythingLater) {
    editor().beginDrag(EntryLocation::page(0, 0));
    editor().endDrag();  // the drag session ended outside every target
    EXPECT_EQ(editor().draggingSource(), std::nullopt);
    EXPECT_EQ(editor().draggingLayout(), std::nullopt);
    EXPECT_EQ(editor().dropZone(0.5, EntryLocation::page(0, 1)), std::nullopt);
    EXPECT_FALSE(editor().handleTileDrop(EntryLocation::page(0, 1), 0.5, undo()));
    EXPECT_EQ(editor().layout(), dropLayout());
}

}  // namespace
}  // namespace quorvane::testing

// Edits with undo, names, search state and drops of the editing session.
#include "editor_kit_support.h"

#include "app/editor/drag_token.h"
#include "app/editor/drop_rules.h"
#include "editor_test_access.h"
#include "tessellon/operations/layout_editing.h"

#include <QSignalSpy>
#include <QUndoStack>

#include <algorithm>
#include <functional>

namespace quorvane::testing {
namespace {

using namespace tessellon::build;
namespace b = tessellon::build;
namespace DropTargeting = tessellon::DropTargeting;
using tessellon::EntryLocation;
using tessellon::HomeScreenLayout;
using tessellon::LayoutEntry;
namespace LayoutEdits = tessellon::LayoutEdits;

// Every change signal of the session and its parts, counted together.
class AnySignal {
public:
    // Spies on every signal declared by each part's own class. Starting at methodOffset skips
    // inherited ones such as QObject's, so count() reflects only session-level notifications. The
    // spies must be created before the operation under test, since they record only what comes
    // after.
    explicit AnySignal(EditorModel& model) {
        const std::initializer_list<const QObject*> parts = {&model,         &model.session(),   &model.search(),
                                                             &model.drag(),  &model.writeFlow(), &model.staging(),
                                                             &model.canvas()};
        for (const QObject* object : parts) {
            const QMetaObject* meta = object->metaObject();
            for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
                if (meta->method(i).methodType() != QMetaMethod::Signal) continue;
                spies_.push_back(std::make_unique<QSignalSpy>(object, meta->method(i)));
            }
        }
    }
    int count() const {
        int n = 0;
        for (const auto& spy : spies_) n += spy->count();
        return n;
    }

private:
    // Held through unique_ptr because QSignalSpy is a QObject and cannot be copied or moved into
    // the vector.
    std::vector<std::unique_ptr<QSignalSpy>> spies_;
};

// Captures both locations by value, so the Transform can be stored and run later, and run again on
// undo and redo by the model.
EditorModel::Transform moving(EntryLocation from, EntryLocation to) {
    return [from, to](HomeScreenLayout& l) { LayoutEdits::move(l, from, to); };
}

// Copies the layout into the closure; every call overwrites the whole layout with that same copy.
EditorModel::Transform replacingWith(HomeScreenLayout next) {
    return [next](HomeScreenLayout& l) { l = next; };
}

// Both edits leave the layout equal to what it was: one transform does nothing, the other moves an
// entry onto its own slot. The expectation is no undo step and not one signal from any part.
TEST_F(EditorTest, AnEditThatChangesNothingMakesNoStepAndNoSignal) {
    start();
    AnySignal anySignal(editor());
    editor().edit(editor().session().undoStack(), [](HomeScreenLayout&) {});
    editor().edit(editor().session().undoStack(), moving(EntryLocation::page(0, 1), EntryLocation::page(0, 1)));
    EXPECT_EQ(editor().session().undoStack()->count(), 0);
    EXPECT_EQ(anySignal.count(), 0);
    EXPECT_EQ(editor().session().layout(), deviceLayout());
}

TEST_F(EditorTest, RefusedEditShowsItsTextAndChangesNothing) {
    start();
    // Slot 2 of page 0 in deviceLayout is the "Tools" folder, so this move into the dock is
    // refused.
    editor().edit(editor().session().undoStack(), moving(EntryLocation::page(0, 2), EntryLocation::dock(0)));
    EXPECT_EQ(editor().session().editError(), QString("The dock holds apps only: no folders, no widgets."));
    EXPECT_EQ(editor().session().layout(), deviceLayout());
    EXPECT_EQ(editor().session().undoStack()->count(), 0);
}

// addPage takes two pages to three and shows the new index 2. Undo restores two pages, so page 2
// no longer exists and the current page is clamped to 1. Redo brings the third page back but
// leaves the current page at 1.
TEST_F(EditorTest, UndoAndRedoAlternateAndClampThePage) {
    start();
    QUndoStack* undo = editor().session().undoStack();
    editor().addPage(undo);  // three pages, the new one shown
    ASSERT_EQ(editor().session().layout().pages.size(), 3u);
    EXPECT_TRUE(editor().session().layout().pages[2].entries.empty());
    EXPECT_EQ(editor().session().currentPage(), 2);
    EXPECT_EQ(undo->count(), 1);

    // A focus is set before the undo so that its clearing by the undo can be seen.
    EditorTestAccess::search(editor()).setFocusedLocation(EntryLocation::page(0, 0));
    undo->undo();
    EXPECT_EQ(editor().session().layout(), deviceLayout());
    EXPECT_EQ(editor().session().currentPage(), 1);  // clamped to the last page of the restored layout
    EXPECT_EQ(editor().search().focusedLocation(), std::nullopt);
    undo->redo();
    EXPECT_EQ(editor().session().layout().pages.size(), 3u);
    EXPECT_EQ(editor().session().currentPage(), 1);
    undo->undo();
    EXPECT_EQ(editor().session().layout(), deviceLayout());
    EXPECT_EQ(editor().session().baseline(), deviceLayout());  // undo never touches the baseline
}

// With a null stack the change still lands in the session, but nothing can be undone.
TEST_F(EditorTest, AnEditWithoutAStackRegistersNothing) {
    start();
    editor().edit(nullptr, moving(EntryLocation::page(0, 0), EntryLocation::page(0, 1)));
    EXPECT_NE(editor().session().layout(), deviceLayout());
    EXPECT_EQ(editor().session().undoStack()->count(), 0);
    EXPECT_FALSE(editor().session().undoStack()->canUndo());
}

// The device already has two pages and allows at most two, so a third is refused. The message
// names page 3 (one-based), and the current page ends on page 1, the last that exists.
TEST_F(EditorTest, AddPageAtTheLimitIsRefusedAndShowsTheLastPage) {
    auto device = kitDevice();
    device.metrics.maxPages = 2;
    start(device);
    editor().addPage(editor().session().undoStack());
    EXPECT_EQ(editor().session().editError(), QString("No entry at page 3: this device allows at most 2 pages."));
    EXPECT_EQ(editor().session().layout(), deviceLayout());
    EXPECT_EQ(editor().session().undoStack()->count(), 0);
    EXPECT_EQ(editor().session().currentPage(), 1);
}

// With zero pages the last index would be -1, yet the page stays 0. The refused addPage and the
// negative setCurrentPage both leave it at 0, and since the value never changes,
// currentPageChanged is never sent.
TEST_F(EditorTest, ThePageIndexNeverGoesBelowZero) {
    auto device = kitDevice();
    device.layout = layout(dock{b::app("com.a")});
    device.metrics.maxPages = 0;
    start(device);
    ASSERT_TRUE(editor().session().layout().pages.empty());
    QSignalSpy pageSpy(&editor().session(), &EditorSession::currentPageChanged);
    editor().addPage(editor().session().undoStack());
    EXPECT_TRUE(editor().session().editError().has_value());
    EXPECT_EQ(editor().session().currentPage(), 0);
    editor().setCurrentPage(-4);
    EXPECT_EQ(editor().session().currentPage(), 0);
    EXPECT_EQ(pageSpy.count(), 0);
}

// The views watch the session: each of the model's operations tells them once of each part
// of the session it changed, and nothing of the parts it left alone.
TEST_F(EditorTest, EachOperationTellsTheViewsOnceOfWhatItChanged) {
    // The cases run in order on one session, each starting from the state the one before left. The
    // undo reverses the edit, the new page becomes current, and the search moves from that page
    // back to page 0, where the folder is.
    start();
    const auto movedFirst = moving(EntryLocation::page(0, 0), EntryLocation::page(0, 1));
    HomeScreenLayout onDevice = deviceLayout();
    // Dropping the last app of page 1 makes the device differ from the baseline, so the revert has
    // something to change.
    onDevice.pages[1].entries.pop_back();
    struct Case {
        const char* what;
        std::function<void()> operation;
        // The signals each case expects exactly once; every other observed signal must stay at
        // zero.
        std::vector<void (EditorSession::*)()> told;
    };
    // clang-format off
    const Case cases[] = {
        {"an edit", [&] { editor().edit(editor().session().undoStack(), movedFirst); }, {&EditorSession::layoutChanged}},
        {"its undo", [&] { editor().session().undoStack()->undo(); }, {&EditorSession::layoutChanged}},
        {"a new page, shown", [&] { editor().addPage(editor().session().undoStack()); },
         {&EditorSession::layoutChanged, &EditorSession::currentPageChanged}},
        {"a refused edit",
         [&] { editor().edit(editor().session().undoStack(), moving(EntryLocation::page(0, 2), EntryLocation::dock(0))); },
         {&EditorSession::editErrorChanged}},
        {"a folder found by search", [&] {
             editor().searchFor("Tools");
             editor().activateSelectedHit();
         }, {&EditorSession::openFolderChanged, &EditorSession::currentPageChanged}},
        {"a revert after the device changed", [&] {
             device().setLayout(onDevice);
             editor().revert();
             // Revert reads the device asynchronously; idle() waits for it to finish before the
             // spies are checked.
             ASSERT_TRUE(idle());
         }, {&EditorSession::baselineChanged, &EditorSession::layoutChanged}},
    };
    // clang-format on
    const std::vector<std::pair<const char*, void (EditorSession::*)()>> observed = {
        {"metrics", &EditorSession::metricsChanged},      {"baseline", &EditorSession::baselineChanged},
        {"layout", &EditorSession::layoutChanged},        {"page", &EditorSession::currentPageChanged},
        {"edit error", &EditorSession::editErrorChanged}, {"open folder", &EditorSession::openFolderChanged},
    };
    // Fresh spies per case, so each count belongs to one operation only.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const auto& [name, signal] : observed)
            spies.push_back(std::make_unique<QSignalSpy>(&editor().session(), signal));
        c.operation();
        for (std::size_t i = 0; i < observed.size(); ++i) {
            // Member-function pointers compare equal only for the same signal, so this asks
            // whether the case lists the observed signal.
            const bool expected = std::find(c.told.begin(), c.told.end(), observed[i].second) != c.told.end();
            EXPECT_EQ(spies[i]->count(), expected ? 1 : 0) << observed[i].first;
        }
    }
    // After the revert, the session matches the device and counts as unedited, although an added
    // page was on the undo stack.
    EXPECT_EQ(editor().session().baseline(), onDevice);
    EXPECT_EQ(editor().session().layout(), onDevice);
    EXPECT_FALSE(editor().session().edited());
}

// Names are tried in order: the app's own name, then the installed name, then the last non-empty
// dot-separated piece, then the raw identifier. For "com.example.trailing.", the pieces are com,
// example, trailing and an empty one, so the result is "trailing". "..." has only empty pieces and
// keeps itself.
TEST_F(EditorTest, DisplayNames) {
    start();
    struct Case {
        tessellon::App app;
        QString name;
    };
    // clang-format off
    const Case cases[] = {
        {b::app("com.a", "Own Name"), "Own Name"},
        {b::app("com.a"), "Name of com.a"},              // the installed name
        {b::app("com.example.tool"), "tool"},            // the last piece of the identifier
        {b::app("com.example.trailing."), "trailing"},   // empty pieces are left out
        {b::app("plain"), "plain"},
        {b::app("..."), "..."},                          // no pieces: the identifier itself
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(editor().displayName(c.app), c.name) << c.app.displayIdentifier;
}

TEST_F(EditorTest, WidgetLabelsAndChangeSubjectNames) {
    start();
    // Without an "elements" array, a stack has no subtitle; namedStack adds one.
    tessellon::Widget bareStack = stack("medium", "stack-1", {"w1", "w2"});
    tessellon::Widget namedStack = bareStack;
    // Elements w1 and w3 name an owner and w2 names none. Only w1 and w3 show up in the subtitle,
    // joined by " · ": com.a through its installed name, and com.zz.weather, which is not
    // installed, as its last piece.
    namedStack.raw["elements"] = tessellon::PlistValue::array(
        {stackElement("w1", "com.a"), stackElement("w2"), stackElement("w3", "com.zz.weather")});
    const tessellon::Widget plain = widget("small", "w-plain");
    const tessellon::Widget owned = widget("small", "w-owned", {}, "com.b");

    using Label = EditorModel::WidgetLabel;
    EXPECT_EQ(editor().widgetLabel(bareStack), (Label{"Smart Stack", std::nullopt}));
    EXPECT_EQ(editor().widgetLabel(namedStack), (Label{"Smart Stack", QString("Name of com.a · weather")}));
    EXPECT_EQ(editor().widgetLabel(plain), (Label{"Widget", std::nullopt}));
    // A widget naming an owner app takes that app's name as its label; one without an owner is
    // just "Widget".
    EXPECT_EQ(editor().widgetLabel(owned), (Label{"Name of com.b", std::nullopt}));

    using tessellon::ChangeSubject;
    struct Case {
        ChangeSubject subject;
        QString name;
    };
    // Change subjects reuse the display and widget names. A stack's subtitle goes in parentheses,
    // and a folder's name in quotes.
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
    // "com" matches the installed identifiers, so there are hits and the drop-down shows.
    editor().searchFor("com");
    EXPECT_FALSE(editor().search().result().hits.empty());
    EXPECT_TRUE(editor().search().dropdownVisible());
    {
        AnySignal anySignal(editor());
        // Searching for the text already searched changes nothing and so sends no signal.
        editor().searchFor("com");  // the same text again
        EXPECT_EQ(anySignal.count(), 0);
    }

    editor().selectSearchHit(3);
    EditorTestAccess::search(editor()).setDropdownDismissed(true);
    EditorTestAccess::search(editor()).setFocusedLocation(EntryLocation::page(0, 1));
    // A query of only whitespace counts as blank. It empties the result and resets selection and
    // dismissal, but leaves the focused entry alone. With no hits, the drop-down stays hidden.
    editor().searchFor(" \t ");
    EXPECT_EQ(editor().search().selectedHitIndex(), 0);
    EXPECT_FALSE(editor().search().dropdownDismissed());
    EXPECT_EQ(editor().search().focusedLocation(), EntryLocation::page(0, 1));  // a blank query keeps the focus
    EXPECT_FALSE(editor().search().dropdownVisible());
    EXPECT_EQ(editor().search().result(), tessellon::SearchResult::empty());

    // A real query clears the focus. Once dismissed, the drop-down is hidden even though "Mail"
    // has hits.
    editor().searchFor("Mail");
    EXPECT_EQ(editor().search().focusedLocation(), std::nullopt);
    EditorTestAccess::search(editor()).setDropdownDismissed(true);
    EXPECT_FALSE(editor().search().dropdownVisible());
}

TEST_F(EditorTest, DismissingTheSearchForgetsTheQueryAndTheEntryItShowed) {
    start();
    editor().searchFor("Mail");
    EditorTestAccess::search(editor()).setFocusedLocation(EntryLocation::page(0, 1));
    ASSERT_TRUE(editor().search().dropdownVisible());
    // Dismissing clears the query and the focused entry as well as hiding the drop-down. The next
    // searchFor resets the dismissal.
    editor().dismissSearch();
    EXPECT_EQ(editor().search().query(), QString());
    EXPECT_EQ(editor().search().focusedLocation(), std::nullopt);
    EXPECT_TRUE(editor().search().dropdownDismissed());
    EXPECT_FALSE(editor().search().dropdownVisible());
    editor().searchFor("Mail");  // typing again shows the drop-down again
    EXPECT_TRUE(editor().search().dropdownVisible());
}

// With nothing shown, the close calls are silent. Once a plan and report are set through test
// access, each close clears its value and signals exactly once.
TEST_F(EditorTest, ClosingAPlanOrReportSignalsOnlyWhenOneIsShown) {
    start();
    QSignalSpy planSpy(&editor().writeFlow(), &WriteFlow::planChanged);
    QSignalSpy reportSpy(&editor().writeFlow(), &WriteFlow::reportChanged);
    editor().closePlan();
    editor().closeReport();
    EXPECT_EQ(planSpy.count(), 0);
    EXPECT_EQ(reportSpy.count(), 0);

    EditorTestAccess::writeFlow(editor()).setPlan(tessellon::WritePlan{});
    EditorTestAccess::writeFlow(editor()).setReport(tessellon::WriteReport{});
    planSpy.clear();
    reportSpy.clear();
    editor().closePlan();
    editor().closeReport();
    EXPECT_EQ(editor().writeFlow().plan(), std::nullopt);
    EXPECT_EQ(editor().writeFlow().report(), std::nullopt);
    EXPECT_EQ(planSpy.count(), 1);
    EXPECT_EQ(reportSpy.count(), 1);
}

// Each rotation flips between portrait and landscape and signals one geometry change.
TEST_F(EditorTest, RotatingThePreviewTurnsItEachWay) {
    start();
    QSignalSpy geometrySpy(&editor().canvas(), &EditorCanvas::geometryChanged);
    ASSERT_EQ(editor().canvas().orientation(), CanvasOrientation::portrait);
    editor().rotateCanvas();
    EXPECT_EQ(editor().canvas().orientation(), CanvasOrientation::landscape);
    editor().rotateCanvas();
    EXPECT_EQ(editor().canvas().orientation(), CanvasOrientation::portrait);
    EXPECT_EQ(geometrySpy.count(), 2);
}

// Each row first sets the open folder and page, and puts the focus on page(1,1) so its replacement
// or clearing is visible. Every activation then empties the query and result. The query "page 2"
// names the second page, index 1.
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
        if (c.openFolderBefore) editor().showFolder(*c.openFolderBefore);
        else editor().closeFolder();
        editor().setCurrentPage(c.pageBefore);
        EditorTestAccess::search(editor()).setFocusedLocation(EntryLocation::page(1, 1));
        editor().searchFor(c.query);
        ASSERT_FALSE(editor().search().result().hits.empty()) << c.query.toStdString();
        editor().activateSelectedHit();
        EXPECT_EQ(editor().session().currentPage(), c.page) << c.query.toStdString();
        EXPECT_EQ(editor().session().openFolder(), c.openFolder) << c.query.toStdString();
        EXPECT_EQ(editor().search().focusedLocation(), c.focused) << c.query.toStdString();
        EXPECT_EQ(editor().search().query(), QString());
        EXPECT_EQ(editor().search().result(), tessellon::SearchResult::empty());
    }
}

// Twenty hits with twelve rows shown: moving up from row 0 wraps to 11, the last shown row, not
// 19, and moving down from 11 wraps to 0.
TEST_F(EditorTest, HitSelectionWrapsWithinTheShownRows) {
    start();
    std::vector<tessellon::LayoutEntry> many;
    for (int i = 0; i < 20; ++i) many.push_back(b::app("org.sample.app" + std::to_string(i)));
    editor().edit(nullptr, replacingWith(layout(dock{}, pages{many})));
    editor().searchFor("sample");
    ASSERT_EQ(editor().search().result().hitCount, 20u);
    editor().moveSearchSelection(-1, 12);
    EXPECT_EQ(editor().search().selectedHitIndex(), 11);
    editor().moveSearchSelection(+1, 12);
    EXPECT_EQ(editor().search().selectedHitIndex(), 0);
    editor().moveSearchSelection(+1, 12);
    EXPECT_EQ(editor().search().selectedHitIndex(), 1);

    // With no hits, selection 4 stays where it is and activating does nothing, so the query is
    // kept.
    editor().searchFor("nothing matches this");
    editor().selectSearchHit(4);
    editor().moveSearchSelection(+1, 12);
    EXPECT_EQ(editor().search().selectedHitIndex(), 4);
    editor().activateSelectedHit();  // out of range: nothing
    EXPECT_EQ(editor().search().query(), QString("nothing matches this"));
}

// page 0: a, b, c, d, folder Tools [[t1, t2], [t3]]; page 1: e; dock: Safari, Mail.
HomeScreenLayout dropLayout() {
    // Tools sits at page(0,4). Its folder pages are [t1, t2] and [t3], so folder(0,4,1,0) is t3.
    return layout(dock{b::app("com.apple.mobilesafari", "Safari"), b::app("com.apple.mobilemail", "Mail")},
                  pages{{b::app("com.a"), b::app("com.b"), b::app("com.c"), b::app("com.d"),
                         folder("Tools", {{b::app("com.t1"), b::app("com.t2")}, {b::app("com.t3")}})},
                        {b::app("com.e")}});
}

class DropTest : public EditorTest {
protected:
    // A null stack leaves the undo stack empty, so each test counts only its own steps.
    void SetUp() override {
        start();
        editor().edit(nullptr, replacingWith(dropLayout()));
        ASSERT_EQ(editor().session().layout(), dropLayout());
    }
    // Apps show as their identifier and folders as their name in brackets; any other entry shows
    // as "?".
    std::vector<std::string> pageIds(std::size_t page) {
        std::vector<std::string> ids;
        for (const auto& e : editor().session().layout().pages.at(page).entries)
            ids.push_back(e.app()      ? e.app()->displayIdentifier
                          : e.folder() ? "[" + e.folder()->displayName + "]"
                                       : "?");
        return ids;
    }
    QUndoStack* undo() { return editor().session().undoStack(); }
};

// Over a page app, fractions below 0.3 are before, 0.3 to 0.7 are center, and above 0.7 are after.
// A folder is all center. A dock app has no center: up to 0.7 is before and above is after. Inside
// a folder, even 0.5 is before. No drag, or hovering over the dragged entry itself, gives no zone.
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
    for (const auto& c : cases)
        EXPECT_EQ(editor().dropZone(c.fraction, c.over), c.zone) << c.over.description() << c.fraction;
}

// Dropping a tile on itself returns false and keeps both the drag source and the layout snapshot
// taken when the drag began.
TEST_F(DropTest, TileDropOntoItselfIsRefusedAndKeepsTheDrag) {
    editor().beginDrag(EntryLocation::page(0, 1));
    EXPECT_FALSE(editor().handleTileDrop(EntryLocation::page(0, 1), 0.5, undo()));
    EXPECT_EQ(editor().drag().source(), EntryLocation::page(0, 1));
    EXPECT_EQ(editor().drag().layout(), dropLayout());
    editor().endDrag();
    EXPECT_FALSE(editor().handleTileDrop(EntryLocation::page(0, 2), 0.5, undo()));  // no drag under way
}

// Each row restores dropLayout without a step, then expects the drop to succeed, end the drag and
// add exactly one undo step. For example, b at page(0,1) dropped at 0.9 over d (after) is removed
// and reinserted past d, giving a, c, d, b, Tools.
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
    // clang-format off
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
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        editor().edit(nullptr, replacingWith(dropLayout()));
        const int stepsBefore = undo()->count();
        editor().beginDrag(c.source);
        EXPECT_TRUE(editor().handleTileDrop(c.over, c.fraction, undo()));
        EXPECT_EQ(editor().drag().source(), std::nullopt);
        EXPECT_EQ(editor().drag().layout(), std::nullopt);
        EXPECT_EQ(pageIds(0), c.page0);
        std::vector<std::string> dock;
        for (const auto& e : editor().session().layout().dock.entries) dock.push_back(e.app()->displayIdentifier);
        EXPECT_EQ(dock, c.dock);
        EXPECT_EQ(undo()->count(), stepsBefore + 1);
    }
    // The merged folder holds the target first; the folder drop ended on the last page.
    editor().edit(nullptr, replacingWith(dropLayout()));
    editor().beginDrag(EntryLocation::page(1, 0));
    editor().handleTileDrop(EntryLocation::page(0, 0), 0.5, undo());
    // The merged folder holds the target a first, then the dragged e, on a single folder page.
    const auto* merged = editor().session().layout().pages[0].entries[0].folder();
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->pages, (std::vector<std::vector<tessellon::App>>{{b::app("com.a"), b::app("com.e")}}));
    editor().edit(nullptr, replacingWith(dropLayout()));
    editor().beginDrag(EntryLocation::dock(0));
    // 0.4 over a folder is still its center, so Safari joins the last folder page after t3.
    editor().handleTileDrop(EntryLocation::page(0, 4), 0.4, undo());
    const auto* tools = editor().session().layout().pages[0].entries[4].folder();
    ASSERT_TRUE(tools);
    EXPECT_EQ(tools->pages.back().back().displayIdentifier, "com.apple.mobilesafari");
}

TEST_F(DropTest, ARefusedTileDropIsTakenAndShowsTheRefusal) {
    editor().beginDrag(EntryLocation::page(0, 4));  // a folder cannot go into the dock
    // A refused drop still returns true, since the drop was taken. The refusal text shows, but the
    // layout is unchanged.
    EXPECT_TRUE(editor().handleTileDrop(EntryLocation::dock(0), 0.1, undo()));
    EXPECT_EQ(editor().session().editError(), QString("The dock holds apps only: no folders, no widgets."));
    EXPECT_EQ(editor().session().layout(), dropLayout());
}

TEST_F(DropTest, TextDropsAtTheEndOfAContainer) {
    editor().beginDrag(EntryLocation::page(0, 0));
    // An unreadable token returns false, yet the drag is cleared regardless.
    EXPECT_FALSE(editor().handleDrop("not a token", EntryLocation::page(1, drops::endIndex), undo()));
    EXPECT_EQ(editor().drag().source(), std::nullopt);  // cleared whatever follows
    EXPECT_EQ(editor().session().layout(), dropLayout());

    // endIndex appends, so a goes after e.
    EXPECT_TRUE(editor().handleDrop("quorvane-entry:page:0:0", EntryLocation::page(1, drops::endIndex), undo()));
    EXPECT_EQ(pageIds(1), (std::vector<std::string>{"com.e", "com.a"}));
    // A new page after the last.
    EXPECT_TRUE(editor().handleDrop("quorvane-entry:dock:1", EntryLocation::page(2, 0), undo()));
    ASSERT_EQ(editor().session().layout().pages.size(), 3u);
    EXPECT_EQ(pageIds(2), (std::vector<std::string>{"com.apple.mobilemail"}));
    // A folder app to a page goes through the move out of the folder.
    editor().showFolder(EntryLocation::page(0, 3));
    EXPECT_TRUE(editor().handleDrop("quorvane-entry:folder:0:3:1:0", EntryLocation::page(1, 0), undo()));
    EXPECT_EQ(pageIds(1), (std::vector<std::string>{"com.t3", "com.e", "com.a"}));
    EXPECT_EQ(editor().session().openFolder(), std::nullopt);
}

TEST_F(DropTest, MovingOutOfAFolder) {
    const auto t1 = EntryLocation::folder(0, 4, 0, 0);
    // To the page after the last, slot 0: a new page, shown.
    EXPECT_TRUE(editor().moveOutOfFolder(t1, EntryLocation::page(2, 0), undo()));
    ASSERT_EQ(editor().session().layout().pages.size(), 3u);
    EXPECT_EQ(pageIds(2), (std::vector<std::string>{"com.t1"}));
    EXPECT_EQ(editor().session().currentPage(), 2);
    EXPECT_EQ(undo()->count(), 1);

    // Slot 1 of a page that does not exist yet is stale.
    editor().setCurrentPage(0);
    editor().showFolder(EntryLocation::page(0, 4));
    const auto before = editor().session().layout();
    // Page 3 does not exist and slot 1 is not 0, so the target is stale. The refusal leaves the
    // layout and the open sheet untouched.
    EXPECT_FALSE(editor().moveOutOfFolder(EntryLocation::folder(0, 4, 0, 0), EntryLocation::page(3, 1), undo()));
    EXPECT_EQ(editor().session().editError(), EditorModel::staleMoveOutMessage);
    EXPECT_EQ(editor().session().layout(), before);
    EXPECT_EQ(editor().session().openFolder(), EntryLocation::page(0, 4));

    // The page the app lands on becomes current; the sheet closes and the drag ends.
    editor().dismissEditError();
    // t1 has gone, so folder(0,4,0,0) is now t2.
    editor().beginDrag(EntryLocation::folder(0, 4, 0, 0));
    EXPECT_TRUE(
        editor().moveOutOfFolder(EntryLocation::folder(0, 4, 0, 0), EntryLocation::page(1, drops::endIndex), undo()));
    EXPECT_EQ(editor().session().currentPage(), 1);
    EXPECT_EQ(pageIds(1), (std::vector<std::string>{"com.e", "com.t2"}));
    EXPECT_EQ(editor().session().openFolder(), std::nullopt);
    EXPECT_EQ(editor().drag().source(), std::nullopt);

    // While a device operation runs, nothing happens and nothing is said.
    EditorTestAccess::writeFlow(editor()).setBusy(true);
    const auto during = editor().session().layout();
    EXPECT_FALSE(editor().moveOutOfFolder(EntryLocation::folder(0, 3, 0, 0), EntryLocation::page(0, 0), undo()));
    EXPECT_EQ(editor().session().layout(), during);
    EXPECT_EQ(editor().session().editError(), std::nullopt);
    EditorTestAccess::writeFlow(editor()).setBusy(false);
}

// Every refusal here is silent: false, the layout unchanged, no undo step and no error text. The
// token must be canonical and match the drag that is under way, taken from the layout as it stood
// when the drag began. The drop must come from the folder whose sheet is open and land on a page.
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
    // clang-format off
    const Case refusals[] = {
        {"a non-canonical token", [] {}, "quorvane-entry:folder:+0:4:0:1", from, to},
        {"an edit since the drag began",
         [this] { editor().edit(nullptr, moving(EntryLocation::page(0, 0), EntryLocation::page(0, 1))); }, token, from,
         to},
        {"another dragged entry", [this] { editor().beginDrag(EntryLocation::folder(0, 4, 0, 0)); }, token, from, to},
        {"another folder", [] {}, token, EntryLocation::page(0, 3), to},
        {"the sheet of another folder", [this] { editor().showFolder(EntryLocation::page(0, 3)); }, token, from, to},
        {"a destination off the pages", [] {}, token, from, EntryLocation::dock(0)},
    };
    // clang-format on
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.what);
        editor().edit(nullptr, replacingWith(dropLayout()));
        editor().showFolder(from);
        editor().beginDrag(source);
        c.arrange();
        const auto before = editor().session().layout();
        const int steps = undo()->count();
        EXPECT_FALSE(editor().handleFolderDrop(c.token, c.from, c.to, undo()));
        EXPECT_EQ(editor().session().layout(), before);
        EXPECT_EQ(undo()->count(), steps);
        EXPECT_EQ(editor().session().editError(), std::nullopt);
    }

    editor().edit(nullptr, replacingWith(dropLayout()));
    editor().showFolder(from);
    editor().beginDrag(source);
    EXPECT_TRUE(editor().handleFolderDrop(token, from, to, undo()));
    EXPECT_EQ(pageIds(1), (std::vector<std::string>{"com.e", "com.t2"}));
    EXPECT_EQ(editor().session().openFolder(), std::nullopt);
    EXPECT_EQ(editor().drag().layout(), std::nullopt);
}

TEST_F(DropTest, AnEndedDragCannotMoveAnythingLater) {
    editor().beginDrag(EntryLocation::page(0, 0));
    editor().endDrag();  // the drag session ended outside every target
    EXPECT_EQ(editor().drag().source(), std::nullopt);
    EXPECT_EQ(editor().drag().layout(), std::nullopt);
    EXPECT_EQ(editor().dropZone(0.5, EntryLocation::page(0, 1)), std::nullopt);
    EXPECT_FALSE(editor().handleTileDrop(EntryLocation::page(0, 1), 0.5, undo()));
    EXPECT_EQ(editor().session().layout(), dropLayout());
}

// The dock holds as many apps as the device allows, whichever way an app comes to it; what
// stays inside the dock, or leaves it, is not refused by the limit.
TEST_F(DropTest, TheDocksLimitRefusesEveryWayInAndNothingElse) {
    auto full = dropLayout();
    full.dock.entries.push_back(LayoutEntry(b::app("com.x")));
    full.dock.entries.push_back(LayoutEntry(b::app("com.y")));
    // dropLayout has two dock apps and full adds two, which the assertion ties to the device's
    // capacity of 4.
    const auto capacity = editor().session().metrics().dockCapacity;
    ASSERT_EQ(std::int64_t(full.dock.entries.size()), capacity);
    const QString refusal = EditorModel::dockFullMessage(capacity, editor().deviceName());
    EXPECT_EQ(refusal,
              "The dock of " + editor().deviceName() + " holds at most 4 apps: move one out of the dock first.");
    using KeyMove = EditorModel::KeyMove;
    struct Case {
        const char* what;
        std::function<void()> act;
        bool refused;
    };
    // Every route that brings an app into the dock is refused: keys, tile drops in either zone,
    // and text drops from a page or a folder. Moves within the dock or out of it are accepted.
    const Case cases[] = {
        {"Alt+D on a page app", [&] { editor().keyboardMove(EntryLocation::page(0, 0), KeyMove::dockToggle, undo()); },
         true},
        {"its menu's Move to Dock on the page found by a search",
         [&] { editor().keyboardMove(EntryLocation::page(1, 0), KeyMove::dockToggle, undo()); }, true},
        {"a drag beside a dock app",
         [&] {
             editor().beginDrag(EntryLocation::page(0, 1));
             editor().handleTileDrop(EntryLocation::dock(1), 0.9, undo());
         },
         true},
        {"a drag onto a dock app's middle",
         [&] {
             editor().beginDrag(EntryLocation::page(0, 1));
             editor().handleTileDrop(EntryLocation::dock(0), 0.5, undo());
         },
         true},
        {"a drop at the dock's end",
         [&] { editor().handleDrop("quorvane-entry:page:0:2", EntryLocation::dock(drops::endIndex), undo()); }, true},
        {"a folder's app dropped on the dock",
         [&] { editor().handleDrop("quorvane-entry:folder:0:4:1:0", EntryLocation::dock(drops::endIndex), undo()); },
         true},
        {"a dock app one slot on", [&] { editor().keyboardMove(EntryLocation::dock(0), KeyMove::nextSlot, undo()); },
         false},
        {"a dock app out to the page",
         [&] { editor().keyboardMove(EntryLocation::dock(3), KeyMove::dockToggle, undo()); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Restored without a step, and the previous case's refusal is dismissed so that each
        // case's error text is its own.
        editor().edit(nullptr, replacingWith(full));
        editor().dismissEditError();
        const int steps = undo()->count();
        c.act();
        if (c.refused) {
            EXPECT_EQ(editor().session().editError(), refusal);
            EXPECT_EQ(editor().session().layout(), full);
            EXPECT_EQ(undo()->count(), steps);
        } else {
            EXPECT_EQ(editor().session().editError(), std::nullopt);
            EXPECT_NE(editor().session().layout(), full);
            EXPECT_LE(std::int64_t(editor().session().layout().dock.entries.size()), capacity);
        }
    }
    // A dock read over the limit takes every edit that does not add to it, and may lose an app,
    // not gain one.
    auto over = full;
    // Five dock apps, one past the capacity.
    over.dock.entries.push_back(LayoutEntry(b::app("com.z")));
    const Case overCases[] = {
        {"a page app one slot on", [&] { editor().keyboardMove(EntryLocation::page(0, 0), KeyMove::nextSlot, undo()); },
         false},
        {"a dock app one slot on", [&] { editor().keyboardMove(EntryLocation::dock(0), KeyMove::nextSlot, undo()); },
         false},
        {"Alt+D on a page app", [&] { editor().keyboardMove(EntryLocation::page(0, 0), KeyMove::dockToggle, undo()); },
         true},
        {"a dock app out to the page",
         [&] { editor().keyboardMove(EntryLocation::dock(4), KeyMove::dockToggle, undo()); }, false},
    };
    for (const auto& c : overCases) {
        SCOPED_TRACE(std::string("over the limit: ") + c.what);
        // Set straight into the session through test access, so the over-limit dock arrives
        // without an edit or an undo step.
        EditorTestAccess::session(editor()).setLayout(over);
        editor().dismissEditError();
        const int steps = undo()->count();
        c.act();
        if (c.refused) {
            EXPECT_EQ(editor().session().editError(), refusal);
            EXPECT_EQ(editor().session().layout(), over);
            EXPECT_EQ(undo()->count(), steps);
        } else {
            EXPECT_EQ(editor().session().editError(), std::nullopt);
            EXPECT_NE(editor().session().layout(), over);
            // Accepted edits may shrink the dock or leave it the same size, but never grow it.
            EXPECT_LE(editor().session().layout().dock.entries.size(), over.dock.entries.size());
        }
    }
}

// An undo step names the entry its edit moved, so that Undo and Redo can put the focus on it
// from wherever they are pressed; a step of a whole layout names none.
TEST_F(DropTest, AnUndoStepNamesTheEntryItMoved) {
    using KeyMove = EditorModel::KeyMove;
    // Each case's last undo step should name the app b it moved. A whole-layout replacement names
    // no entry.
    struct Case {
        const char* what;
        std::function<void()> act;
        std::optional<LayoutEntry> subject;
    };
    const LayoutEntry b1(b::app("com.b"));
    const Case cases[] = {
        {"a key move", [&] { editor().keyboardMove(EntryLocation::page(0, 1), KeyMove::nextSlot, undo()); }, b1},
        {"a tile drop",
         [&] {
             editor().beginDrag(EntryLocation::page(0, 1));
             editor().handleTileDrop(EntryLocation::page(0, 3), 0.9, undo());
         },
         b1},
        {"a merge", [&] { editor().makeFolderWithNext(EntryLocation::page(0, 1), undo()); }, b1},
        {"a move into a folder",
         [&] { editor().moveIntoFolder(EntryLocation::page(0, 1), EntryLocation::page(0, 4), undo()); }, b1},
        {"a whole layout", [&] { editor().edit(undo(), replacingWith(deviceLayout())); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        editor().edit(nullptr, replacingWith(dropLayout()));
        c.act();
        // index() points past the last executed command, so index() - 1 is the step just made; the
        // assertion guarantees it is not negative.
        ASSERT_GT(undo()->index(), 0);
        EXPECT_EQ(EditorModel::subjectOf(undo()->command(undo()->index() - 1)), c.subject);
    }
    // A null command has no subject.
    EXPECT_EQ(EditorModel::subjectOf(nullptr), std::nullopt);
}

}  // namespace
}  // namespace quorvane::testing

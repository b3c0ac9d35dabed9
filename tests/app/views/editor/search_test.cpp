#include "view_test_support.h"

#include "app/views/editor/search_views.h"
#include "app/views/ui/spoken_text.h"
#include "editor_test_access.h"

#include "app/views/ui/box_layout.h"

#include <QAccessible>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QToolButton>
#include <QtTest/QTest>

#include <algorithm>
#include <string>
#include <vector>

using namespace quorvane;
using namespace quorvane::testing;
using namespace tessellon::build;
using tessellon::EntryLocation;

namespace {

class SearchTest : public ViewTest {
protected:
    void SetUp() override { start(); }

    // n apps named "Match 1" … "Match n" on page 1, plus a folder on page 2.
    void matches(int n) {
        std::vector<tessellon::LayoutEntry> entries;
        for (int i = 1; i <= n; ++i) entries.push_back(an("com.m" + std::to_string(i), "Match " + std::to_string(i)));
        setLayout(
            layout(dock{}, pages(std::vector<std::vector<tessellon::LayoutEntry>>{
                               entries, {folder("Games", {{an("com.g1", "Chess"), an("com.g2", "Checkers")}})}})));
    }
};

}  // namespace

TEST_F(SearchTest, DropDownShowsTwelveRowsAndCountsTheRest) {
    struct Case {
        int hits;
        std::size_t rows;
        QString note;
    } cases[] = {{12, 12, ""},
                 {13, 12, QStringLiteral("1 more\u2026 keep typing to narrow")},
                 {40, 12, QStringLiteral("28 more\u2026 keep typing to narrow")}};
    for (const auto& c : cases) {
        matches(c.hits);
        SearchResultsOverlay overlay(&editor());
        editor().searchFor("match");
        ASSERT_EQ(editor().search().result().hitCount, std::size_t(c.hits));
        // Only the rows' hits are built.
        EXPECT_EQ(editor().search().result().hits.size(), c.rows);
        EXPECT_EQ(overlay.rows().size(), c.rows) << c.hits;
        EXPECT_EQ(overlay.noteText(), c.note) << c.hits;
        editor().searchFor("");
    }
    SearchResultsOverlay overlay(&editor());
    editor().searchFor("zzz");
    EXPECT_TRUE(overlay.rows().empty());
    EXPECT_EQ(overlay.noteText(), "No matches");
}

// Typing on, erasing and retyping: the drop-down keeps its row widgets and always shows the
// first hits and the count a fresh search of the layout gives for the query.
TEST_F(SearchTest, RowsFollowEveryKeyAsAFreshSearchWould) {
    std::vector<tessellon::LayoutEntry> first, second;
    const char* words[] = {"Notes", "Notizen", "Nord", "Mail", "Anno", "Radio"};
    for (int i = 0; i < 30; ++i)
        first.push_back(an("com.n" + std::to_string(i), std::string(words[i % 6]) + " " + std::to_string(i)));
    for (int i = 0; i < 6; ++i)
        second.push_back(folder(words[(i + 2) % 6], {{an("com.f" + std::to_string(i), words[i % 6])}}));
    setLayout(layout(dock{an("com.dock", "Notes Dock")}, pages{first, second}));
    SearchResultsOverlay overlay(&editor());
    SearchBar bar(&editor());
    bar.show();
    bar.field()->setFocus();
    const auto shownName = [](const tessellon::App& a) { return a.displayName.value_or(a.displayIdentifier); };
    std::vector<SearchResultRow*> firstRows;
    auto check = [&](const std::string& step) {
        const std::string query = editor().search().query().toStdString();
        const auto fresh = tessellon::LayoutSearch::search(query, edited(), shownName);
        const std::size_t shown = std::min<std::size_t>(fresh.hits.size(), SearchBar::rowLimit);
        const auto rows = overlay.rows();
        ASSERT_EQ(rows.size(), shown) << step;
        for (std::size_t i = 0; i < shown; ++i) EXPECT_EQ(rows[i]->hit(), fresh.hits[i]) << step << " row " << i;
        EXPECT_EQ(editor().search().result().highlightedLocations, fresh.highlightedLocations) << step;
        EXPECT_EQ(editor().search().result().highlightedPages, fresh.highlightedPages) << step;
        const QString note = fresh.hits.empty()          ? QStringLiteral("No matches")
                             : fresh.hits.size() > shown ? QString::number(fresh.hits.size() - shown) +
                                                               QStringLiteral(" more\u2026 keep typing to narrow")
                                                         : QString();
        EXPECT_EQ(overlay.noteText(), note) << step;
        // As tall as a drop-down made afresh for the query, note and all.
        const SearchResultsOverlay made(&editor());
        EXPECT_EQ(overlay.size(), made.size()) << step;
        // Rows are given new hits, not made anew.
        for (std::size_t i = 0; i < std::min(rows.size(), firstRows.size()); ++i)
            EXPECT_EQ(rows[i], firstRows[i]) << step << " row " << i;
        if (rows.size() > firstRows.size()) firstRows = rows;
    };
    for (const char* key : {"n", "o", "t", "e", "s", " ", "9"}) {
        QTest::keyClicks(bar.field(), key);
        check(std::string("typed ") + key);
    }
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(bar.field(), Qt::Key_Backspace);
        check("erased to " + editor().search().query().toStdString());
    }
    QTest::keyClicks(bar.field(), "ord");
    check("typed ord");
    QTest::keyClicks(bar.field(), "x");
    check("typed x");
    QTest::keyClick(bar.field(), Qt::Key_Backspace);
    check("erased x");
}

TEST_F(SearchTest, RowDetailsNameTheirPlace) {
    setLayout(layout(dock{an("com.dock", "Chess Clock")},
                     pages{{folder("Chess Club", {{an("com.other", "Other")}})},
                           {folder("Games", {{an("com.g1", "Chess"), an("com.g2", "Chess Pro")}})}}));
    SearchResultsOverlay overlay(&editor());
    editor().searchFor("chess");
    QStringList details;
    for (auto* row : overlay.rows()) details << QString::fromStdString(row->hit().name()) + " | " + row->detail();
    EXPECT_TRUE(details.contains(QStringLiteral("Chess Clock | dock"))) << details.join("\n").toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("Chess Club | page 1 \u00B7 folder")))
        << details.join("\n").toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("Games | page 2 \u00B7 folder, 2 matching apps")));
    EXPECT_TRUE(details.contains(QStringLiteral("Chess | page 2 \u00B7 folder Games")));
    editor().searchFor("chess pro");
    details.clear();
    for (auto* row : overlay.rows()) details << QString::fromStdString(row->hit().name()) + " | " + row->detail();
    EXPECT_TRUE(details.contains(QStringLiteral("Games | page 2 \u00B7 folder, 1 matching app")));
    // Read out, the place is in words.
    for (auto* row : overlay.rows())
        if (row->hit().name() == "Games") {
            EXPECT_EQ(QAccessible::queryAccessibleInterface(row)->text(QAccessible::Description),
                      "page 2, folder, 1 matching app");
        }
    editor().searchFor("page 2");
    ASSERT_FALSE(overlay.rows().empty());
    EXPECT_EQ(overlay.rows()[0]->detail(), "page 2");
    // A page's place is the page itself: read once, by its name.
    QAccessibleInterface* page = QAccessible::queryAccessibleInterface(overlay.rows()[0]);
    EXPECT_EQ(page->text(QAccessible::Name), "Page 2");
    EXPECT_EQ(page->text(QAccessible::Description), "");
    // The folder an app is in is heard by its name as drawn: its markup and brackets are the name's.
    setLayout(layout(dock{}, pages{{folder("<b>Tools</b> (old)", {{an("com.t1", "Chess Timer")}})}}));
    editor().searchFor("chess timer");
    const auto rows = overlay.rows();
    const auto timer =
        std::find_if(rows.begin(), rows.end(), [](auto* row) { return row->hit().name() == "Chess Timer"; });
    ASSERT_NE(timer, rows.end());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(*timer)->text(QAccessible::Description).toStdString(),
              "page 1, folder <b>Tools</b> (old)");
}

TEST_F(SearchTest, ArrowKeysWrapWithinTheShownRowsAndReturnActivates) {
    matches(20);
    SearchBar bar(&editor());
    bar.show();
    bar.field()->setFocus();
    QTest::keyClicks(bar.field(), "match");
    EXPECT_EQ(editor().search().query(), "match");
    EXPECT_EQ(editor().search().selectedHitIndex(), 0);
    QTest::keyClick(bar.field(), Qt::Key_Up);
    EXPECT_EQ(editor().search().selectedHitIndex(), 11);
    QTest::keyClick(bar.field(), Qt::Key_Down);
    EXPECT_EQ(editor().search().selectedHitIndex(), 0);
    QTest::keyClick(bar.field(), Qt::Key_Down);
    const auto hit = editor().search().result().hits[1];
    QTest::keyClick(bar.field(), Qt::Key_Return);
    EXPECT_EQ(editor().search().focusedLocation(), hit.location());
    EXPECT_TRUE(editor().search().query().isEmpty());
    EXPECT_TRUE(bar.field()->text().isEmpty());
}

TEST_F(SearchTest, ArrowsAreConsumedEvenWithoutHits) {
    matches(1);
    SearchBar bar(&editor());
    bar.show();
    bar.field()->setFocus();
    QTest::keyClicks(bar.field(), "nothing here");
    bar.field()->setCursorPosition(3);
    QTest::keyClick(bar.field(), Qt::Key_Up);
    QTest::keyClick(bar.field(), Qt::Key_Down);
    EXPECT_EQ(editor().search().selectedHitIndex(), 0);
    // The field never saw the keys (the cursor would have moved to an end).
    EXPECT_EQ(bar.field()->cursorPosition(), 3);
}

TEST_F(SearchTest, EscapeWithAnEmptyQueryDismissesAndDropsFocus) {
    matches(3);
    SearchBar bar(&editor());
    bar.show();
    bar.activateWindow();
    bar.field()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar.field()->hasFocus(); }, 2000));
    EditorTestAccess::search(editor()).setFocusedLocation(EntryLocation::page(0, 0));
    QTest::keyClick(bar.field(), Qt::Key_Escape);
    EXPECT_TRUE(editor().search().dropdownDismissed());
    EXPECT_FALSE(editor().search().focusedLocation().has_value());
    EXPECT_FALSE(bar.field()->hasFocus());
    // A focus request brings it back.
    editor().focusSearch();
    EXPECT_TRUE(bar.field()->hasFocus());
}

TEST_F(SearchTest, ClearButtonShowsForAnyTextAndKeepsFocus) {
    matches(3);
    SearchBar bar(&editor());
    bar.show();
    EXPECT_TRUE(bar.clearButton()->isHidden());
    editor().searchFor("   ");
    EXPECT_FALSE(bar.clearButton()->isHidden());
    EXPECT_FALSE(editor().search().dropdownVisible());
    EXPECT_EQ(plainTip(bar.clearButton()), "Clear search");
    bar.clearButton()->click();
    EXPECT_TRUE(editor().search().query().isEmpty());
    EXPECT_TRUE(editor().search().dropdownDismissed());
    EXPECT_EQ(plainTip(&bar), "Find an app, folder or page (Ctrl+F). Matches highlight in place; Return jumps there");
    EXPECT_EQ(bar.field()->placeholderText(), "Find app, folder or page");
}

TEST_F(SearchTest, HoverSelectsARowAndClickActivatesIt) {
    matches(6);
    SearchResultsOverlay overlay(&editor());
    overlay.show();
    editor().searchFor("match");
    auto rows = overlay.rows();
    ASSERT_EQ(rows.size(), 6u);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(rows[4], &enter);
    EXPECT_EQ(editor().search().selectedHitIndex(), 4);
    EXPECT_TRUE(rows[4]->selected());
    const auto target = rows[4]->hit().location();
    QTest::mouseClick(rows[4], Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(editor().search().focusedLocation(), target);
    EXPECT_TRUE(editor().search().query().isEmpty());
}

TEST_F(SearchTest, TheFieldRefusesATileDraggedOntoItAndTakesOtherText) {
    matches(3);
    auto grid = showGrid();
    SearchBar bar(&editor());
    bar.show();
    QLineEdit* field = bar.field();
    const QPoint at = field->rect().center();
    auto offer = [&](QMimeData* mime) {
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &enter);
        const bool entered = enter.isAccepted();
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &drop);
        return entered;
    };
    std::unique_ptr<QMimeData> tile(grid->tiles().front()->dragData());
    EXPECT_TRUE(tile->text().startsWith("quorvane-entry:"));
    EXPECT_FALSE(offer(tile.get()));
    EXPECT_EQ(field->text(), QString());
    EXPECT_TRUE(editor().search().query().isEmpty());
    // Text from elsewhere is still dropped in.
    QMimeData words;
    words.setText("Match");
    EXPECT_TRUE(offer(&words));
    EXPECT_EQ(field->text(), "Match");
}

namespace {

// Paints a pattern that shows through wherever the drop-down is not opaque, and counts its
// paint events.
class Beneath : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter p(this);
        for (int y = 0; y < height(); y += 8)
            for (int x = 0; x < width(); x += 8) p.fillRect(x, y, 8, 8, (x + y) % 16 ? Qt::darkCyan : Qt::yellow);
    }
};

// A drop-down shown in a parent over a patterned widget, faded in and settled.
struct SettledDropDown {
    explicit SettledDropDown(EditorModel& editor) {
        parent.resize(500, 700);
        beneath = new Beneath(&parent);
        beneath->setGeometry(parent.rect());
        overlay = new SearchResultsOverlay(&editor, &parent);
        overlay->hide();
        overlay->move(80, 30);
        parent.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
    void show() {
        overlay->setShown(true);
        EXPECT_TRUE(QTest::qWaitFor([&] { return overlay->settled(); }, 5000));
        QCoreApplication::processEvents();
    }
    QWidget parent;
    Beneath* beneath;
    SearchResultsOverlay* overlay;
};

}  // namespace

// Settled, the drop-down draws no effect: it and the sibling beneath it must give the picture the
// fading effect gives at full opacity, edge, shadow and rows alike, at every size.
TEST_F(SearchTest, TheSettledDropDownLooksAsTheFadingEffectDrewIt) {
    matches(40);
    SettledDropDown shown(editor());
    for (const char* query : {"match", "match 1", "match 12", "nothing"}) {
        SCOPED_TRACE(query);
        editor().searchFor(query);
        shown.show();
        EXPECT_EQ(shown.overlay->fade(), 1.0);
        const QImage settled = shown.parent.grab().toImage();
        // Fading out starts from full opacity, drawn by the effect again.
        shown.overlay->setShown(false);
        ASSERT_FALSE(shown.overlay->settled());
        EXPECT_EQ(shown.overlay->fade(), 1.0);
        const QImage faded = shown.parent.grab().toImage();
        EXPECT_EQ(settled, faded);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown.overlay->isHidden(); }, 5000));
    }
}

// What lies beneath the settled drop-down's inside is not painted for it; the edge and the
// shadow still show what is beneath, and take the pointer as before.
TEST_F(SearchTest, TheSettledDropDownCoversWhatLiesBeneathItsInside) {
    matches(40);
    SettledDropDown shown(editor());
    // "m" is in every identifier and "Games", "ma" only in the names and "Games": the same
    // first rows, another count.
    editor().searchFor("m");
    shown.show();
    const auto rows = shown.overlay->rows();
    ASSERT_EQ(rows.size(), 12u);
    const QString note = shown.overlay->noteText();
    const auto hit = rows[11]->hit();
    const int before = shown.beneath->paints;
    editor().searchFor("ma");
    ASSERT_NE(shown.overlay->noteText(), note);
    ASSERT_EQ(rows[11]->hit(), hit);
    editor().moveSearchSelection(1, SearchBar::rowLimit);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.beneath->paints, before);
    // Rows given other hits (13 of them, so the same size) repaint inside the edge too.
    editor().searchFor("3");
    ASSERT_EQ(editor().search().result().hitCount, 13u);
    ASSERT_NE(rows[11]->hit(), hit);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.beneath->paints, before);
    shown.beneath->update(QRect(shown.overlay->geometry().center(), QSize(20, 20)));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.beneath->paints, before);
    // The edge and the shadow still show what is beneath, and let the pointer through to it.
    shown.beneath->update();
    QCoreApplication::processEvents();
    EXPECT_GT(shown.beneath->paints, before);
    const QPoint origin = shown.overlay->pos();
    EXPECT_EQ(shown.parent.childAt(origin + QPoint(0, 30)), rows[0]);
    EXPECT_EQ(shown.parent.childAt(origin + QPoint(1, 1)), shown.overlay);
    EXPECT_EQ(shown.parent.childAt(origin + QPoint(-5, 30)), shown.beneath);
    EXPECT_EQ(shown.parent.childAt(origin + QPoint(100, shown.overlay->height() + 4)), shown.beneath);
}

// Hidden or shown by its parent rather than faded, the settled drop-down takes its shadow along.
TEST_F(SearchTest, TheSettledDropDownsShadowGoesWithIt) {
    matches(40);
    SettledDropDown shown(editor());
    shown.overlay->hide();
    const QImage bare = shown.parent.grab().toImage();
    shown.overlay->show();
    editor().searchFor("match");
    shown.show();
    const QImage with = shown.parent.grab().toImage();
    ASSERT_NE(with, bare);
    shown.overlay->hide();
    EXPECT_EQ(shown.parent.grab().toImage(), bare);
    shown.overlay->show();
    EXPECT_TRUE(shown.overlay->settled());
    EXPECT_EQ(shown.parent.grab().toImage(), with);
}

// What a screen reader finds: the shown hits as a list of named items in their places, and
// the row reached by Up and Down selected and focused while the field keeps the keys. (What
// is said, the count and the row reached, is heard over the accessibility bus, in the whole
// job's test.)
TEST_F(SearchTest, TheHitsAreAListOfNamedItemsAndTheSelectionIsTheirs) {
    matches(14);
    QWidget window;
    auto* bar = new SearchBar(&editor(), &window);
    auto* overlay = new SearchResultsOverlay(&editor(), &window);
    ui::column(&window, {bar, overlay});
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    bar->field()->setFocus();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(bar->clearButton())->text(QAccessible::Name), "Clear search");

    bar->field()->setText("match");
    overlay->setShown(true);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(overlay);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), "Search results");
    const auto rows = overlay->rows();
    ASSERT_EQ(rows.size(), std::size_t(SearchBar::rowLimit));
    // The rows first, in order, then the note; rows kept hidden for a longer list are not in it.
    ASSERT_EQ(list->childCount(), int(rows.size()) + 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QAccessibleInterface* item = list->child(int(i));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->object(), rows[i]);
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        EXPECT_EQ(item->text(QAccessible::Name), "Match " + QString::number(i + 1));
        EXPECT_EQ(item->text(QAccessible::Description), ui::spokenWords(rows[i]->detail()));
        EXPECT_EQ(list->indexOfChild(item), int(i));
        EXPECT_EQ(item->state().selected, i == 0);
    }
    EXPECT_EQ(list->child(int(rows.size()))->text(QAccessible::Name), overlay->noteText());

    QTest::keyClick(bar->field(), Qt::Key_Down);
    QAccessibleInterface* second = QAccessible::queryAccessibleInterface(rows[1]);
    EXPECT_TRUE(second->state().selected && second->state().focused);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(rows[0])->state().selected);
    EXPECT_TRUE(bar->field()->hasFocus());

    bar->field()->setText("zzz");
    ASSERT_EQ(list->childCount(), 1);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), "No matches");
}

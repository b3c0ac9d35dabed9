/*
 * Checks the plain-English sentences given for a home-screen layout change. The sentences helper
 * summarizes the change between two layouts with the library and turns each change into a
 * sentence. It can pass ChangePlaces, computed on a four-by-six phone grid, and it strips the
 * isolation marks so the expected strings stay readable. The tests cover rows and columns around a
 * widget, counted positions when no grid is given, rewording of sentences the library recorded,
 * right-to-left names kept in place, device names made inert, and capitalisation of a subject that
 * starts a sentence.
 */
#include "app/review/change_sentences.h"

#include "app/core/bidi.h"
#include "support/layout_builder.h"
#include "tessellon/operations/change_summary.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <utility>

namespace quorvane {
namespace {

using namespace tessellon::build;
using tessellon::ChangeSubject;
using tessellon::HomeScreenLayout;

// The grid that places are counted on: four columns by six rows per page, so row 1 of a page holds
// its first four cells. With folderColumns 3 a folder row holds three entries, which puts News,
// the fourth entry of Work, at row 2, column 1.
const tessellon::DeviceMetrics phone{.columns = 4, .rows = 6, .dockCapacity = 4, .maxPages = 15, .folderColumns = 3};

// Every sentence of the change from `before` to `after`, names as the layout holds them.
QStringList sentences(const HomeScreenLayout& before, const HomeScreenLayout& after, bool withPlaces = true) {
    // Places are built from both layouts together, so one sentence can name where an entry was in
    // before and where it is in after.
    const ChangePlaces places(before, after, phone);
    // Each subject is named by its own label, so the expected sentences use the names the layout
    // builder gave.
    const auto naming = [](const ChangeSubject& subject) { return subject.label(); };
    QStringList out;
    // One sentence per summarized change, in the summary's order; with withPlaces false a null
    // places pointer is passed, and the sentence counts positions instead of naming rows and
    // columns.
    for (const auto& change : tessellon::LayoutChangeSummary::summarize(before, after))
        out << withoutIsolation(changeSentence(change, naming, withPlaces ? &places : nullptr));
    return out;
}

// A small widget takes two rows and two columns: the apps after it stand beside and below it.
HomeScreenLayout withWidget() {
    // The small widget covers columns 1–2 of rows 1–2, so Notes and Maps fill row 1, columns 3–4,
    // Files is at row 2, column 3 and Weather at row 2, column 4. On page 2, TV and Work take
    // columns 1–2, so the next free cell is row 1, column 3.
    return layout(dock{app("com.phone", "Phone"), app("com.mail", "Mail")},
                  pages{{widget("small", "com.clock.w"), app("com.a", "Notes"), app("com.b", "Maps"),
                         app("com.c", "Files"), app("com.weather", "Weather")},
                        {app("com.tv", "TV"), folder("Work", {{app("com.d", "Books"), app("com.e", "Stocks"),
                                                               app("com.f", "Podcasts"), app("com.g", "News")}})}});
}

TEST(ChangeSentences, PlacesAreTheEditorsRowsAndColumns) {
    struct Case {
        const char* name;
        std::function<void(HomeScreenLayout&)> change;
        QStringList said;
    };
    // Each case changes a fresh copy of withWidget and lists the exact sentences expected for that
    // change, in order.
    const Case cases[] = {
        {"along a page with a widget",
         [](HomeScreenLayout& l) {
             // Weather is copied out first, because the erase below destroys the entry at index 4;
             // inserting the copy at index 1 puts it in the first cell beside the widget.
             auto weather = l.pages[0].entries[4];
             l.pages[0].entries.erase(l.pages[0].entries.begin() + 4);
             l.pages[0].entries.insert(l.pages[0].entries.begin() + 1, weather);
         },
         {"Weather moves from row 2, column 4 to row 1, column 3 on page 1."}},
        {"to another page",
         [](HomeScreenLayout& l) {
             // Weather, the last entry of page 1, is appended to page 2 after TV and Work before
             // pop_back removes it from page 1.
             l.pages[1].entries.push_back(l.pages[0].entries[4]);
             l.pages[0].entries.pop_back();
         },
         {"Weather moves from page 1, row 2, column 4 to page 2, row 1, column 3."}},
        {"along the dock",
         [](HomeScreenLayout& l) { std::swap(l.dock.entries[0], l.dock.entries[1]); },
         {"Phone moves from position 1 to position 2 in the dock."}},
        {"out of a folder's grid",
         [](HomeScreenLayout& l) {
             // A reference into the folder's first page, so the pop_back below changes the folder
             // inside the layout after rather than a copy.
             auto& work = l.pages[1].entries[1].folder()->pages[0];
             // News is copied onto page 2 before pop_back removes it; in the other order the entry
             // would already be gone.
             l.pages[1].entries.push_back(work[3]);
             work.pop_back();
         },
         {"News moves from folder \u201CWork\u201D, row 2, column 1 to page 2, row 1, column 3."}},
        {"added and removed",
         [](HomeScreenLayout& l) {
             // Notes is erased and the rest of page 1 closes up, while Clock is inserted first on
             // page 2 and pushes TV and Work along. Only the removal and the addition are
             // expected, each at its own place.
             l.pages[0].entries.erase(l.pages[0].entries.begin() + 1);
             l.pages[1].entries.insert(l.pages[1].entries.begin(), app("com.new", "Clock"));
         },
         {"Notes is removed from page 1, row 1, column 3.", "Clock is added at page 2, row 1, column 1."}},
        {"an empty folder made",
         [](HomeScreenLayout& l) { l.pages[1].entries.push_back(folder("Box")); },
         {"Folder \u201CBox\u201D is created at page 2, row 1, column 3, empty."}},
    };
    // SCOPED_TRACE tags any failure with the case name, and both layouts are rebuilt for each case
    // so no change carries over into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HomeScreenLayout after = withWidget();
        c.change(after);
        const QStringList said = sentences(withWidget(), after);
        // On a mismatch the actual sentences are printed, joined by bars.
        EXPECT_EQ(said, c.said) << said.join(" | ").toStdString();
    }
}

// Without the grid, a place is its position, counted as the dock's is: the words the places
// have where the grid is known, never the library's slots.
TEST(ChangeSentences, WithoutPlacesThePositionsAreCounted) {
    // The same move as the first case, Weather from index 4 to index 1. Counting from 1 along the
    // page, with the widget as position 1, that reads as position 5 to position 2.
    HomeScreenLayout after = withWidget();
    auto weather = after.pages[0].entries[4];
    after.pages[0].entries.erase(after.pages[0].entries.begin() + 4);
    after.pages[0].entries.insert(after.pages[0].entries.begin() + 1, weather);
    EXPECT_EQ(sentences(withWidget(), after, false),
              QStringList{"Weather moves from position 5 to position 2 on page 1."});
}

// A sentence the library recorded says its places in the same words.
TEST(ChangeSentences, ARecordedSentenceSaysItsPlacesAsPositions) {
    struct Case {
        const char* recorded;
        const char* said;
    };
    // Each case pairs a recorded sentence with slots against the words shown. A slot becomes ",
    // position", a dock slot reads "the dock, position". Page 1 of a folder is dropped, while a
    // later folder page is named before its folder. A sentence without places passes through
    // unchanged.
    for (const Case& c : {
             Case{"Mail moves from page 1 slot 3 to page 2 slot 14.",
                  "Mail moves from page 1, position 3 to page 2, position 14."},
             Case{"Mail is added at dock slot 4.", "Mail is added at the dock, position 4."},
             Case{"Mail moves from page 1 slot 3 to folder \u201CWork\u201D page 1 slot 2.",
                  "Mail moves from page 1, position 3 to folder \u201CWork\u201D, position 2."},
             Case{"Folder \u201CGames\u201D is created at page 2 slot 5 with 2 apps: Chess, Go.",
                  "Folder \u201CGames\u201D is created at page 2, position 5 with 2 apps: Chess, Go."},
             Case{"Go is removed from folder \u201CGames\u201D page 2 slot 1.",
                  "Go is removed from page 2 of folder \u201CGames\u201D, position 1."},
             Case{"Games is renamed to Play", "Games is renamed to Play"},
         }) {
        EXPECT_EQ(recordedChangeSentence(QString::fromUtf8(c.recorded)).toStdString(), std::string(c.said));
    }
}

TEST(ChangeSentences, ARightToLeftNameStaysInItsPlace) {
    // Page 1 is empty and page 2 holds two apps with right-to-left names, so swapping them gives a
    // sentence about page 2.
    const HomeScreenLayout before = layout(
        dock{},
        pages{{}, {app("com.maps", "\u05DE\u05E4\u05D5\u05EA"), app("com.camera", "\u05DE\u05E6\u05DC\u05DE\u05D4")}});
    HomeScreenLayout after = before;
    std::swap(after.pages[1].entries[0], after.pages[1].entries[1]);
    const ChangePlaces places(before, after, phone);
    const auto naming = [](const ChangeSubject& subject) { return subject.label(); };
    const auto changes = tessellon::LayoutChangeSummary::summarize(before, after);
    // ASSERT ends the test here on an empty summary, before front() is read.
    ASSERT_FALSE(changes.empty());
    const QString said = changeSentence(changes.front(), naming, &places);
    // The name is set off, so the sentence reads left to right with its full stop at the end.
    EXPECT_TRUE(said.startsWith(isolated(QString::fromStdString(changes.front().subject().label()))))
        << said.toStdString();
    // The sentence as a whole must not read right to left, even though its first words are a
    // right-to-left name.
    EXPECT_FALSE(said.isRightToLeft()) << said.toStdString();
    EXPECT_TRUE(said.endsWith(QStringLiteral("on page 2."))) << said.toStdString();
}

// A name that would close the sentence's isolation early, reorder it or break its line shows
// inert, and the sentence keeps its own isolation around it.
TEST(ChangeSentences, NamesFromTheDeviceAreShownInert) {
    const auto naming = [](const ChangeSubject& subject) { return subject.label(); };
    // Each control character in a label that could reorder the text or break the line becomes
    // U+FFFD, and the cleaned name is then isolated.
    EXPECT_EQ(namedSubject(ChangeSubject::app("com.x", "Evil\u202Egnp.exe\nSecond"), naming, false),
              isolated(QString::fromUtf8("Evil\uFFFDgnp.exe\uFFFDSecond")));
    // A pop-directional-isolate inside a name is replaced as well, so it cannot close the isolate
    // that wraps the name.
    EXPECT_EQ(namedSubject(ChangeSubject::app("com.x", "a\u2069b"), naming, false),
              isolated(QString::fromUtf8("a\uFFFDb")));
    // A folder renamed from one unsafe name to another gives a single sentence. Both names appear
    // quoted, with their controls replaced, and a line separator is treated as a break.
    HomeScreenLayout before = layout(dock{}, pages{{folder("Wo\u202Erk", {{app("com.d", "Books")}})}});
    HomeScreenLayout after = layout(dock{}, pages{{folder("Pl\u2028ay", {{app("com.d", "Books")}})}});
    const QStringList said = sentences(before, after);
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains(QString::fromUtf8("\u201CWo\uFFFDrk\u201D"))) << said[0].toStdString();
    EXPECT_TRUE(said[0].contains(QString::fromUtf8("\u201CPl\uFFFDay\u201D"))) << said[0].toStdString();
}

TEST(ChangeSentences, ANameIsCapitalisedAtTheStartUnlessItIsAnIdentifier) {
    const auto naming = [](const ChangeSubject& subject) { return subject.label(); };
    // With true the subject starts a sentence: the word Folder is capitalised, while the quoted
    // name keeps its lowercase.
    EXPECT_EQ(namedSubject(ChangeSubject::folder("work"), naming, true),
              isolated(QStringLiteral("Folder \u201Cwork\u201D")));
    // An app with no display name is named by its identifier, which stays lowercase even at the
    // start of a sentence.
    EXPECT_EQ(namedSubject(ChangeSubject::app("com.x", std::nullopt), naming, true), isolated(QStringLiteral("com.x")));
    // With false a lowercase name is left as it is.
    EXPECT_EQ(namedSubject(ChangeSubject::app("com.x", "maps"), naming, false), isolated(QStringLiteral("maps")));
}

}  // namespace
}  // namespace quorvane

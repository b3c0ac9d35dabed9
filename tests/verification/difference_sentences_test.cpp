// The words for how a device differs from what was expected, with the names kept apart.
#include "tessellon/verification/difference_sentences.h"

#include "support/layout_builder.h"
#include "tessellon/verification/write_plan.h"

#include <gtest/gtest.h>

using namespace tessellon;
using namespace tessellon::build;

namespace {

using Piece = Sentence::Piece;

Piece words(std::string text) { return {std::move(text), false}; }
Piece name(std::string text) { return {std::move(text), true}; }

std::string label(const ChangeSubject& subject) { return subject.label(); }

} // namespace

// Each name, a folder's included, is a piece of its own that a program can isolate; the words
// around it are the same for every front end.
TEST(DifferenceSentences, NamesArePiecesOfTheirOwn) {
    const HomeScreenLayout expected = layout({}, {{app("com.cal", "Calendar"), app("com.he", "\u05DC\u05D5\u05D7"),
                                                   folder("Work", {{app("com.f", "Files")}})}});
    struct Case {
        const char* name;
        HomeScreenLayout readBack;
        std::vector<std::vector<Piece>> sentences;
    };
    const Case cases[] = {
        {"a swap",
         layout({}, {{app("com.he", "\u05DC\u05D5\u05D7"), app("com.cal", "Calendar"),
                      folder("Work", {{app("com.f", "Files")}})}}),
         {{name("Calendar"), words(" and "), name("\u05DC\u05D5\u05D7"), words(" are swapped on page 1.")}}},
        {"missing from a folder",
         layout({}, {{app("com.cal", "Calendar"), app("com.he", "\u05DC\u05D5\u05D7"), folder("Work", {{}})}}),
         {{name("Files"), words(" is missing from folder \u201C"), name("Work"), words("\u201D.")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<Piece>> got;
        for (const Sentence& sentence : differencesInWords(expected, c.readBack, label))
            got.push_back(sentence.pieces());
        EXPECT_EQ(got, c.sentences);
    }
    EXPECT_EQ(differencesInWords(expected, cases[0].readBack, label).at(0).plain(),
              "Calendar and \u05DC\u05D5\u05D7 are swapped on page 1.");
}

// A clean report has nothing to say; without its read-back, an unclean one counts the places.
TEST(DifferenceSentences, AnUncleanReportWithoutItsReadBackCountsThePlaces) {
    WriteReport report;
    EXPECT_TRUE(unexpectedInWords(report, label).empty());
    report.unexpectedDifferences = {{"state[1][0].displayIdentifier", "\"a\" -> \"b\""},
                                    {"state[1][1].displayIdentifier", "\"b\" -> \"a\""}};
    const auto sentences = unexpectedInWords(report, label);
    ASSERT_EQ(sentences.size(), 1u);
    EXPECT_EQ(sentences[0].plain(),
              "The device differs from what was expected in 2 places; the exact diff lists them.");
}

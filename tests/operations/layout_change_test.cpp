/*
 * Checks the sentences that describe a single home-screen change. ChangeLocation gives the place
 * phrase, ChangeSubject gives the default label for the thing that changed, and LayoutChange joins
 * them into one sentence per kind. description can take a naming function that replaces each
 * subject's label. A sentence that opens with a name or label capitalises it, but an app's bare
 * identifier is left alone. Equality is checked for all three types, as is the subject each change
 * reports.
 */
#include "tessellon/operations/layout_change.h"

#include "support/layout_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessellon {
namespace {

using namespace build;

// Numbers are printed exactly as passed, with no offset and no digit grouping. The folder name
// sits between curly quotes even when it is empty.
TEST(ChangeLocationTest, PhrasesCountFromOneAndQuoteFolderNamesTypographically) {
    struct Case {
        ChangeLocation location;
        std::string phrase;
    };
    const std::vector<Case> cases = {
        {ChangeLocation::dock(2), "dock slot 2"},
        {ChangeLocation::page(3, 14), "page 3 slot 14"},
        {ChangeLocation::folder("Work", 1, 5), "folder \u201CWork\u201D page 1 slot 5"},
        {ChangeLocation::folder("", 2, 1), "folder \u201C\u201D page 2 slot 1"},
        {ChangeLocation::page(1234567, 1), "page 1234567 slot 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.location.description(), c.phrase);
}

// Locations of different kinds never compare equal even when their numbers match, and folder
// locations also compare the folder name.
TEST(ChangeLocationTest, EqualityComparesCaseAndEveryField) {
    EXPECT_EQ(ChangeLocation::page(1, 2), ChangeLocation::page(1, 2));
    EXPECT_NE(ChangeLocation::page(1, 2), ChangeLocation::page(2, 1));
    EXPECT_NE(ChangeLocation::dock(1), ChangeLocation::page(0, 1));
    EXPECT_NE(ChangeLocation::folder("A", 1, 1), ChangeLocation::folder("B", 1, 1));
}

// A widget label is its gridSize (only when that is a non-empty string), then "widget" and an
// identifier in parentheses. The identifier comes from widgetIdentifier, or from displayIdentifier
// when that is missing, and is empty when neither exists. A widget reads as a Smart Stack only
// when elements is a non-empty array. An app label is its display name whenever one is present,
// even an empty one, and otherwise its identifier.
TEST(ChangeSubjectTest, Labels) {
    struct Case {
        ChangeSubject subject;
        std::string label;
    };
    Widget numberSize = widget("", "com.w");
    numberSize.raw["gridSize"] = integer(2);
    Widget emptyStack = widget("small", "com.s");
    emptyStack.raw["elements"] = PlistValue::array();
    Widget notArray = widget("small", "com.s");
    notArray.raw["elements"] = str("x");
    Widget emptySize = widget("", "com.w");
    emptySize.raw["gridSize"] = str("");
    Widget onlyDisplay;
    onlyDisplay.raw["displayIdentifier"] = str("com.d");
    Widget bare;
    Widget mixedStack = stack("large", "com.stack", {"com.example.a"});
    // The junk string and the dictionary whose widgetIdentifier is an integer are both skipped, so
    // the stack label lists only com.example.a and com.example.b.
    mixedStack.raw["elements"].asArray()->push_back(str("junk"));
    mixedStack.raw["elements"].asArray()->push_back(dict({{"widgetIdentifier", integer(3)}}));
    mixedStack.raw["elements"].asArray()->push_back(stackElement("com.example.b"));
    Widget anonymousStack;
    anonymousStack.raw["elements"] = PlistValue::array({dict(), str("x")});

    const std::vector<Case> cases = {
        {ChangeSubject::app("com.example.mail", std::string("Mail")), "Mail"},
        {ChangeSubject::app("com.example.mail", std::nullopt), "com.example.mail"},
        {ChangeSubject::app("com.example.mail", std::string()), ""},
        {ChangeSubject::folder("Games"), "folder \u201CGames\u201D"},
        {ChangeSubject::unknown(), "unrecognized entry"},
        {ChangeSubject::widget(widget("medium", "com.w", "com.example.weather.current")),
         "medium widget (com.example.weather.current)"},
        {ChangeSubject::widget(mixedStack), "large Smart Stack (com.example.a, com.example.b)"},
        {ChangeSubject::widget(numberSize), "widget (com.w)"},
        {ChangeSubject::widget(emptySize), "widget (com.w)"},
        {ChangeSubject::widget(emptyStack), "small widget (com.s)"},
        {ChangeSubject::widget(notArray), "small widget (com.s)"},
        {ChangeSubject::widget(onlyDisplay), "widget (com.d)"},
        {ChangeSubject::widget(bare), "widget ()"},
        {ChangeSubject::widget(anonymousStack), "Smart Stack ()"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.subject.label(), c.label);
}

// An app's optional name takes part in equality, so an absent name differs from a name equal to
// the identifier. A folder subject never equals an app subject with the same text.
TEST(ChangeSubjectTest, EqualityOfAppsWidgetsAndFolders) {
    EXPECT_EQ(ChangeSubject::app("a", std::nullopt), ChangeSubject::app("a", std::nullopt));
    EXPECT_NE(ChangeSubject::app("a", std::nullopt), ChangeSubject::app("a", std::string("a")));
    EXPECT_NE(ChangeSubject::app("a", std::string("X")), ChangeSubject::app("a", std::string("Y")));
    EXPECT_EQ(ChangeSubject::unknown(), ChangeSubject::unknown());
    EXPECT_EQ(ChangeSubject::folder("F"), ChangeSubject::folder("F"));
    EXPECT_NE(ChangeSubject::folder("F"), ChangeSubject::app("F", std::nullopt));

    // Widgets are equal only with equal whole dictionaries, not merely equal identifiers.
    Widget one = widget("small", "com.w");
    Widget other = one;
    other.raw["extraKey"] = integer(1);
    EXPECT_EQ(ChangeSubject::widget(one), ChangeSubject::widget(widget("small", "com.w")));
    EXPECT_NE(ChangeSubject::widget(one), ChangeSubject::widget(other));
}

// Shorthand for an app subject with an identifier and an optional display name.
ChangeSubject named(std::string id, std::optional<std::string> name) {
    return ChangeSubject::app(std::move(id), std::move(name));
}

// Each kind has its own sentence frame ending in a full stop. folderCreated counts its members as
// "app" or "apps" and lists their labels, or ends with ", empty" when there are none.
// widgetResized labels the widget by its current gridSize whatever the from and to sizes say, and
// prints an empty from size as nothing, which leaves two spaces. modified lists its details in the
// order given, not sorted.
TEST(LayoutChangeTest, SentencesWithDefaultLabels) {
    struct Case {
        LayoutChange change;
        std::string sentence;
    };
    const auto mail = named("com.example.mail", std::string("Mail"));
    // clang-format off
    const std::vector<Case> cases = {
        {LayoutChange::moved(mail, ChangeLocation::page(1, 3), ChangeLocation::folder("Work", 1, 2)),
         "Mail moves from page 1 slot 3 to folder \u201CWork\u201D page 1 slot 2."},
        {LayoutChange::added(mail, ChangeLocation::dock(4)), "Mail is added at dock slot 4."},
        {LayoutChange::removed(ChangeSubject::unknown(), ChangeLocation::page(3, 7)),
         "Unrecognized entry is removed from page 3 slot 7."},
        {LayoutChange::folderCreated("Games", ChangeLocation::page(2, 5),
                                     {named("c", std::string("Chess")), named("g", std::string("Go"))}),
         "Folder \u201CGames\u201D is created at page 2 slot 5 with 2 apps: Chess, Go."},
        {LayoutChange::folderCreated("solo", ChangeLocation::page(1, 1), {named("x", std::string("xylo"))}),
         "Folder \u201Csolo\u201D is created at page 1 slot 1 with 1 app: xylo."},
        {LayoutChange::folderCreated("Empty", ChangeLocation::dock(1), {}),
         "Folder \u201CEmpty\u201D is created at dock slot 1, empty."},
        {LayoutChange::folderRemoved("misc", ChangeLocation::page(4, 2)),
         "Folder \u201Cmisc\u201D is removed from page 4 slot 2."},
        {LayoutChange::folderRenamed("Misc", "Tools", ChangeLocation::page(1, 9)),
         "Folder \u201CMisc\u201D is renamed \u201CTools\u201D at page 1 slot 9."},
        {LayoutChange::widgetResized(widget("large", "com.example.notes"), ChangeLocation::page(2, 1), "medium", "large"),
         "Large widget (com.example.notes) at page 2 slot 1 resizes from medium to large."},
        {LayoutChange::widgetResized(widget("large", "w"), ChangeLocation::page(1, 1), "", "large"),
         "Large widget (w) at page 1 slot 1 resizes from  to large."},
        {LayoutChange::modified(ChangeSubject::folder("Work"), ChangeLocation::page(1, 2), {"a", "b"}),
         "Folder \u201CWork\u201D at page 1 slot 2 changes: a, b."},
        {LayoutChange::modified(ChangeSubject::widget(widget("", "com.w")), ChangeLocation::dock(1), {"zeta", "alpha"}),
         "Widget (com.w) at dock slot 1 changes: zeta, alpha."},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(c.change.description(), c.sentence);
}

// Only the first grapheme of a display name changes: ß becomes SS and é becomes É. An e followed
// by a combining acute keeps the accent after the capital E. Digits and emoji have no upper case
// and stay as they are. An empty name leaves the sentence starting with a space.
TEST(LayoutChangeTest, TheNameIsCapitalisedByItsFirstGraphemeOnlyAndAnIdentifierNever) {
    struct Case {
        std::optional<std::string> name;
        std::string sentence;
    };
    const std::vector<Case> cases = {
        // An identifier is case-sensitive and never changed.
        {std::nullopt, "com.example.mail is added at page 1 slot 1."},
        {std::string(), " is added at page 1 slot 1."},
        {std::string("mail app"), "Mail app is added at page 1 slot 1."},
        {std::string("\u00DFpiel"), "SSpiel is added at page 1 slot 1."},
        {std::string("1Password"), "1Password is added at page 1 slot 1."},
        {std::string("\U0001F600 smile"), "\U0001F600 smile is added at page 1 slot 1."},
        {std::string("\u00E9t\u00E9"), "\u00C9t\u00E9 is added at page 1 slot 1."},
        {std::string("e\u0301clair"), "E\u0301clair is added at page 1 slot 1."},
    };
    for (const auto& c : cases) {
        const auto change = LayoutChange::added(named("com.example.mail", c.name), ChangeLocation::page(1, 1));
        EXPECT_EQ(change.description(), c.sentence);
    }
}

TEST(LayoutChangeTest, EmptyNameOnAMoveStartsWithTheBlank) {
    const auto change =
        LayoutChange::moved(named("id", std::string()), ChangeLocation::page(1, 1), ChangeLocation::page(1, 2));
    EXPECT_EQ(change.description(), " moves from page 1 slot 1 to page 1 slot 2.");
}

// Capitalisation touches only the subject that opens a sentence. Member labels inside
// folderCreated and folder names in a rename keep their case, and b, which has no name, appears as
// its identifier.
TEST(LayoutChangeTest, FolderNamesAndMemberNamesAreNotCapitalised) {
    const auto change = LayoutChange::folderCreated("games", ChangeLocation::page(1, 1),
                                                    {named("a", std::string("alpha")), named("b", std::nullopt)});
    EXPECT_EQ(change.description(), "Folder \u201Cgames\u201D is created at page 1 slot 1 with 2 apps: alpha, b.");
    EXPECT_EQ(LayoutChange::folderRenamed("\u00DFa", "\u00DFb", ChangeLocation::page(1, 1)).description(),
              "Folder \u201C\u00DFa\u201D is renamed \u201C\u00DFb\u201D at page 1 slot 1.");
}

// The naming function is asked once for the subject of a move, add, removal, modification or
// resize. It is asked once per member of a created folder, in member order, and never for a folder
// removal or rename, which print their names directly. Its "x" is capitalised at the start of a
// sentence but not inside the member list.
TEST(LayoutChangeTest, NamingFunctionIsCalledOncePerSubjectAndNeverForFolderNames) {
    std::vector<ChangeSubject> asked;
    const LayoutChange::Naming naming = [&asked](const ChangeSubject& subject) {
        asked.push_back(subject);
        return std::string("x");
    };
    const Widget resized = widget("large", "w");
    struct Case {
        LayoutChange change;
        std::vector<ChangeSubject> expected;
        std::string sentence;
    };
    const auto a = named("a", std::nullopt);
    const auto b = named("b", std::nullopt);
    // clang-format off
    const std::vector<Case> cases = {
        {LayoutChange::moved(a, ChangeLocation::dock(1), ChangeLocation::dock(2)), {a},
         "X moves from dock slot 1 to dock slot 2."},
        {LayoutChange::added(a, ChangeLocation::dock(1)), {a}, "X is added at dock slot 1."},
        {LayoutChange::removed(a, ChangeLocation::dock(1)), {a}, "X is removed from dock slot 1."},
        {LayoutChange::modified(a, ChangeLocation::dock(1), {"k"}), {a}, "X at dock slot 1 changes: k."},
        {LayoutChange::widgetResized(resized, ChangeLocation::page(1, 1), "small", "large"),
         {ChangeSubject::widget(resized)}, "X at page 1 slot 1 resizes from small to large."},
        {LayoutChange::folderCreated("F", ChangeLocation::page(1, 1), {a, b}), {a, b},
         "Folder \u201CF\u201D is created at page 1 slot 1 with 2 apps: x, x."},
        {LayoutChange::folderRemoved("F", ChangeLocation::page(1, 1)), {},
         "Folder \u201CF\u201D is removed from page 1 slot 1."},
        {LayoutChange::folderRenamed("F", "G", ChangeLocation::page(1, 1)), {},
         "Folder \u201CF\u201D is renamed \u201CG\u201D at page 1 slot 1."},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Clearing the record for each case limits the expected list to that one description call.
        asked.clear();
        EXPECT_EQ(c.change.description(naming), c.sentence);
        EXPECT_EQ(asked, c.expected) << c.sentence;
    }
}

// App changes report the app itself, folder changes report a folder subject built from the name,
// and a resize reports the widget.
TEST(LayoutChangeTest, SubjectOfEveryCase) {
    const auto a = named("a", std::string("A"));
    const Widget w = widget("small", "w");
    EXPECT_EQ(LayoutChange::moved(a, ChangeLocation::dock(1), ChangeLocation::dock(2)).subject(), a);
    EXPECT_EQ(LayoutChange::added(a, ChangeLocation::dock(1)).subject(), a);
    EXPECT_EQ(LayoutChange::removed(a, ChangeLocation::dock(1)).subject(), a);
    EXPECT_EQ(LayoutChange::modified(a, ChangeLocation::dock(1), {}).subject(), a);
    EXPECT_EQ(LayoutChange::folderCreated("F", ChangeLocation::page(1, 1), {a}).subject(), ChangeSubject::folder("F"));
    EXPECT_EQ(LayoutChange::folderRemoved("F", ChangeLocation::page(1, 1)).subject(), ChangeSubject::folder("F"));
    // A rename carries the new name, never the old one.
    EXPECT_EQ(LayoutChange::folderRenamed("Old", "New", ChangeLocation::page(1, 1)).subject(),
              ChangeSubject::folder("New"));
    EXPECT_EQ(LayoutChange::widgetResized(w, ChangeLocation::page(1, 1), "medium", "small").subject(),
              ChangeSubject::widget(w));
}

// Equality needs the same kind and equal payloads in order, so swapping the details of a
// modification makes two changes unequal.
TEST(LayoutChangeTest, EqualityComparesCaseAndPayloadInOrder) {
    const auto a = named("a", std::nullopt);
    EXPECT_EQ(LayoutChange::added(a, ChangeLocation::dock(1)), LayoutChange::added(a, ChangeLocation::dock(1)));
    EXPECT_NE(LayoutChange::added(a, ChangeLocation::dock(1)), LayoutChange::removed(a, ChangeLocation::dock(1)));
    EXPECT_NE(LayoutChange::modified(a, ChangeLocation::dock(1), {"x", "y"}),
              LayoutChange::modified(a, ChangeLocation::dock(1), {"y", "x"}));
    EXPECT_EQ(LayoutChange::added(a, ChangeLocation::dock(1)).kind(), LayoutChange::Kind::added);
}

} // namespace
} // namespace tessellon

/*
 * Tests LayoutCodec on small hand-built property lists. The builders app, folder and widget make
 * entry dictionaries that the tests combine into whole states. The tests check the error kind,
 * path and text for each structural fault, how a single entry dictionary is classified, and which
 * keys become typed fields and which stay in extra. They also check that decoding then encoding
 * returns the input, and that the copying and moving overloads give the same results.
 */
#include "tessellon/codec/layout_codec.h"

#include "model/plist_builders.h"

#include <gtest/gtest.h>

using namespace tessellon;
using namespace plist_builders;

namespace {

// The smallest app entry: a dictionary holding only a string displayIdentifier.
PlistValue app(const char* id) { return d({{"displayIdentifier", s(id)}}); }

// A folder named "Utilities" whose iconLists are the given interior pages, each an array of
// entries.
PlistValue folder(PlistArray lists) {
    return d({{"listType", s("folder")}, {"displayName", s("Utilities")}, {"iconLists", a(std::move(lists))}});
}

// A widget entry, recognised by its elementType rather than by an elements key.
PlistValue widget() { return d({{"elementType", s("widget")}, {"gridSize", s("small")}}); }

// One expected failure: the top-level state, the CodecError it must compare equal to, and the full
// what() text, for example "dock: icon list is not an array".
struct LayoutErrorCase {
    const char* name;
    PlistValue state;
    CodecError error;
    std::string text;
};

// Paths name the dock, then pages numbered from 1, because state index 0 is the dock. In
// page1Folder4NoName the folder is the fifth entry of state[1], hence "page[1][4]". Interior paths
// add ".iconLists[p][i]". The last two cases require the first fault in document order to be
// reported, and a folder's name to be checked before its lists.
TEST(LayoutCodecTest, StructuralFaultsGiveTheirErrorAndPath) {
    const PlistValue page1Folder4NoName =
        a({a(), a({app("a"), app("b"), app("c"), app("d"), d({{"listType", s("folder")}, {"iconLists", a()}})})});
    // A dictionary where the array of interior lists belongs is reported as missing iconLists.
    // Likewise a numeric displayName in a case below is reported as missing displayName, so a
    // wrong type counts the same as absence.
    const PlistValue page1Folder4DictLists =
        a({a(), a({app("a"), app("b"), app("c"), app("d"),
                   d({{"listType", s("folder")}, {"displayName", s("F")}, {"iconLists", d({})}})})});
    // clang-format off
    const std::vector<LayoutErrorCase> cases = {
        {"dictionary at the top", d({}), CodecError::malformedTopLevel("expected array, got dict"),
         "malformed top level: expected array, got dict"},
        {"integer at the top", PlistValue::integer(1), CodecError::malformedTopLevel("expected array, got int"),
         "malformed top level: expected array, got int"},
        {"real at the top", PlistValue::real(1), CodecError::malformedTopLevel("expected array, got real"),
         "malformed top level: expected array, got real"},
        {"empty top level", a(), CodecError::malformedTopLevel("empty: no dock list"),
         "malformed top level: empty: no dock list"},
        {"dock is not an array", a({d({})}), CodecError::malformedIconList("dock"), "dock: icon list is not an array"},
        {"page 2 is text", a({a(), a(), s("nope")}), CodecError::malformedIconList("page[2]"),
         "page[2]: icon list is not an array"},
        {"folder without displayName", page1Folder4NoName, CodecError::malformedFolder("page[1][4]", "missing displayName"),
         "page[1][4]: malformed folder (missing displayName)"},
        {"folder with numeric displayName",
         a({a({d({{"listType", s("folder")}, {"displayName", PlistValue::integer(3)}, {"iconLists", a()}})})}),
         CodecError::malformedFolder("dock[0]", "missing displayName"), "dock[0]: malformed folder (missing displayName)"},
        {"folder with dictionary iconLists", page1Folder4DictLists,
         CodecError::malformedFolder("page[1][4]", "missing iconLists"), "page[1][4]: malformed folder (missing iconLists)"},
        {"folder without iconLists", a({a(), a(), a(), a({d({{"listType", s("folder")}, {"displayName", s("F")}})})}),
         CodecError::malformedFolder("page[3][0]", "missing iconLists"), "page[3][0]: malformed folder (missing iconLists)"},
        {"folder interior list is not an array", a({a(), a({folder({a({app("x")}), d({})})})}),
         CodecError::malformedIconList("page[1][0].iconLists[1]"), "page[1][0].iconLists[1]: icon list is not an array"},
        {"widget inside a folder", a({a(), a({app("p"), folder({a(), a({app("x"), app("y"), widget()})})})}),
         CodecError::folderContainsNonApp("page[1][1].iconLists[1][2]"),
         "page[1][1].iconLists[1][2]: folder contains a non-app entry"},
        {"unknown shape inside a folder", a({a({folder({a({PlistValue::integer(5)})})})}),
         CodecError::folderContainsNonApp("dock[0].iconLists[0][0]"), "dock[0].iconLists[0][0]: folder contains a non-app entry"},
        {"folder inside a folder", a({a(), a(), a(), a({folder({a({app("a")}), a({app("b"), app("c"), app("d"), app("e"), folder({})})})})}),
         CodecError::folderContainsNonApp("page[3][0].iconLists[1][4]"),
         "page[3][0].iconLists[1][4]: folder contains a non-app entry"},
        {"first fault in document order wins", a({a({folder({a({widget()})})}), s("bad page")}),
         CodecError::folderContainsNonApp("dock[0].iconLists[0][0]"), "dock[0].iconLists[0][0]: folder contains a non-app entry"},
        {"name checked before lists", a({a({d({{"listType", s("folder")}})})}),
         CodecError::malformedFolder("dock[0]", "missing displayName"), "dock[0]: malformed folder (missing displayName)"},
    };
    // clang-format on
    for (const LayoutErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A decode that returns normally records a failure without aborting, so the remaining
        // cases still run. Any exception other than CodecError escapes and fails the test.
        try {
            LayoutCodec::decode(c.state);
            ADD_FAILURE() << "expected CodecError";
        } catch (const CodecError& error) {
            // Both the error value and its text are compared, so a change to the kind, the path or
            // the message wording each fails a case.
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(std::string(error.what()), c.text);
        }
    }
}

// The top level must hold at least the dock list. With exactly one list, the layout has no pages
// and encodes back to the same single empty array.
TEST(LayoutCodecTest, SingleEmptyListIsAnEmptyDockAndNoPages) {
    const HomeScreenLayout layout = LayoutCodec::decode(a({a()}));
    EXPECT_TRUE(layout.dock.entries.empty());
    EXPECT_TRUE(layout.pages.empty());
    EXPECT_EQ(LayoutCodec::encode(layout), a({a()}));
}

// One raw entry and the kind decodeEntry must give it.
struct ClassifyCase {
    const char* name;
    PlistValue entry;
    LayoutEntry::Kind kind;
};

// Per these cases, an app needs a string displayIdentifier; an exact, case-sensitive listType
// "folder" makes a folder even beside an elements key; and elementType "widget", or an elements
// key with a displayIdentifier, makes a widget. Any other elementType or listType with an
// identifier stays an app. Every case, whatever its kind, must encode back to its input.
TEST(LayoutCodecTest, EntryClassification) {
    const std::vector<ClassifyCase> cases = {
        {"bare integer", PlistValue::integer(7), LayoutEntry::Kind::unknown},
        {"bare text", s("com.example"), LayoutEntry::Kind::unknown},
        {"array", a({app("x")}), LayoutEntry::Kind::unknown},
        {"empty dict", d({}), LayoutEntry::Kind::unknown},
        {"numeric displayIdentifier", d({{"displayIdentifier", PlistValue::integer(1)}}), LayoutEntry::Kind::unknown},
        {"app", app("com.apple.mobilemail"), LayoutEntry::Kind::app},
        {"folder with elements key is a folder",
         d({{"listType", s("folder")}, {"displayName", s("F")}, {"iconLists", a()}, {"elements", a()}}),
         LayoutEntry::Kind::folder},
        {"elements with displayIdentifier is a widget", d({{"elements", s("x")}, {"displayIdentifier", s("w")}}),
         LayoutEntry::Kind::widget},
        {"elementType widget", d({{"elementType", s("widget")}, {"displayIdentifier", s("w")}}),
         LayoutEntry::Kind::widget},
        {"elementType other with identifier is an app", d({{"elementType", s("icon")}, {"displayIdentifier", s("w")}}),
         LayoutEntry::Kind::app},
        {"other listType is an app", d({{"listType", s("stack")}, {"displayIdentifier", s("x")}}),
         LayoutEntry::Kind::app},
        {"numeric listType is an app", d({{"listType", PlistValue::integer(1)}, {"displayIdentifier", s("x")}}),
         LayoutEntry::Kind::app},
        {"Folder capitalised is not a folder", d({{"listType", s("Folder")}, {"displayName", s("F")}}),
         LayoutEntry::Kind::unknown},
    };
    for (const ClassifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The path only labels errors; these inputs are expected to decode without throwing.
        const LayoutEntry entry = LayoutCodec::decodeEntry(c.entry, "page[1][0]");
        EXPECT_EQ(entry.kind(), c.kind);
        EXPECT_EQ(LayoutCodec::encodeEntry(entry), c.entry);
    }
}

// Only keys of the expected type fill typed fields. Here displayName is an integer and iconModDate
// is a string, so both stay empty and travel in extra, along with keys the app has no field for,
// such as listType and isHidden. Encoding merges them back into the exact raw dictionary.
TEST(LayoutCodecTest, AppTypedFieldsAndExtra) {
    const PlistValue raw = d({
        {"displayIdentifier", s("com.apple.mobilemail")},
        {"bundleIdentifier", s("com.apple.mobilemail")},
        {"displayName", PlistValue::integer(12)},
        {"bundleVersion", s("3.0")},
        {"iconModDate", s("not a date")},
        {"listType", s("stack")},
        {"isHidden", PlistValue::boolean(false)},
    });
    const LayoutEntry entry = LayoutCodec::decodeEntry(raw, "dock[0]");
    ASSERT_TRUE(entry.isApp());
    const App& decoded = *entry.app();
    EXPECT_EQ(decoded.displayIdentifier, "com.apple.mobilemail");
    EXPECT_EQ(decoded.bundleIdentifier, "com.apple.mobilemail");
    EXPECT_EQ(decoded.displayName, std::nullopt);
    EXPECT_EQ(decoded.bundleVersion, "3.0");
    EXPECT_EQ(decoded.iconModDate, std::nullopt);
    EXPECT_EQ(decoded.extra, (PlistDict{{"displayName", PlistValue::integer(12)},
                                        {"iconModDate", s("not a date")},
                                        {"listType", s("stack")},
                                        {"isHidden", PlistValue::boolean(false)}}));
    EXPECT_EQ(LayoutCodec::encodeEntry(entry), raw);
}

// The decoded seconds must equal the Date's double exactly, and a date of the right type leaves
// nothing behind in extra.
TEST(LayoutCodecTest, DateIsTakenBitExact) {
    const Date when(737000000.123456789);
    const LayoutEntry entry = LayoutCodec::decodeEntry(
        d({{"displayIdentifier", s("x")}, {"iconModDate", PlistValue::date(when)}}), "dock[0]");
    ASSERT_TRUE(entry.isApp());
    ASSERT_TRUE(entry.app()->iconModDate.has_value());
    EXPECT_EQ(entry.app()->iconModDate->secondsSinceReferenceDate, when.secondsSinceReferenceDate);
    EXPECT_TRUE(entry.app()->extra.empty());
}

// When encoding, a set typed field replaces the same key in extra: displayIdentifier and
// displayName come from the typed values, not from "shadow" or "Extra". bundleVersion has no typed
// value, so extra's "from extra" is written.
TEST(LayoutCodecTest, PresentTypedFieldWinsOverExtraAbsentFieldLeavesIt) {
    // clang-format off
    App built{"com.example.a", std::nullopt, std::string("Typed"), std::nullopt, std::nullopt,
              {{"displayName", s("Extra")}, {"bundleVersion", s("from extra")}, {"displayIdentifier", s("shadow")}}};
    // clang-format on
    const PlistValue encoded = LayoutCodec::encodeEntry(LayoutEntry(built));
    EXPECT_EQ(encoded, d({{"displayIdentifier", s("com.example.a")},
                          {"displayName", s("Typed")},
                          {"bundleVersion", s("from extra")}}));
}

// A decoded folder keeps its name and interior pages typed, including an empty second page, and
// keeps every other key in extra, so it encodes back unchanged.
TEST(LayoutCodecTest, FolderFieldsAndEncoding) {
    const PlistValue raw = d({{"listType", s("folder")},
                              {"displayName", s("Games")},
                              {"iconLists", a({a({app("a"), app("b")}), a()})},
                              {"displayIdentifier", s("folder-1")},
                              {"allowsInternalDrops", PlistValue::boolean(true)}});
    const LayoutEntry entry = LayoutCodec::decodeEntry(raw, "page[1][0]");
    ASSERT_TRUE(entry.isFolder());
    const Folder& f = *entry.folder();
    EXPECT_EQ(f.displayName, "Games");
    ASSERT_EQ(f.pages.size(), 2u);
    EXPECT_EQ(f.pages[0].size(), 2u);
    EXPECT_EQ(f.pages[0][1].displayIdentifier, "b");
    EXPECT_TRUE(f.pages[1].empty());
    EXPECT_EQ(f.extra,
              (PlistDict{{"displayIdentifier", s("folder-1")}, {"allowsInternalDrops", PlistValue::boolean(true)}}));
    EXPECT_EQ(LayoutCodec::encodeEntry(entry), raw);

    // A folder built by hand gets its three keys over whatever extra holds.
    Folder built{"Tools", {{}}, {{"listType", s("nope")}, {"iconLists", PlistValue::integer(1)}}};
    EXPECT_EQ(LayoutCodec::encodeEntry(LayoutEntry(built)),
              d({{"listType", s("folder")}, {"displayName", s("Tools")}, {"iconLists", a({a()})}}));
}

// Widgets keep their whole raw dictionary, including a non-dictionary element and a date, and
// unknown entries keep their original value. A state mixing integers, text and an odd dictionary
// therefore encodes back unchanged.
TEST(LayoutCodecTest, WidgetsAndUnknownEntriesTravelWhole) {
    const PlistValue stack = d({{"elements", a({d({{"widgetIdentifier", s("w")}}), PlistValue::integer(1)})},
                                {"gridSize", s("small")},
                                {"iconModDate", PlistValue::date(Date(1.5))}});
    const PlistValue state =
        a({a({PlistValue::integer(3), s("text")}), a({stack, d({{"odd", PlistValue::real(1.0)}})})});
    const HomeScreenLayout layout = LayoutCodec::decode(state);
    ASSERT_EQ(layout.dock.entries.size(), 2u);
    EXPECT_TRUE(layout.dock.entries[0].isUnknown());
    EXPECT_EQ(*layout.dock.entries[1].unknownValue(), s("text"));
    ASSERT_EQ(layout.pages.size(), 1u);
    ASSERT_TRUE(layout.pages[0].entries[0].isWidget());
    EXPECT_EQ(layout.pages[0].entries[0].widget()->raw, *stack.asDict());
    EXPECT_TRUE(layout.pages[0].entries[1].isUnknown());
    EXPECT_EQ(LayoutCodec::encode(layout), state);
}

// decode and encode take either a const reference or an rvalue, and both forms must give equal
// layouts, states and binary bytes. The state covers a folder with an empty second page, a widget,
// a bare integer and an empty last page.
TEST(LayoutCodecTest, CopyingAndMovingFormsAgree) {
    const PlistValue state =
        a({a({app("d1"), folder({a({app("f1"), d({{"displayIdentifier", s("f2")},
                                                  {"bundleVersion", s("2")},
                                                  {"iconModDate", PlistValue::date(Date(3.25))}})}),
                                 a()})}),
           a({app("p1"), widget(), PlistValue::integer(9)}), a()});
    PlistValue copy = state;
    const HomeScreenLayout fromConst = LayoutCodec::decode(state);
    const HomeScreenLayout fromRvalue = LayoutCodec::decode(std::move(copy));
    EXPECT_EQ(fromConst, fromRvalue);
    EXPECT_EQ(LayoutCodec::encode(fromConst), state);
    EXPECT_EQ(LayoutCodec::decode(LayoutCodec::encode(fromConst)), fromConst);

    // Only copies are moved from, so fromConst stays intact for the comparisons that follow.
    HomeScreenLayout owned = fromConst;
    EXPECT_EQ(LayoutCodec::encode(std::move(owned)), state);
    HomeScreenLayout ownedForBytes = fromConst;
    EXPECT_EQ(LayoutCodec::encodeData(std::move(ownedForBytes), PlistFormat::binary),
              LayoutCodec::encodeData(fromConst, PlistFormat::binary));
}

} // namespace

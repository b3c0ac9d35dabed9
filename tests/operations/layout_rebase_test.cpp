/*
 * Checks LayoutRebase::rebase, a three-way merge. It takes a base layout, the person's edited copy
 * and the device's copy, and returns the merged layout, or std::nullopt when both sides changed
 * the same part differently. The first test runs a table of cases against one shared base. The
 * second checks that an untouched side yields the other side whole, and the third checks that
 * device-owned keys inside a folder do not count as a change.
 */
#include "tessellon/operations/layout_rebase.h"

#include "support/layout_builder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tessellon {
namespace {

using namespace build;

// Turns identifiers into app entries in the given order, so a page can be written as a short list
// of names; the loop binds to the parameter's own by-value copy.
std::vector<LayoutEntry> apps(std::vector<std::string> ids) {
    std::vector<LayoutEntry> result;
    for (auto& id : ids) result.push_back(app(id));
    return result;
}

// One table row; an empty expected means rebase must report a clash, and EXPECT_EQ on the
// optionals fails if it merges anyway.
struct RebaseCase {
    std::string name;
    HomeScreenLayout edited;
    HomeScreenLayout device;
    std::optional<HomeScreenLayout> expected;
};

// The base: a dock and three pages; the person's edits and another writer's change from it.
TEST(LayoutRebaseTest, EditsAreCarriedOverWhereTheyTouchOtherPagesOnly) {
    // Read each row against this base: the dock and each page take whichever side changed them, as
    // in the first row, where page 0 comes from the edits and page 1 from the device. Identical
    // changes on both sides merge, and differing changes to one page or to the dock give nullopt.
    // In the last row both sides removed a from page 0 identically, yet the result is still a
    // clash because each side added it to a different page.
    const auto base =
        layout(dock{app("d1"), app("d2")}, pages{apps({"a", "b", "c"}), apps({"m", "n", "o"}), apps({"x", "y"})});
    // clang-format off
    const std::vector<RebaseCase> cases = {
        {"another page reversed by the other writer",
         layout(dock{app("d1"), app("d2")}, pages{apps({"b", "a", "c"}), apps({"m", "n", "o"}), apps({"x", "y"})}),
         layout(dock{app("d1"), app("d2")}, pages{apps({"a", "b", "c"}), apps({"o", "n", "m"}), apps({"x", "y"})}),
         layout(dock{app("d1"), app("d2")}, pages{apps({"b", "a", "c"}), apps({"o", "n", "m"}), apps({"x", "y"})})},
        {"an app moved across pages the other writer left alone",
         layout(dock{app("d1"), app("d2")}, pages{apps({"b", "c"}), apps({"m", "n", "o"}), apps({"x", "y", "a"})}),
         layout(dock{app("d2"), app("d1")}, pages{apps({"a", "b", "c"}), apps({"n", "m", "o"}), apps({"x", "y"})}),
         layout(dock{app("d2"), app("d1")}, pages{apps({"b", "c"}), apps({"n", "m", "o"}), apps({"x", "y", "a"})})},
        {"both made the same change",
         layout(dock{app("d1"), app("d2")}, pages{apps({"c", "b", "a"}), apps({"m", "n", "o"}), apps({"x", "y"})}),
         layout(dock{app("d1"), app("d2")}, pages{apps({"c", "b", "a"}), apps({"m", "n", "o"}), apps({"x", "y"})}),
         layout(dock{app("d1"), app("d2")}, pages{apps({"c", "b", "a"}), apps({"m", "n", "o"}), apps({"x", "y"})})},
        {"a page added by the person, a page changed by the other writer",
         layout(dock{app("d1"), app("d2")}, pages{apps({"b", "c"}), apps({"m", "n", "o"}), apps({"x", "y"}), apps({"a"})}),
         layout(dock{app("d1"), app("d2")}, pages{apps({"a", "b", "c"}), apps({"m", "n", "o"}), apps({"y", "x"})}),
         layout(dock{app("d1"), app("d2")}, pages{apps({"b", "c"}), apps({"m", "n", "o"}), apps({"y", "x"}), apps({"a"})})},
        {"an app the other writer removed from a page the person left alone",
         layout(dock{app("d1"), app("d2")}, pages{apps({"b", "a", "c"}), apps({"m", "n", "o"}), apps({"x", "y"})}),
         layout(dock{app("d1"), app("d2")}, pages{apps({"a", "b", "c"}), apps({"m", "o"}), apps({"x", "y"})}),
         layout(dock{app("d1"), app("d2")}, pages{apps({"b", "a", "c"}), apps({"m", "o"}), apps({"x", "y"})})},
        {"both changed the same page differently",
         layout(dock{app("d1"), app("d2")}, pages{apps({"b", "a", "c"}), apps({"m", "n", "o"}), apps({"x", "y"})}),
         layout(dock{app("d1"), app("d2")}, pages{apps({"a", "c", "b"}), apps({"m", "n", "o"}), apps({"x", "y"})}),
         std::nullopt},
        {"both changed the dock differently",
         layout(dock{app("d2"), app("d1")}, pages{apps({"a", "b", "c"}), apps({"m", "n", "o"}), apps({"x", "y"})}),
         layout(dock{app("d1")}, pages{apps({"a", "b", "c", "d2"}), apps({"m", "n", "o"}), apps({"x", "y"})}),
         std::nullopt},
        {"an app moved by the person, a page split by the other writer",
         layout(dock{app("d1"), app("d2")}, pages{apps({"b", "c"}), apps({"m", "n", "o", "a"}), apps({"x", "y"})}),
         layout(dock{app("d1"), app("d2")}, pages{apps({"a", "b", "c"}), apps({"m", "n", "o"}), apps({"x"}), apps({"y"})}),
         layout(dock{app("d1"), app("d2")}, pages{apps({"b", "c"}), apps({"m", "n", "o", "a"}), apps({"x"}), apps({"y"})})},
        {"the two moved one app to different pages each side left alone otherwise",
         layout(dock{app("d1"), app("d2")}, pages{apps({"b", "c"}), apps({"m", "n", "o", "a"}), apps({"x", "y"})}),
         layout(dock{app("d1"), app("d2")}, pages{apps({"b", "c"}), apps({"m", "n", "o"}), apps({"x", "y", "a"})}),
         std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Names the row in any failure message from this iteration.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LayoutRebase::rebase(base, c.edited, c.device), c.expected);
    }
}

// Unedited, the rebase is the device's layout; unchanged on the device, it is the edits.
TEST(LayoutRebaseTest, OneSideUnchangedTakesTheOther) {
    const auto base = layout(dock{app("d")}, pages{apps({"a", "b"}), apps({"c"})});
    const auto other = layout(dock{}, pages{apps({"b", "a", "d"}), apps({"c"})});
    // No edits: the result is exactly the device's layout, even though that layout emptied the
    // dock and moved d onto page 0.
    EXPECT_EQ(LayoutRebase::rebase(base, base, other), other);
    EXPECT_EQ(LayoutRebase::rebase(base, other, base), other);
}

// A date the device rewrote inside a folder's own keys is no one's change, so an edit of that
// page still carries over onto it.
TEST(LayoutRebaseTest, DeviceOwnedKeysInAFolderAreNoClash) {
    const auto base = layout(dock{}, pages{{folder("F", {{app("a")}}), app("b")}});
    auto device = base;
    // The device's only change is an extra key on folder F, which sits on page 0, the same page
    // the person reorders below.
    device.pages[0].entries[0].folder()->extra["iconModDate"] = PlistValue::integer(7);
    // Swapping b and F changes page 0; had the extra key counted as a device change to that page,
    // rebase would return nullopt.
    const auto edited = layout(dock{}, pages{{app("b"), folder("F", {{app("a")}})}});
    const auto rebased = LayoutRebase::rebase(base, edited, device);
    // ASSERT ends the test before the empty optional could be dereferenced.
    ASSERT_TRUE(rebased.has_value());
    // b in first place shows that the person's order won on page 0.
    EXPECT_EQ(rebased->pages[0].entries[0].app()->displayIdentifier, "b");
}

} // namespace
} // namespace tessellon

/*
 * Tests LayoutValidator::validate against the structural rules: dock and page capacity, widget
 * slot costs and row packing, folder names, pages and capacity, widget wire shape and duplicate
 * apps. It also covers the forEachEntry walk and inputs with ill-formed text or huge metrics. Each
 * case states the whole ordered list of expected issues, so a case also fixes the order in which
 * the checks report. Paths in the messages index the dock from 0 and pages from 1. A folder's own
 * pages are indexed from 0 under the path of its entry.
 */
#include "validation_test_support.h"

#include "tessellon/text/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace tessellon;
using namespace tessellon::build;
using namespace validation_test;
using R = ValidationRule;

// Builds count top-level app entries named prefix0, prefix1, and so on. folderApps below does the
// same for one folder page.
std::vector<LayoutEntry> apps(const std::string& prefix, int count) {
    std::vector<LayoutEntry> list;
    for (int i = 0; i < count; ++i) list.emplace_back(app(prefix + std::to_string(i)));
    return list;
}

std::vector<App> folderApps(const std::string& prefix, int count) {
    std::vector<App> list;
    for (int i = 0; i < count; ++i) list.push_back(app(prefix + std::to_string(i)));
    return list;
}

// Erases the given wire keys from a copy of a widget to provoke the widgetShape check; by default
// the copy is of a small widget.
Widget widgetWithout(std::initializer_list<const char*> keys, Widget w = widget("small", "com.w")) {
    for (const char* key : keys) w.raw.erase(key);
    return w;
}

// Fixed tails of expected messages. Each case builds the variable part (counts, grid, path) in
// front of them.
const std::string budgetTail = "; app/folder = 1, widgets by gridSize). Overflow ripples entries onto the next page";
const std::string emptyPageText =
    "empty page: SpringBoard re-packs pages densely and will likely drop it (untested; expect an unclean verify)";
const std::string dockAppsOnlyText = "dock holds apps only: no folders, no widgets";
const std::string shapeTail = "; it must retain the wire shape verbatim";
const std::string duplicateTail = "); refusing to reproduce Configurator's duplicate bug";

struct StructuralCase {
    std::string name;
    HomeScreenLayout layout;
    DeviceMetrics metrics;
    std::vector<ValidationIssue> expected;
};

// The expected messages show phone() as a 4×6 grid, a dock of 1–4 entries, at most 15 pages and
// 3×3 folder pages. The cases test each limit one past it and exactly at it.
std::vector<StructuralCase> structuralCases() {
    std::vector<StructuralCase> cases;
    cases.push_back(
        {"clean layout", layout(dock{app("a")}, pages{{app("b"), folder("F", {{app("c")}})}}), phone(), {}});
    cases.push_back({"empty dock",
                     layout(dock{}, pages{{app("b")}}),
                     phone(),
                     {E(R::dockCapacity, "dock", "dock has 0 entries; device allows 1–4")}});
    cases.push_back({"dock over capacity",
                     layout(dock(apps("d", 5)), pages{{app("b")}}),
                     phone(),
                     {E(R::dockCapacity, "dock", "dock has 5 entries; device allows 1–4")}});
    // Each limit reached exactly is allowed: a full dock is the most common layout.
    cases.push_back({"dock at capacity", layout(dock(apps("d", 4)), pages{{app("b")}}), phone(), {}});
    {
        std::vector<std::vector<LayoutEntry>> fifteen;
        for (int p = 0; p < 15; ++p) fifteen.push_back(apps("p" + std::to_string(p) + "-", 1));
        cases.push_back({"pages at the maximum", layout(dock{app("a")}, pages(fifteen)), phone(), {}});
    }
    // Issues come grouped by check, not by entry: both dockAppsOnly errors precede the folderName
    // error of the same dock[1] folder.
    cases.push_back({"dock with a folder and a widget",
                     layout(dock{app("a"), folder("", {{app("c")}}), widget("small", "com.w")}, pages{{app("b")}}),
                     phone(),
                     {E(R::dockAppsOnly, "dock[1]", dockAppsOnlyText), E(R::dockAppsOnly, "dock[2]", dockAppsOnlyText),
                      E(R::folderName, "dock[1]", "folder has an empty displayName")}});
    {
        // Slot cost traced: 20 apps cost 20 and the medium widget costs 8, so 28 exceed the 24
        // slots of a 4×6 page.
        auto entries = apps("p", 20);
        entries.emplace_back(widget("medium", "com.w"));
        cases.push_back({"slot budget exceeded",
                         layout(dock{app("a")}, pages(std::vector<std::vector<LayoutEntry>>{entries})),
                         phone(),
                         {E(R::pageCapacity, "page[1]", "28 slots used; page capacity is 24 (4×6" + budgetTail)}});
    }
    cases.push_back({"page full to the last slot", layout(dock{app("a")}, pages{apps("p", 24)}), phone(), {}});
    // Large costs 16 slots and small costs 4: 20 slots, packed into exactly six rows here.
    cases.push_back({"widgets packed to the last row",
                     layout(dock{app("a")}, pages{{widget("large", "com.l"), widget("small", "com.s")}}),
                     phone(),
                     {}});
    // A leading app adds one slot (21, within budget). The full-width large block then starts on
    // the second row, and the small block ends on row seven, so the packing check fails where the
    // slot count passes.
    cases.push_back(
        {"blocks pack past the last row",
         layout(dock{app("a")}, pages{{app("b"), widget("large", "com.l"), widget("small", "com.s")}}),
         phone(),
         {E(R::pageCapacity, "page[1]",
            "21 slots used fits the 24-slot budget, but the entries pack to 7 rows on a 4×6 grid. Widget blocks "
            "leave cells later entries cannot fill in this order. Reorder or move entries; overflow ripples onto "
            "the next page")}});
    // Size names are matched case-sensitively: "Small" is unrecognized, is costed like small at 4
    // slots, and only warns.
    cases.push_back({"unknown size counts four slots",
                     layout(dock{app("a")}, pages{{widget("Small", "com.w")}}),
                     phone(),
                     {W(R::widgetGridSize, "page[1][0]",
                        "unrecognized gridSize \"Small\": slot cost unknown, counting as small (4)")}});
    // An empty gridSize draws both the unrecognized-size warning and the missing-key shape error,
    // the warning first.
    cases.push_back(
        {"absent size warns and fails the shape",
         layout(dock{app("a")}, pages{{app("b"), widget("", "com.w")}}),
         phone(),
         {W(R::widgetGridSize, "page[1][1]", "unrecognized gridSize \"\": slot cost unknown, counting as small (4)"),
          E(R::widgetShape, "page[1][1]", "widget entry missing gridSize" + shapeTail)}});
    {
        // On a 2×2 page "large" is 2 wide and 4 tall: 8 slots.
        DeviceMetrics tiny{2, 2, 4, 15, 3, 3, 15};
        // On the 2×2 page the small widget's 4 slots fill page 1 exactly, while large at 8
        // overflows page 2 on its own.
        cases.push_back({"two-column slot costs",
                         layout(dock{app("a")}, pages{{widget("small", "com.s")}, {widget("large", "com.l")}}),
                         tiny,
                         {E(R::pageCapacity, "page[2]", "8 slots used; page capacity is 4 (2×2" + budgetTail)}});
    }
    {
        // Unknown sizes are warned before the page's capacity error.
        auto entries = apps("p", 21);
        // The unknown size sits at index 1. 21 apps plus its counted 4 give 25, and its warning
        // still precedes the page's capacity error.
        entries.insert(entries.begin() + 1, LayoutEntry(widget("huge", "com.w")));
        cases.push_back({"size warning before capacity error",
                         layout(dock{app("a")}, pages(std::vector<std::vector<LayoutEntry>>{entries})),
                         phone(),
                         {W(R::widgetGridSize, "page[1][1]",
                            "unrecognized gridSize \"huge\": slot cost unknown, counting as small (4)"),
                          E(R::pageCapacity, "page[1]", "25 slots used; page capacity is 24 (4×6" + budgetTail)}});
    }
    cases.push_back({"empty second page",
                     layout(dock{app("a")}, pages{{app("b")}, {}}),
                     phone(),
                     {W(R::emptyPage, "page[2]", emptyPageText)}});
    {
        // The last metric is the folder page limit, as the "device allows 1" message shows.
        DeviceMetrics onePage{4, 6, 4, 15, 3, 3, 1};
        // One nameless folder with two empty pages draws three errors, in the order name,
        // emptiness, page count.
        cases.push_back({"empty nameless folder with too many pages",
                         layout(dock{app("a")}, pages{{app("b"), folder("", {{}, {}})}}),
                         onePage,
                         {E(R::folderName, "page[1][1]", "folder has an empty displayName"),
                          E(R::folderEmpty, "page[1][1]", "folder \"\" has no non-empty page"),
                          E(R::folderPageCount, "page[1][1]", "folder \"\" has 2 pages; device allows 1")}});
    }
    {
        std::vector<std::vector<App>> fifteen;
        for (int p = 0; p < 15; ++p) fifteen.push_back(folderApps("f" + std::to_string(p) + "-", 1));
        cases.push_back(
            {"folder pages at the maximum", layout(dock{app("a")}, pages{{folder("F", fifteen)}}), phone(), {}});
    }
    // A folder with no pages at all counts as empty. A single space counts as a name, so only
    // folderEmpty fires.
    cases.push_back({"folder without pages is empty; blank name is a name",
                     layout(dock{app("a")}, pages{{folder(" ", {})}}),
                     phone(),
                     {E(R::folderEmpty, "page[1][0]", "folder \" \" has no non-empty page")}});
    // Only the first folder page, at 10 apps, is over; the second's 9 apps fill a 3×3 page
    // exactly.
    cases.push_back({"folder page over capacity",
                     layout(dock{app("a")}, pages{{folder("Games", {folderApps("g", 10), folderApps("h", 9)})}}),
                     phone(),
                     {E(R::folderPageCapacity, "page[1][0].page[0]", "10 apps; folder page capacity is 9 (3×3)")}});
    cases.push_back({"folder page full to the last slot",
                     layout(dock{app("a")}, pages{{folder("Games", {folderApps("g", 9)})}}),
                     phone(),
                     {}});
    cases.push_back({"single widget missing keys",
                     layout(dock{app("a")}, pages{{widgetWithout({"iconType", "widgetIdentifier"})}}),
                     phone(),
                     {E(R::widgetShape, "page[1][0]", "widget entry missing iconType, widgetIdentifier" + shapeTail)}});
    {
        // A smart stack passes the shape check without a widgetIdentifier key, but still needs
        // displayIdentifier and iconType. The missing keys are listed sorted.
        Widget s = stack("medium", "com.stack", {"w1", "w2"});
        cases.push_back({"smart stack needs no widgetIdentifier", layout(dock{app("a")}, pages{{s}}), phone(), {}});
        Widget bare = stack("medium", "com.stack", {});
        bare.raw.erase("iconType");
        bare.raw.erase("displayIdentifier");
        cases.push_back(
            {"smart stack missing its own keys",
             layout(dock{app("a")}, pages{{bare}}),
             phone(),
             {E(R::widgetShape, "page[1][0]", "widget entry missing displayIdentifier, iconType" + shapeTail)}});
    }
    // The duplicate is reported at its second occurrence, inside the folder, and its message lists
    // every occurrence's path.
    cases.push_back(
        {"app loose and inside a folder",
         layout(dock{app("a")}, pages{{app("x")}, {app("b"), app("c"), app("d"), folder("F", {{app("e"), app("x")}})}}),
         phone(),
         {E(R::duplicateApp, "page[2][3].page[0][1]",
            "x appears 2 times (page[1][0], page[2][3].page[0][1]" + duplicateTail)}});
    // Duplicates come out sorted by identifier, a before z. z is held three times and is reported
    // once, at its second occurrence page[1][0].
    cases.push_back(
        {"duplicates come out by identifier",
         layout(dock{app("z"), app("a")}, pages{{app("z"), app("a"), app("z")}}),
         phone(),
         {E(R::duplicateApp, "page[1][1]", "a appears 2 times (dock[1], page[1][1]" + duplicateTail),
          E(R::duplicateApp, "page[1][0]", "z appears 3 times (dock[0], page[1][0], page[1][2]" + duplicateTail)}});
    {
        // Identifiers sort by their composed forms: a decomposed "é" sorts after "f", not before it.
        const std::string decomposed = std::string("e\xCC\x81") + "x";
        cases.push_back(
            {"duplicates sort by the composed identifier",
             layout(dock{app(decomposed), app("f")}, pages{{app(decomposed), app("f")}}),
             phone(),
             {E(R::duplicateApp, "page[1][1]", "f appears 2 times (dock[1], page[1][1]" + duplicateTail),
              E(R::duplicateApp, "page[1][0]", decomposed + " appears 2 times (dock[0], page[1][0]" + duplicateTail)}});
    }
    return cases;
}

// The layout with each folder that has no name given one: as a device holds it, when the
// layout adds those folders.
HomeScreenLayout namedFolders(HomeScreenLayout layout) {
    // Only dock entries and top-level page entries are visited. The folder is reached through a
    // const pointer, so a renamed copy is assigned back over the entry.
    const auto name = [](Page& page) {
        for (LayoutEntry& entry : page.entries)
            if (const Folder* folder = entry.folder(); folder && folder->displayName.empty()) {
                Folder named = *folder;
                named.displayName = "Named";
                entry = LayoutEntry(named);
            }
    };
    name(layout.dock);
    for (Page& page : layout.pages) name(page);
    return layout;
}

TEST(LayoutValidator, StructuralRules) {
    for (const auto& c : structuralCases()) {
        SCOPED_TRACE(c.name);
        ValidationContext context = selfContext(c.layout, c.metrics);
        // The renamed baseline means the device never holds a nameless folder, so nameless-folder
        // cases keep their folderName error.
        context.baseline = namedFolders(c.layout);
        expectIssues(LayoutValidator::validate(c.layout, context), c.expected);
    }
}

// A folder without a name is refused unless the device already holds one: a layout read from
// such a device is written back with it, wherever the write puts it.
TEST(LayoutValidator, AFolderWithoutANameIsRefusedUnlessTheDeviceHoldsOne) {
    // Position does not matter: a nameless folder on another page or in the dock also vouches. A
    // folder named with a single space does not count as nameless.
    const HomeScreenLayout target = layout(dock{app("a")}, pages{{app("b"), folder("", {{app("c")}})}});
    const ValidationIssue refused = E(R::folderName, "page[1][1]", "folder has an empty displayName");
    const struct {
        const char* name;
        std::optional<HomeScreenLayout> baseline;
        std::vector<ValidationIssue> expected;
    } cases[] = {
        {"held where it stays", target, {}},
        {"held on another page", layout(dock{app("a")}, pages{{app("b")}, {folder("", {{app("c")}})}}), {}},
        {"held in the dock", layout(dock{app("a"), folder("", {{app("c")}})}, pages{{app("b")}}), {}},
        {"a named folder held", namedFolders(target), {refused}},
        {"a folder of blanks held", layout(dock{app("a")}, pages{{app("b"), folder(" ", {{app("c")}})}}), {refused}},
        {"no device layout", std::nullopt, {refused}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ValidationContext context = selfContext(target);
        context.baseline = c.baseline;
        expectIssues(LayoutValidator::validate(target, context), c.expected);
    }
}

TEST(LayoutValidator, PageCountDoesNotStopThePageChecks) {
    HomeScreenLayout l = layout(dock{app("a")});
    // Forty empty pages draw one pageCount error and then one emptyPage warning per page, 41 in
    // all, so the page-count error does not cut off the per-page checks.
    l.pages.assign(40, Page{});
    const auto issues = LayoutValidator::validate(l, selfContext(l));
    ASSERT_EQ(issues.size(), 41u) << describe(issues);
    EXPECT_EQ(issues[0],
              E(R::pageCount, "pages",
                "40 pages exceeds the device ceiling of 15; SpringBoard would re-pack them densely and the write "
                "would not verify"));
    EXPECT_EQ(issues[1], W(R::emptyPage, "page[1]", emptyPageText));
    EXPECT_EQ(issues[40], W(R::emptyPage, "page[40]", emptyPageText));
}

TEST(LayoutValidator, ManyFaultsAtOnceComeInCheckOrder) {
    // Every step finds something; nothing stops early.
    DeviceMetrics metrics{4, 6, 4, 2, 3, 3, 15};
    HomeScreenLayout target = layout(dock{folder("Dock", {{app("d1")}}), widget("", "com.dockwidget")},
                                     pages{{},
                                           {app("dup"), folder("", {folderApps("f", 10)}), widget("small", "com.new")},
                                           {app("dup"), app("ghost")}});
    HomeScreenLayout baseline = layout(dock{app("kept")}, pages{{app("dup")}});
    // Every target identifier except ghost counts as installed, so ghost is the only unknownApp.
    // kept sits only in the baseline dock and is reported as omitted, to return to the dock.
    AppIdentifierSet installed = identifiers(target);
    installed.erase("ghost");
    ValidationContext context(metrics, installed, baseline, {}, {});

    const std::string shapeMissing = "widget entry missing gridSize" + shapeTail;
    // Check order traced: dock contents, page count, empty pages, widget shape, folder name and
    // capacity, duplicates, unknown apps, widget provenance, omitted apps. The dock widget's empty
    // size draws only the shape error, no gridSize warning.
    expectIssues(
        LayoutValidator::validate(target, context),
        {
            E(R::dockAppsOnly, "dock[0]", dockAppsOnlyText),
            E(R::dockAppsOnly, "dock[1]", dockAppsOnlyText),
            E(R::pageCount, "pages",
              "3 pages exceeds the device ceiling of 2; SpringBoard would re-pack them densely and the write "
              "would not verify"),
            W(R::emptyPage, "page[1]", emptyPageText),
            E(R::widgetShape, "dock[1]", shapeMissing),
            E(R::folderName, "page[2][1]", "folder has an empty displayName"),
            E(R::folderPageCapacity, "page[2][1].page[0]", "10 apps; folder page capacity is 9 (3×3)"),
            E(R::duplicateApp, "page[3][0]", "dup appears 2 times (page[2][0], page[3][0]" + duplicateTail),
            E(R::unknownApp, "page[3][1]",
              "ghost is not installed: SpringBoard would silently drop it AND perturb the layout around it. "
              "Never invent a displayIdentifier"),
            E(R::widgetProvenance, "dock[1]",
              "widget widget: com.dockwidget (com.dockwidget) was not read from the device; a synthesized widget is "
              "accepted but renders as a dead blank tile"),
            E(R::widgetProvenance, "page[2][2]",
              "widget small widget: com.new (com.new) was not read from the device; a synthesized widget is "
              "accepted but renders as a dead blank tile"),
            W(R::omittedApp, "dock[0]",
              "kept is on the device's home screen but absent from this layout. SpringBoard will re-insert it at "
              "the end of the dock; \"remove from home screen\" is not expressible"),
        });
}

TEST(LayoutValidator, WalkVisitsDockThenPagesWithoutEnteringFolders) {
    HomeScreenLayout l =
        layout(dock{app("a"), app("b")}, pages{{folder("F", {{app("c")}})}, {}, {app("d"), widget("small", "w")}});
    std::vector<std::string> seen;
    // Dock indices start at 0 and page indices at 1. The empty second page contributes nothing,
    // and folder contents are never visited.
    LayoutValidator::forEachEntry(l, [&](const LayoutEntry& entry, const std::string& path) {
        seen.push_back(path + (entry.isFolder() ? " folder" : entry.isWidget() ? " widget" : " app"));
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"dock[0] app", "dock[1] app", "page[1][0] folder", "page[3][0] app",
                                              "page[3][1] widget"}));
}

TEST(LayoutValidator, IssuesAboutIllFormedNamesStayStorable) {
    // The identifier and the folder name below are deliberately ill-formed UTF-8.
    const std::string bad = "com.bad\xC3(";
    HomeScreenLayout l = layout(dock{app(bad)}, pages{{folder("F\xFF", {{}}), app(bad)}});
    const auto issues =
        LayoutValidator::validate(l, ValidationContext(phone(), AppIdentifierSet{}, std::nullopt, {}, {}));
    // One folderEmpty for the folder's single empty page, one duplicate, and one unknownApp
    // because nothing is installed and no baseline vouches.
    ASSERT_EQ(issues.size(), 3u) << describe(issues); // folderEmpty, duplicateApp, unknownApp
    // nlohmann::json's dump throws on invalid UTF-8 by default, so each message must come out
    // well-formed even when it quotes the bad name.
    for (const auto& issue : issues) {
        EXPECT_TRUE(text::isValidUtf8(issue.message())) << issue.message();
        EXPECT_NO_THROW((void)issue.toJson().dump());
    }
}

TEST(LayoutValidator, HugeMetricsDoNotOverflow) {
    // With every metric at the int64 maximum, the capacity and packing arithmetic must not wrap
    // into a false error; the layout must validate with no issues.
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    DeviceMetrics huge{big, big, big, big, big, big, big};
    HomeScreenLayout l = layout(dock{app("a")}, pages{{widget("extraLarge", "w"), app("b")}});
    expectIssues(LayoutValidator::validate(l, selfContext(l, huge)), {});
}

} // namespace

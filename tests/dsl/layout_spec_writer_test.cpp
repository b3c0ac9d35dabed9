/*
 * Checks that LayoutSpecWriter turns a baseline layout into a spec that LayoutCompiler compiles
 * back to the same layout, and pins the exact JSON it writes. Layouts are written in the fixture
 * notation: the first string is the dock line and each later string is one page. The writer
 * reports which 1-based pages and whether the dock it left out. Any omission forces the spec into
 * patch mode so the compiler keeps those parts as they are.
 */
#include "tessellon/dsl/layout_spec_writer.h"

#include "fixture_notation.h"
#include "tessellon/dsl/layout_compiler.h"

#include <gtest/gtest.h>

using namespace tessellon;

namespace {

// One round-trip case: a layout in fixture notation, the 1-based page numbers the writer should
// leave out, and whether it should leave out the dock.
struct RoundTrip {
    const char* name;
    fixture::Lines layout;
    std::vector<std::int64_t> omittedPages;
    bool dockOmitted;
};

// clang-format off
const RoundTrip kRoundTrips[] = {
    {"apps, a folder of two pages, widgets", {"d1=Phone d2", "a1=Alpha Tools{b1,b2/c1} @w1:medium", "@w2:small c2"}, {},
     false},
    {"an empty folder page", {"d1", "a1 Empty{/b1}", "b2"}, {}, false},
    {"an unknown entry leaves its page to a patch", {"d1", "a1 ?", "b1 b2", "c1"}, {1}, false},
};
// clang-format on

} // namespace

// Each case goes through the writer and back through the compiler with the same device context.
// The result must render like the baseline, with no issues, no diff and no summary.
TEST(LayoutSpecWriter, CompilesBackToTheSameLayoutWithNoChange) {
    for (const RoundTrip& c : kRoundTrips) {
        SCOPED_TRACE(c.name);
        const DeviceContext context = fixture::context(c.layout);
        const WrittenLayoutSpec written = LayoutSpecWriter::write(context.baseline);
        EXPECT_EQ(written.omittedPages, c.omittedPages);
        EXPECT_EQ(written.dockOmitted, c.dockOmitted);
        // A spec that omits any page must be a patch ("keep") so the omitted pages survive;
        // otherwise it replaces everything.
        EXPECT_EQ(written.spec.at("otherPages"), c.omittedPages.empty() ? "replace" : "keep");
        const CompileResult compiled = LayoutCompiler::compileJson(std::string_view(written.spec.dump()), context);
        ASSERT_TRUE(compiled.layout) << compiled.report.jsonData(true);
        EXPECT_TRUE(compiled.report.ok()) << compiled.report.jsonData(true);
        EXPECT_EQ(fixture::render(*compiled.layout), fixture::render(context.baseline));
        EXPECT_TRUE(compiled.report.diff.empty()) << compiled.report.jsonData(true);
        EXPECT_TRUE(compiled.report.summary.empty());
    }
}

TEST(LayoutSpecWriter, WritesIdentifiersFoldersWithPagesAndWidgetsWithSizes) {
    const HomeScreenLayout layout = fixture::parse({"d1=Phone", "a1=Alpha Tools{b1/c1} @w1:large", "a2"});
    const nlohmann::ordered_json spec = LayoutSpecWriter::write(layout).spec;
    EXPECT_EQ(spec.dump(),
              R"({"version":1,"dock":["d1"],"pages":[{"items":["a1",{"folder":"Tools","pages":[["b1"],["c1"]]},)"
              R"({"widget":"w1","size":"large"}]},{"items":["a2"]}],"otherPages":"replace"})");
    // A patch names the pages it writes; the page with the unknown entry is not among them.
    const nlohmann::ordered_json patch = LayoutSpecWriter::write(fixture::parse({"d1", "a1", "?", "c1"})).spec;
    // In {"d1", "a1", "?", "c1"} the second page holds only the unknown entry, so the written
    // pages carry explicit numbers 1 and 3 rather than relying on their position.
    EXPECT_EQ(patch.at("pages")[0].at("page"), 1);
    EXPECT_EQ(patch.at("pages")[1].at("page"), 3);
    // A dock holding more than apps is left as it is.
    const WrittenLayoutSpec folderDock = LayoutSpecWriter::write(fixture::parse({"d1 Dock{d2}", "a1"}));
    // The dock line holds a folder, so the writer sets dockOmitted and writes no "dock" key at
    // all.
    EXPECT_TRUE(folderDock.dockOmitted);
    EXPECT_FALSE(folderDock.spec.contains("dock"));
}

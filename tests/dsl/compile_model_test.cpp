// Random full-mode specs (fixed seed) over random screens, against a plain model built
// from the parsed spec and the resolver alone: every reference resolved one at a time in
// spec order, the failures reported as the resolver words them, every app placed twice or
// more reported once with all its places, and the compiled pages holding what the spec
// names, folders cut into pieces of the device's folder page.

#include "tessellon/dsl/app_resolver.h"
#include "tessellon/dsl/layout_compiler.h"
#include "tessellon/dsl/spec_parser.h"
#include "tessellon/text/text.h"

#include "fixture_notation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

using namespace tessellon;

namespace {

// Seeded source of random devices and matching full-mode specs. Every draw, the shuffle included,
// comes from rng_, so the fixed seed fixes each round. Call context() before spec(context):
// context() sets pool_, which id() reads, and spec() refills fresh_, which ref() drains first.
class ScreenGenerator {
public:
    explicit ScreenGenerator(std::uint32_t seed) : rng_(seed) {}

    // Draws uniformly from 0 to n - 1; every caller here passes an n of 1 or more, and pool_ is
    // never under 10.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    // True for draws 0 to percent - 1 of 0 to 99, so chance(35) passes about 35 times in 100.
    bool chance(int percent) { return below(100) < percent; }

    // Draws from the whole pool of the current context, so it can name an identifier that
    // context() left uninstalled.
    std::string id() { return "com.pool.app" + std::to_string(below(pool_)); }
    // Names repeat across apps, so some of them are ambiguous.
    std::string name() {
        // Six stems, two of them differing only in case and one holding a two-byte UTF-8 letter,
        // each followed by a suffix 0 to 3. Many apps therefore share a name, for example two
        // installed apps both called Notes2.
        static const std::vector<std::string> names = {"Mail", "Notes", "Caf\xC3\xA9", "Zeta", "alpha", "Alpha"};
        return names[static_cast<std::size_t>(below(static_cast<int>(names.size())))] + std::to_string(below(4));
    }

    DeviceContext context() {
        // pool_ lands in 10..69 and is set first, so the installed list and the baseline below
        // draw from the same pool.
        pool_ = 10 + below(60);
        DeviceContext context;
        context.metrics = fixture::metrics();
        // One to three folder columns and zero to two rows, so some devices have a folder grid
        // with no rows.
        context.metrics.folderColumns = 1 + below(3);
        context.metrics.folderRows = below(3);
        // Makes the optional list present and empty before pushing; without it the dereference on
        // the next lines would reach an absent list.
        context.installedApps.emplace();
        for (int i = 0; i < pool_; ++i) {
            // About nine in ten pool identifiers are installed, and four in five of those have a
            // name, so references can miss and some apps have no name to match.
            if (chance(90))
                context.installedApps->push_back(
                    {"com.pool.app" + std::to_string(i), chance(80) ? std::optional(name()) : std::nullopt});
        }
        // Zero to two dock apps, drawn from the pool, so they may be uninstalled or repeated.
        for (int i = below(3); i > 0; --i) context.baseline.dock.entries.emplace_back(build::app(id(), name()));
        // One to four baseline pages of up to eleven entries each; about 15 in 100 entries are a
        // folder "F" holding two pool apps.
        for (int p = 1 + below(4); p > 0; --p) {
            Page page;
            for (int i = below(12); i > 0; --i) {
                if (chance(85)) page.entries.emplace_back(build::app(id(), name()));
                else page.entries.emplace_back(build::folder("F", {{build::app(id()), build::app(id(), name())}}));
            }
            context.baseline.pages.push_back(std::move(page));
        }
        return context;
    }

    // Hands out fresh_ from its back first. Once it is empty, 75 in 100 draws are a pool id, 15
    // are a name (chance(75) fails 25 times and chance(60) then passes 15 of those), and 10 are a
    // reference to nothing installed.
    nlohmann::json ref() {
        if (!fresh_.empty()) {
            std::string next = std::move(fresh_.back());
            fresh_.pop_back();
            return next;
        }
        if (chance(75)) return id();
        if (chance(60)) return name();
        return chance(50) ? "com.nowhere.app" + std::to_string(below(3)) : "Nothing" + std::to_string(below(3));
    }

    // One spec in three places each installed app once at most, so its compile gets through.
    std::string spec(const DeviceContext& context) {
        // Clears what the last spec left unused, so no identifier from an earlier context leaks
        // into this one.
        fresh_.clear();
        if (chance(35)) {
            for (const auto& app : *context.installedApps) fresh_.push_back(app.bundleID);
            // Popping from the back then yields the installed identifiers in shuffled order, each
            // once, until the list runs dry and random refs take over.
            std::shuffle(fresh_.begin(), fresh_.end(), rng_);
        }
        // otherPages replace puts every spec in full mode, so pages carry no numbers and the
        // compiler places them by position.
        nlohmann::json spec = {{"version", 1}, {"otherPages", "replace"}};
        // A dock appears in about 40 of 100 specs, with zero to three refs; without one, the test
        // skips the dock comparison.
        if (chance(40)) {
            nlohmann::json dock = nlohmann::json::array();
            for (int i = below(4); i > 0; --i) dock.push_back(ref());
            spec["dock"] = dock;
        }
        nlohmann::json pages = nlohmann::json::array();
        // One to four pages of up to thirteen items. One item in five is a folder G0 to G2 with up
        // to eight refs given as flat "items", so the compiler cuts them by the folder page.
        for (int k = 1 + below(4); k > 0; --k) {
            nlohmann::json items = nlohmann::json::array();
            for (int i = below(14); i > 0; --i) {
                if (chance(80)) {
                    items.push_back(ref());
                    continue;
                }
                nlohmann::json refs = nlohmann::json::array();
                for (int j = below(9); j > 0; --j) refs.push_back(ref());
                items.push_back({{"folder", "G" + std::to_string(below(3))}, {"items", refs}});
            }
            pages.push_back({{"items", items}});
        }
        spec["pages"] = pages;
        // Returned as text, so the parser and compileJson read the very same string.
        return spec.dump();
    }

private:
    std::mt19937 rng_;
    int pool_ = 10;
    // Filled by spec() and consumed by ref() as a stack, so the last identifier pushed is handed
    // out first.
    std::vector<std::string> fresh_;
};

// An entry as identifiers: an app's, or a folder's name and pages of its apps'.
std::string shape(const LayoutEntry& entry) {
    // Apps show as their displayIdentifier. A folder shows as name{[id id ][id ]}, with a space
    // after each id, which is the same text model() builds, so the two compare as plain strings.
    if (const App* app = entry.app()) return app->displayIdentifier;
    std::string text = entry.folder()->displayName + "{";
    for (const auto& page : entry.folder()->pages) {
        text += "[";
        for (const auto& app : page) text += app.displayIdentifier + " ";
        text += "]";
    }
    return text + "}";
}

struct Model {
    std::vector<CompileIssue> issues; // resolution failures, then repeated apps
    std::vector<std::string> dock;
    std::vector<std::vector<std::string>> pages; // shapes, pages left empty skipped
};

// Walks the spec in its own order: the dock, then the pages, then each page's items, with each
// folder's refs in chunk order. Each reference is resolved alone. Failures go straight into
// issues, and successes append their location to places, so every resolution failure precedes the
// duplicate issues added at the end.
Model model(const LayoutSpec& spec, const DeviceContext& context) {
    const AppResolver resolver(context);
    Model model;
    // Keyed with text::StandardLess, so duplicate issues come out in that key order; each location
    // list keeps the order of visiting.
    std::map<std::string, std::vector<std::string>, text::StandardLess> places;
    // A failed reference records no place, so it can never count towards a duplicate.
    auto resolve = [&](const std::string& ref, const std::string& location) -> std::optional<std::string> {
        const auto resolution = resolver.resolve(ref, location);
        if (resolution.issue()) {
            model.issues.push_back(*resolution.issue());
            return std::nullopt;
        }
        places[*resolution.bundleID()].push_back(location);
        return *resolution.bundleID();
    };
    if (spec.dock) {
        for (std::size_t i = 0; i < spec.dock->size(); ++i)
            if (auto id = resolve((*spec.dock)[i], "$.dock[" + std::to_string(i) + "]")) model.dock.push_back(*id);
    }
    const std::int64_t capacity = context.metrics.folderPageCapacity();
    for (std::size_t k = 0; k < spec.pages.size(); ++k) {
        std::vector<std::string> page;
        for (std::size_t i = 0; i < spec.pages[k].items.size(); ++i) {
            // Every ref inside a folder shares the folder item's location, so an app given twice
            // in one folder is placed twice at one path.
            const std::string location = "$.pages[" + std::to_string(k) + "].items[" + std::to_string(i) + "]";
            const SpecItem& item = spec.pages[k].items[i];
            if (const std::string* ref = item.appRef()) {
                if (auto id = resolve(*ref, location)) page.push_back(*id);
                continue;
            }
            const SpecFolder& folder = *item.folder();
            std::string text = folder.name + "{";
            // Cuts the raw refs before resolving them, failed ones included, so a piece can hold
            // fewer ids than its capacity, and a folder with no refs renders as G0{}. flatRefs is
            // present because the generator writes folders only with "items".
            for (const auto& piece : LayoutCompiler::chunk(*folder.contents.flatRefs(), capacity)) {
                text += "[";
                for (const auto& ref : piece)
                    if (auto id = resolve(ref, location)) text += *id + " ";
                text += "]";
            }
            page.push_back(text + "}");
        }
        // A page whose every ref failed is left out, as the compiled pages are expected to leave
        // it.
        if (!page.empty()) model.pages.push_back(std::move(page));
    }
    for (const auto& [id, locations] : places) {
        if (locations.size() < 2) continue;
        // The path is the second location, the first repeat, and candidates hold all of them. For
        // example, places ["$.dock[0]", "$.pages[0].items[0]"] for a1 give the path
        // $.pages[0].items[0] and the message "a1 is placed 2 times ($.dock[0],
        // $.pages[0].items[0]); ...".
        model.issues.emplace_back(ValidationSeverity::error, CompileIssueCode::duplicateRef, locations[1], id,
                                  std::vector<std::string>{}, locations,
                                  id + " is placed " + std::to_string(locations.size()) + " times (" +
                                      text::joined(locations, ", ") + "); an icon can only be in one place");
    }
    return model;
}

TEST(CompileModel, ReferencesPlacesAndPagesFollowTheResolver) {
    // The fixed seed makes every round reproducible, and each assertion prints the spec text so
    // that round can be rerun.
    ScreenGenerator gen(151215);
    int compiled = 0;
    int repeated = 0;
    for (int round = 0; round < 1500; ++round) {
        const DeviceContext context = gen.context();
        const std::string text = gen.spec(context);
        const SpecParseResult parsed = SpecParser::parse(text);
        ASSERT_TRUE(parsed.spec) << text;
        const Model expected = model(*parsed.spec, context);
        const CompileResult result = LayoutCompiler::compileJson(text, context);

        // The compile's own findings about references lead its report, in the model's order.
        std::vector<CompileIssue> references;
        // Keeps only the four reference codes; widget, page and validator findings in the same
        // report lie outside the model.
        for (const auto& issue : result.report.issues) {
            const auto code = compileIssueCodeFromRawValue(issue.code);
            if (code == CompileIssueCode::unknownBundleID || code == CompileIssueCode::unknownName ||
                code == CompileIssueCode::ambiguousName || code == CompileIssueCode::duplicateRef)
                references.push_back(issue);
        }
        // ASSERT ends the test at the first round whose reference issues differ from the model's.
        ASSERT_EQ(references, expected.issues) << text;
        for (const auto& issue : expected.issues) repeated += issue.code == "duplicate_ref" ? 1 : 0;
        // A compile that stops has no layout, so its issues are all this round can check.
        if (!result.layout) continue;

        ++compiled;
        std::vector<std::string> dock;
        for (const auto& entry : result.layout->dock.entries) dock.push_back(shape(entry));
        // Only a spec that names a dock gives the model a dock to compare.
        if (parsed.spec->dock) {
            EXPECT_EQ(dock, expected.dock) << text;
        }
        std::vector<std::vector<std::string>> pages;
        for (const auto& page : result.layout->pages) {
            std::vector<std::string> shapes;
            for (const auto& entry : page.entries) shapes.push_back(shape(entry));
            pages.push_back(std::move(shapes));
        }
        EXPECT_EQ(pages, expected.pages) << text;
    }
    // Both halves must be reached often enough to mean something.
    EXPECT_GT(compiled, 100);
    // Counted per duplicate issue, so one round can add several.
    EXPECT_GT(repeated, 300);
}

} // namespace

#include "commands.h"

#include "tessellon/actions/action_json.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/diagnostics/error_description.h"
#include "tessellon/dsl/layout_compiler.h"
#include "tessellon/dsl/spec_parser.h"
#include "tessellon/operations/change_summary.h"
#include "tessellon/state/layout_diff.h"
#include "tessellon/text/text.h"

#include <set>

namespace tessellon::cli {

namespace {

// An icon-state property list (binary, or XML after any white space); anything else is read as a spec.
bool isPropertyList(const std::string& data) {
    if (data.rfind("bplist", 0) == 0) return true;
    const std::size_t first = data.find_first_not_of(" \t\r\n");
    return first != std::string::npos && data[first] == '<';
}

HomeScreenLayout decodedFile(const std::string& data, const std::string& name) {
    try {
        return LayoutCodec::decode(Bytes(data.begin(), data.end()));
    } catch (const std::exception&) {
        throw CommandFailure{
            FailureKind::invalidSpec,
            {{"error", "invalid_layout_file"},
             {"message", name + " is not an icon-state property list: " + describe(std::current_exception())}}};
    }
}

// Grids larger than any device's: without a device there are no real metrics, and a
// diff must not refuse a page for its size.
DeviceMetrics roomyMetrics() {
    DeviceMetrics metrics;
    metrics.columns = 8;
    metrics.rows = 8;
    metrics.dockCapacity = 16;
    metrics.maxPages = 64;
    metrics.folderColumns = 4;
    metrics.folderRows = 4;
    metrics.folderMaxPages = 64;
    return metrics;
}

void collectApps(const HomeScreenLayout& layout, std::vector<InstalledApp>& apps, std::set<std::string>& seen) {
    const auto add = [&](const App& app) {
        if (seen.insert(app.displayIdentifier).second) apps.push_back({app.displayIdentifier, app.displayName});
    };
    const auto page = [&](const Page& page) {
        for (const LayoutEntry& entry : page.entries) {
            if (const App* app = entry.app()) add(*app);
            if (const Folder* folder = entry.folder())
                for (const auto& folderPage : folder->pages)
                    for (const App& app : folderPage) add(app);
        }
    };
    page(layout.dock);
    for (const Page& p : layout.pages) page(p);
}

// The spec compiled against `base` as if it were a device holding every app the two
// name: the base's apps with their names, and every other reference as an identifier.
HomeScreenLayout compiledFile(const std::string& data, const std::string& name,
                              const std::optional<HomeScreenLayout>& base) {
    const SpecParseResult parsed = SpecParser::parse(std::string_view(data), cliSpecWords());
    DeviceContext context;
    context.metrics = roomyMetrics();
    std::vector<InstalledApp> apps;
    std::set<std::string> seen;
    if (base) {
        context.baseline = *base;
        collectApps(*base, apps, seen);
    }
    if (parsed.spec) {
        std::set<std::string> names;
        for (const InstalledApp& app : apps)
            if (app.displayName) names.insert(text::lower(*app.displayName));
        const auto reference = [&](const std::string& ref) {
            if (!names.count(text::lower(ref)) && seen.insert(ref).second) apps.push_back({ref, std::nullopt});
        };
        if (parsed.spec->dock)
            for (const std::string& ref : *parsed.spec->dock) reference(ref);
        for (const SpecPage& page : parsed.spec->pages)
            for (const SpecItem& item : page.items) {
                if (const std::string* ref = item.appRef()) reference(*ref);
                if (const SpecFolder* folder = item.folder())
                    for (const std::string& ref : folder->allRefs()) reference(ref);
                // Without a base, the widgets the spec names stand on pages of their own.
                if (const WidgetRef* widget = item.widget(); widget && !base) {
                    PlistDict raw{{"elementType", PlistValue::string("widget")},
                                  {"iconType", PlistValue::string("custom")},
                                  {"displayIdentifier", PlistValue::string(widget->uuid)},
                                  {"widgetIdentifier", PlistValue::string(widget->uuid)},
                                  {"gridSize", PlistValue::string(widget->size.value_or("small"))}};
                    context.baseline.pages.push_back(Page{{LayoutEntry(Widget{std::move(raw)})}});
                }
            }
    }
    context.installedApps = std::move(apps);
    const CompileResult compiled = LayoutCompiler::compileJson(std::string_view(data), context, cliSpecWords());
    if (!compiled.layout || !compiled.report.ok())
        throw CommandFailure{FailureKind::invalidSpec,
                             {{"error", "invalid_spec"},
                              {"message", name + ": the layout spec has errors"},
                              {"errors", compileIssueObjects(compiled.report.errors())}}};
    return *compiled.layout;
}

} // namespace

Json diffDocument(const std::string& first, const std::string& firstName, const std::string& second,
                  const std::string& secondName) {
    // A property list is a whole layout; a spec is read against the other file when
    // that one is a property list, the second against the first otherwise.
    const bool firstIsList = isPropertyList(first);
    const bool secondIsList = isPropertyList(second);
    std::optional<HomeScreenLayout> a;
    std::optional<HomeScreenLayout> b;
    if (firstIsList) a = decodedFile(first, firstName);
    if (secondIsList) b = decodedFile(second, secondName);
    if (!a) a = compiledFile(first, firstName, b);
    if (!b) b = compiledFile(second, secondName, a);
    Json summary = Json::array();
    for (const LayoutChange& change : LayoutChangeSummary::summarize(*a, *b)) summary.push_back(change.description());
    return Json{{"summary", std::move(summary)}, {"diff", diffObjects(LayoutDiff::diff(*a, *b))}};
}

} // namespace tessellon::cli

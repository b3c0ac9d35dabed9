#include "commands.h"

#include "tessellon/actions/action_json.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/diagnostics/error_description.h"
#include "tessellon/dsl/app_resolver.h"
#include "tessellon/dsl/layout_compiler.h"
#include "tessellon/dsl/spec_parser.h"
#include "tessellon/model/plist_data.h"
#include "tessellon/operations/change_summary.h"
#include "tessellon/state/layout_diff.h"

#include <algorithm>
#include <set>

namespace quorvane::cli {

namespace {

// An icon-state property list in any form the library reads; anything else is read as a spec.
bool isPropertyList(const std::string& data) {
    return looksLikePlistData(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

HomeScreenLayout decodedFile(const std::string& data, const std::string& name) {
    try {
        // A key twice is compared as one reader takes it and applied as another.
        return LayoutCodec::decode(Bytes(data.begin(), data.end()), RepeatedPlistKeys::refused);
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

// The compiler's resolver over a device that holds `apps`, and nothing else.
AppResolver resolverOf(const std::vector<InstalledApp>& apps) {
    DeviceContext holding;
    holding.installedApps = apps;
    return AppResolver(holding);
}

// Whether `ref` names an app the resolver knows, as the compiler finds one: by identifier, or
// by name (several apps by one name too, which the compile then refuses as ambiguous).
bool names(const AppResolver& resolver, const std::string& ref) {
    const AppResolver::Resolution resolution = resolver.resolve(ref, "$");
    return resolution.isResolved() || resolution.issue()->code == rawValue(CompileIssueCode::ambiguousName);
}

std::vector<std::string> referencesOf(const LayoutSpec& spec) {
    std::vector<std::string> refs;
    if (spec.dock) refs.insert(refs.end(), spec.dock->begin(), spec.dock->end());
    for (const SpecPage& page : spec.pages)
        for (const SpecItem& item : page.items) {
            if (const std::string* ref = item.appRef()) refs.push_back(*ref);
            if (const SpecFolder* folder = item.folder())
                for (const std::string& ref : folder->allRefs()) refs.push_back(ref);
        }
    return refs;
}

[[noreturn]] void refuseSpec(const std::string& name, const CompileResult& compiled) {
    throw CommandFailure{FailureKind::invalidSpec,
                         {{"error", "invalid_spec"},
                          {"message", name + ": the layout spec has errors"},
                          {"errors", compileIssueObjects(compiled.report.errors())}}};
}

// The app references of a spec file; none when it does not parse (compiling it says why).
std::vector<std::string> referencesOf(const std::string& data) {
    const SpecParseResult parsed = SpecParser::parse(std::string_view(data), cliSpecWords());
    return parsed.spec ? referencesOf(*parsed.spec) : std::vector<std::string>();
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
        const AppResolver known = resolverOf(apps);
        for (const std::string& ref : referencesOf(*parsed.spec))
            if (!names(known, ref) && seen.insert(ref).second) apps.push_back({ref, std::nullopt});
        // Without a base, the widgets the spec names stand on pages of their own.
        for (const SpecPage& page : parsed.spec->pages)
            for (const SpecItem& item : page.items)
                if (const WidgetRef* widget = item.widget(); widget && !base) {
                    PlistDict raw{{"elementType", PlistValue::string("widget")},
                                  {"iconType", PlistValue::string("custom")},
                                  {"displayIdentifier", PlistValue::string(widget->uuid)},
                                  {"widgetIdentifier", PlistValue::string(widget->uuid)},
                                  {"gridSize", PlistValue::string(widget->size.value_or("small"))}};
                    context.baseline.pages.push_back(Page{{LayoutEntry(Widget{std::move(raw)})}});
                }
    }
    context.installedApps = std::move(apps);
    const CompileResult compiled = LayoutCompiler::compileJson(std::string_view(data), context, cliSpecWords());
    if (!compiled.layout || !compiled.report.ok()) refuseSpec(name, compiled);
    return *compiled.layout;
}

// The spec compiled as a write to the device would compile it.
HomeScreenLayout compiledOnDevice(const std::string& data, const std::string& name, const DeviceContext& device) {
    const CompileResult compiled = LayoutCompiler::compileJson(std::string_view(data), device, cliSpecWords());
    if (!compiled.layout || !compiled.report.ok()) refuseSpec(name, compiled);
    return *compiled.layout;
}

// The references of the spec files that no property list resolves, which a diff without a
// device compares as written: a spec's that name no app of the other file when it is a property
// list; between two specs, those each writes and the other does not, as either may be taken
// for an app of the other only then.
std::set<std::string> unresolvedReferences(const std::string& first, bool firstIsList, const HomeScreenLayout& a,
                                           const std::string& second, bool secondIsList, const HomeScreenLayout& b) {
    std::set<std::string> unresolved;
    const auto against = [&](const std::string& spec, const HomeScreenLayout& list) {
        std::vector<InstalledApp> apps;
        std::set<std::string> seen;
        collectApps(list, apps, seen);
        const AppResolver known = resolverOf(apps);
        for (const std::string& ref : referencesOf(spec))
            if (!names(known, ref)) unresolved.insert(ref);
    };
    if (firstIsList && secondIsList) return unresolved;
    if (!firstIsList && secondIsList) against(first, b);
    if (!secondIsList && firstIsList) against(second, a);
    if (firstIsList || secondIsList) return unresolved;
    const std::vector<std::string> firstRefs = referencesOf(first);
    const std::vector<std::string> secondRefs = referencesOf(second);
    const auto onlyIn = [](const std::vector<std::string>& refs, const std::vector<std::string>& other) {
        std::set<std::string> only;
        for (const std::string& ref : refs)
            if (std::find(other.begin(), other.end(), ref) == other.end()) only.insert(ref);
        return only;
    };
    const std::set<std::string> firstOnly = onlyIn(firstRefs, secondRefs);
    const std::set<std::string> secondOnly = onlyIn(secondRefs, firstRefs);
    if (firstOnly.empty() || secondOnly.empty()) return unresolved;
    unresolved.insert(firstOnly.begin(), firstOnly.end());
    unresolved.insert(secondOnly.begin(), secondOnly.end());
    return unresolved;
}

} // namespace

bool diffNeedsDevice(const std::string& first, const std::string& second) {
    return !isPropertyList(first) || !isPropertyList(second);
}

Json diffDocument(const std::string& first, const std::string& firstName, const std::string& second,
                  const std::string& secondName, const DeviceContext* device) {
    const bool firstIsList = isPropertyList(first);
    const bool secondIsList = isPropertyList(second);
    std::optional<HomeScreenLayout> a;
    std::optional<HomeScreenLayout> b;
    if (firstIsList) a = decodedFile(first, firstName);
    if (secondIsList) b = decodedFile(second, secondName);
    std::set<std::string> unresolved;
    if (device) {
        if (!a) a = compiledOnDevice(first, firstName, *device);
        if (!b) b = compiledOnDevice(second, secondName, *device);
    } else {
        // A property list is a whole layout; a spec is read against the other file when
        // that one is a property list, the second against the first otherwise.
        if (!a) a = compiledFile(first, firstName, b);
        if (!b) b = compiledFile(second, secondName, a);
        unresolved = unresolvedReferences(first, firstIsList, *a, second, secondIsList, *b);
    }
    Json summary = Json::array();
    for (const LayoutChange& change : LayoutChangeSummary::summarize(*a, *b)) summary.push_back(change.description());
    Json document{{"summary", std::move(summary)}, {"diff", diffObjects(LayoutDiff::diff(*a, *b))}};
    if (!unresolved.empty())
        document["unresolved"] = Json(std::vector<std::string>(unresolved.begin(), unresolved.end()));
    return document;
}

} // namespace quorvane::cli

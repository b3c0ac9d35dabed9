#include "tessellon/validation/layout_validator.h"

#include "tessellon/operations/grid_placement.h"
#include "tessellon/text/text.h"
#include "tessellon/validation/app_drop_prediction.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <unordered_set>
#include <unordered_map>

namespace tessellon {

namespace {

using Issues = std::vector<ValidationIssue>;
// Identifier -> its paths in walk order; ordered by identifier in the standard text order.
using Occurrences = std::vector<std::pair<std::string, std::vector<std::string>>>;

constexpr char DQ = '"';

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

std::string dec(std::int64_t n) { return std::to_string(n); }
std::string dec(std::size_t n) { return std::to_string(n); }

void addError(Issues& into, ValidationRule rule, std::string path, std::string message) {
    into.emplace_back(ValidationSeverity::error, rule, std::move(path), std::move(message));
}

void addWarning(Issues& into, ValidationRule rule, std::string path, std::string message) {
    into.emplace_back(ValidationSeverity::warning, rule, std::move(path), std::move(message));
}

void addIdentifiers(const HomeScreenLayout& layout, std::unordered_set<std::string>& into) {
    for (const auto& app : AppDropPrediction::apps(layout)) into.insert(app.displayIdentifier);
}

// Keys in which a device copy D and a target widget W differ, "gridSize" left out.
std::vector<std::string> beyondGridSize(const Widget& device, const Widget& target) {
    PlistDict d = device.raw;
    PlistDict w = target.raw;
    d.erase("gridSize");
    w.erase("gridSize");
    if (d == w) return {};
    std::set<std::string, text::StandardLess> keys;
    for (const auto& [key, value] : d) {
        auto it = w.find(key);
        if (it == w.end() || it->second != value) keys.insert(key);
    }
    for (const auto& [key, value] : w) {
        if (d.find(key) == d.end()) keys.insert(key);
    }
    return {keys.begin(), keys.end()};
}

// Every app identifier of the layout, as views into it.
void collectAppViews(const HomeScreenLayout& layout, std::unordered_set<std::string_view>& into) {
    auto page = [&](const Page& p) {
        for (const auto& entry : p.entries) {
            if (const App* app = entry.app()) {
                into.insert(app->displayIdentifier);
            } else if (const Folder* folder = entry.folder()) {
                for (const auto& folderPage : folder->pages)
                    for (const auto& member : folderPage) into.insert(member.displayIdentifier);
            }
        }
    };
    page(layout.dock);
    for (const auto& p : layout.pages) page(p);
}

// Sorts items with distinct keys in the standard text order. For ASCII keys that order
// is byte order, which spares the normalisation checks of a text comparison.
template <class Item, class Key>
void sortByText(std::vector<Item>& items, Key key) {
    const bool ascii = std::all_of(items.begin(), items.end(), [&](const Item& item) { return text::isAscii(key(item)); });
    if (ascii) {
        std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) { return key(a) < key(b); });
    } else {
        std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) { return text::less(key(a), key(b)); });
    }
}

} // namespace

namespace {

void appendNumber(std::string& into, std::size_t n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    into.append(digits, end);
}

} // namespace

// One path buffer serves every entry: the prefix stays, only the index is rewritten.
void LayoutValidator::forEachEntry(const HomeScreenLayout& layout, const EntryVisitor& body) {
    std::string path = "dock[";
    for (std::size_t i = 0; i < layout.dock.entries.size(); ++i) {
        path.resize(5);
        appendNumber(path, i);
        path += ']';
        body(layout.dock.entries[i], path);
    }
    for (std::size_t p = 0; p < layout.pages.size(); ++p) {
        const auto& entries = layout.pages[p].entries;
        path = "page[";
        appendNumber(path, p + 1);
        path += "][";
        const std::size_t prefix = path.size();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            path.resize(prefix);
            appendNumber(path, i);
            path += ']';
            body(entries[i], path);
        }
    }
}

void LayoutValidator::collectAppIdentifiers(const HomeScreenLayout& layout, std::unordered_set<std::string>& into) {
    forEachEntry(layout, [&](const LayoutEntry& entry, const std::string&) {
        if (const App* app = entry.app()) {
            into.insert(app->displayIdentifier);
        } else if (const Folder* folder = entry.folder()) {
            for (const auto& folderPage : folder->pages) {
                for (const auto& member : folderPage) into.insert(member.displayIdentifier);
            }
        }
    });
}

void LayoutValidator::validateFolder(const Folder& folder, const std::string& path, const DeviceMetrics& metrics,
                                     Issues& into) {
    if (folder.displayName.empty()) {
        addError(into, ValidationRule::folderName, path, "folder has an empty displayName (§8)");
    }
    bool holdsApp = false;
    for (const auto& folderPage : folder.pages) holdsApp = holdsApp || !folderPage.empty();
    if (!holdsApp) {
        addError(into, ValidationRule::folderEmpty, path,
                 "folder " + std::string(1, DQ) + folder.displayName + DQ + " has no non-empty page (§8)");
    }
    if (static_cast<std::int64_t>(folder.pages.size()) > metrics.folderMaxPages) {
        addError(into, ValidationRule::folderPageCount, path,
                 "folder " + std::string(1, DQ) + folder.displayName + DQ + " has " + dec(folder.pages.size()) +
                     " pages; device allows " + dec(metrics.folderMaxPages));
    }
    const std::int64_t capacity = metrics.folderPageCapacity();
    for (std::size_t f = 0; f < folder.pages.size(); ++f) {
        const auto count = static_cast<std::int64_t>(folder.pages[f].size());
        if (count > capacity) {
            addError(into, ValidationRule::folderPageCapacity, path + ".page[" + dec(f) + "]",
                     dec(count) + " apps; folder page capacity is " + dec(capacity) + " (" +
                         dec(metrics.folderColumns) + "×" + dec(metrics.folderRows) + ")");
        }
    }
}

void LayoutValidator::validateWidgetShape(const Widget& widget, const std::string& path, Issues& into) {
    std::vector<std::string> missing;
    auto require = [&](const char* key) {
        if (widget.raw.find(key) == widget.raw.end()) missing.emplace_back(key);
    };
    require("displayIdentifier");
    require("gridSize");
    require("iconType");
    if (widget.raw.find("elements") == widget.raw.end()) {
        require("elementType");
        require("widgetIdentifier");
    }
    if (!missing.empty()) {
        addError(into, ValidationRule::widgetShape, path,
                 "widget entry missing " + text::joined(missing, ", ") +
                     "; it must retain the wire shape verbatim (§8, invariant 7)");
    }
}

void LayoutValidator::appAvailabilityIssues(
    const HomeScreenLayout& layout, const ValidationContext& context,
    const std::vector<std::pair<std::string, std::vector<std::string>>>& occurrences, Issues& into) {
    (void)layout;
    if (context.installedApps) {
        const AppIdentifierSet& installed = *context.installedApps;
        // Views into the context's layouts, which outlive the sets.
        std::unordered_set<std::string_view> baselineIDs, trustedIDs, otherIDs;
        if (context.baseline) collectAppViews(*context.baseline, baselineIDs);
        for (const auto& source : context.trustedSources) collectAppViews(source, trustedIDs);
        for (const auto& source : context.appSourcesFromOtherDevices) collectAppViews(source, otherIDs);
        for (const auto& [id, paths] : occurrences) {
            const std::string& first = paths.front();
            if (installed.count(id) || baselineIDs.count(id)) continue;
            if (trustedIDs.count(id)) {
                addWarning(into, ValidationRule::uninstalledApp, first,
                           id + " is no longer installed. It was read from this device earlier (a snapshot), so "
                                "it is not invented, but SpringBoard will drop the entry and close the gap around "
                                "it (§10 Q3); the restored layout will not match the snapshot exactly");
            } else if (otherIDs.count(id)) {
                addWarning(into, ValidationRule::crossDeviceApp, first,
                           id + " is not installed here. It was read from another device, so the identifier is "
                                "real, not invented. SpringBoard will drop it and close the gap around it.");
            } else {
                addError(into, ValidationRule::unknownApp, first,
                         id + " is not installed: SpringBoard would silently drop it AND perturb the layout around "
                              "it (§10 Q3). Never invent a displayIdentifier (invariant 5)");
            }
        }
        return;
    }
    addWarning(into, ValidationRule::installedListUnavailable, "state",
               "installed-app list unavailable; app availability cannot be predicted. Identifiers without "
               "device-read provenance are refused.");
    std::unordered_set<std::string> provenance;
    if (context.baseline) addIdentifiers(*context.baseline, provenance);
    for (const auto& source : context.trustedSources) addIdentifiers(source, provenance);
    for (const auto& source : context.appSourcesFromOtherDevices) addIdentifiers(source, provenance);
    for (const auto& [id, paths] : occurrences) {
        if (provenance.count(id)) continue;
        addError(into, ValidationRule::unknownApp, paths.front(),
                 id + " has no device-read provenance and the installed-app list is unavailable. Never invent a "
                      "displayIdentifier.");
    }
}

std::vector<ValidationIssue> LayoutValidator::provenanceIssues(const HomeScreenLayout& layout,
                                                               const std::optional<HomeScreenLayout>& baseline,
                                                               const std::vector<HomeScreenLayout>& trustedSources) {
    Issues issues;
    if (!baseline) {
        bool unchecked = false;
        forEachEntry(layout, [&](const LayoutEntry& entry, const std::string&) {
            unchecked = unchecked || entry.isWidget() || entry.isUnknown();
        });
        if (unchecked) {
            addWarning(issues, ValidationRule::provenanceUnchecked, "state",
                       "no baseline state provided; widget provenance (§10 Q5) and .unknown verbatim-ness "
                       "unchecked");
        }
        return issues;
    }

    // Identifier (a view into the baseline) -> its last path.
    std::unordered_map<std::string_view, std::string> deviceAppPaths;
    std::unordered_map<std::string, std::vector<Widget>> deviceWidgets;
    std::vector<PlistValue> deviceUnknowns;
    auto catalogue = [&](const HomeScreenLayout& source, bool withApps) {
        forEachEntry(source, [&](const LayoutEntry& entry, const std::string& path) {
            if (const App* app = entry.app()) {
                if (withApps) deviceAppPaths[app->displayIdentifier] = path;
            } else if (const Folder* folder = entry.folder()) {
                if (!withApps) return;
                for (const auto& folderPage : folder->pages) {
                    for (const auto& member : folderPage) deviceAppPaths[member.displayIdentifier] = path;
                }
            } else if (const Widget* widget = entry.widget()) {
                deviceWidgets[widget->id()].push_back(*widget);
            } else if (const PlistValue* raw = entry.unknownValue()) {
                deviceUnknowns.push_back(*raw);
            }
        });
    };
    catalogue(*baseline, true);
    for (const auto& source : trustedSources) catalogue(source, false);

    std::unordered_set<std::string_view> present; // views into the layout
    forEachEntry(layout, [&](const LayoutEntry& entry, const std::string& path) {
        if (const App* app = entry.app()) {
            present.insert(app->displayIdentifier);
        } else if (const Folder* folder = entry.folder()) {
            for (const auto& folderPage : folder->pages) {
                for (const auto& member : folderPage) present.insert(member.displayIdentifier);
            }
        } else if (const Widget* widget = entry.widget()) {
            auto found = deviceWidgets.find(widget->id());
            if (found == deviceWidgets.end() || found->second.empty()) {
                addError(issues, ValidationRule::widgetProvenance, path,
                         "widget " + widget->elementSummary() + " (" + widget->id() +
                             ") was not read from the device; a synthesized widget is accepted but renders as a "
                             "dead blank tile (§10 Q5)");
                return;
            }
            const auto& candidates = found->second;
            bool matched = false;
            for (const auto& candidate : candidates) {
                if (beyondGridSize(candidate, *widget).empty()) {
                    matched = true;
                    break;
                }
            }
            if (!matched) {
                addError(issues, ValidationRule::widgetModified, path,
                         "widget " + widget->id() + " differs from the device's copy beyond gridSize (" +
                             text::joined(beyondGridSize(candidates.front(), *widget), ", ") +
                             "); preserve widget entries verbatim (invariant 7)");
                return;
            }
            const std::string size = widget->gridSize();
            if (DeviceMetrics::isKnownWidgetGridSize(size)) return;
            std::set<std::string, text::StandardLess> held;
            for (const auto& candidate : candidates) held.insert(candidate.gridSize());
            if (held.count(size)) return;
            std::vector<std::string> quoted;
            for (const auto& h : held) quoted.push_back(DQ + h + DQ);
            addError(issues, ValidationRule::widgetGridSize, path,
                     "widget " + widget->elementSummary() + " (" + widget->id() + ") resized to gridSize " + DQ +
                         size + DQ + ", which the device does not honour (it holds " + text::joined(quoted, " / ") +
                         "). Use one of " + text::joined(DeviceMetrics::widgetGridSizes(), ", ") +
                         "; a size SpringBoard cannot render may come back as a dead tile that still reads back " +
                         DQ + "clean" + DQ);
        } else if (const PlistValue* raw = entry.unknownValue()) {
            for (auto it = deviceUnknowns.begin(); it != deviceUnknowns.end(); ++it) {
                if (*it == *raw) {
                    // Each entry read from a device vouches for one target entry only.
                    deviceUnknowns.erase(it);
                    return;
                }
            }
            addError(issues, ValidationRule::unknownEntry, path,
                     "unrecognized entry shape that was not read verbatim from the device; refusing to write blind "
                     "(spec §12)");
        }
    });

    std::vector<const std::pair<const std::string_view, std::string>*> omitted;
    for (const auto& entry : deviceAppPaths)
        if (!present.count(entry.first)) omitted.push_back(&entry);
    sortByText(omitted, [](const std::pair<const std::string_view, std::string>* entry) { return entry->first; });
    for (const auto* entry : omitted) {
        const std::string id(entry->first);
        const std::string& path = entry->second;
        addWarning(issues, ValidationRule::omittedApp, path,
                   id + " is on the device's home screen but absent from this layout. SpringBoard will re-insert "
                        "it at the end of its former page (§10 Q2); " +
                       DQ + "remove from home screen" + DQ + " is not expressible");
    }
    return issues;
}

std::vector<ValidationIssue> LayoutValidator::validate(const HomeScreenLayout& layout,
                                                       const ValidationContext& context) {
    const DeviceMetrics& metrics = context.metrics;
    Issues issues;

    // Dock.
    const auto dockCount = static_cast<std::int64_t>(layout.dock.entries.size());
    if (dockCount == 0 || dockCount > metrics.dockCapacity) {
        addError(issues, ValidationRule::dockCapacity, "dock",
                 "dock has " + dec(dockCount) + " entries; device allows 1–" + dec(metrics.dockCapacity));
    }
    for (std::size_t i = 0; i < layout.dock.entries.size(); ++i) {
        if (!layout.dock.entries[i].isApp()) {
            addError(issues, ValidationRule::dockAppsOnly, "dock[" + dec(i) + "]",
                     "dock holds apps only: no folders, no widgets (§8)");
        }
    }

    // Page count.
    const auto pageCount = static_cast<std::int64_t>(layout.pages.size());
    if (pageCount > metrics.maxPages) {
        addError(issues, ValidationRule::pageCount, "pages",
                 dec(pageCount) + " pages exceeds the device ceiling of " + dec(metrics.maxPages) +
                     "; SpringBoard would re-pack them densely (§10 Q6) and the write would not verify");
    }

    // Pages: empty, slot budget, packing.
    const std::int64_t capacity = metrics.pageCapacity();
    const std::string grid = dec(metrics.columns) + "×" + dec(metrics.rows);
    for (std::size_t p = 0; p < layout.pages.size(); ++p) {
        const auto& entries = layout.pages[p].entries;
        const std::string pagePath = "page[" + dec(p + 1) + "]";
        if (entries.empty()) {
            addWarning(issues, ValidationRule::emptyPage, pagePath,
                       "empty page: SpringBoard re-packs pages densely and will likely drop it (untested; expect "
                       "an unclean verify)");
            continue;
        }
        std::int64_t slots = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Widget* widget = entries[i].widget();
            if (!widget) {
                slots = saturatingAdd(slots, 1);
                continue;
            }
            const std::string size = widget->gridSize();
            if (auto cost = metrics.widgetSlotCost(size)) {
                slots = saturatingAdd(slots, *cost);
            } else {
                slots = saturatingAdd(slots, 4);
                addWarning(issues, ValidationRule::widgetGridSize, pagePath + "[" + dec(i) + "]",
                           "unrecognized gridSize " + std::string(1, DQ) + size + DQ +
                               ": slot cost unknown, counting as small (4)");
            }
        }
        if (slots > capacity) {
            addError(issues, ValidationRule::pageCapacity, pagePath,
                     dec(slots) + " slots used; page capacity is " + dec(capacity) + " (" + grid +
                         "; app/folder = 1, widgets by gridSize). Overflow ripples entries onto the next page "
                         "(§10 Q3/Q6)");
            continue;
        }
        const auto rowsUsed = static_cast<std::int64_t>(GridPlacement::rowCount(GridPlacement::place(entries, metrics)));
        if (rowsUsed > metrics.rows) {
            addError(issues, ValidationRule::pageCapacity, pagePath,
                     dec(slots) + " slots used fits the " + dec(capacity) + "-slot budget, but the entries pack to " +
                         dec(rowsUsed) + " rows on a " + grid +
                         " grid. Widget blocks leave cells later entries cannot fill in this order. Reorder or move "
                         "entries; overflow ripples onto the next page (§10 Q3/Q6)");
        }
    }

    // Entries: folders, widget shapes, identifier occurrences.
    Occurrences occurrences;
    std::unordered_map<std::string, std::size_t> slots; // identifier -> its place in occurrences
    auto pathsOf = [&](const std::string& id) -> std::vector<std::string>& {
        const auto [it, added] = slots.try_emplace(id, occurrences.size());
        if (added) occurrences.emplace_back(id, std::vector<std::string>());
        return occurrences[it->second].second;
    };
    forEachEntry(layout, [&](const LayoutEntry& entry, const std::string& path) {
        if (const App* app = entry.app()) {
            pathsOf(app->displayIdentifier).push_back(path);
        } else if (const Folder* folder = entry.folder()) {
            validateFolder(*folder, path, metrics, issues);
            for (std::size_t f = 0; f < folder->pages.size(); ++f) {
                for (std::size_t j = 0; j < folder->pages[f].size(); ++j) {
                    pathsOf(folder->pages[f][j].displayIdentifier)
                        .push_back(path + ".page[" + dec(f) + "][" + dec(j) + "]");
                }
            }
        } else if (const Widget* widget = entry.widget()) {
            validateWidgetShape(*widget, path, issues);
        }
    });
    sortByText(occurrences, [](const Occurrences::value_type& item) -> const std::string& { return item.first; });

    // Duplicates, in identifier order.
    for (const auto& [id, paths] : occurrences) {
        if (paths.size() < 2) continue;
        addError(issues, ValidationRule::duplicateApp, paths[1],
                 id + " appears " + dec(paths.size()) + " times (" + text::joined(paths, ", ") +
                     "); refusing to reproduce Configurator's duplicate bug (§8)");
    }

    // App availability.
    appAvailabilityIssues(layout, context, occurrences, issues);

    // Cross-device layout.
    if (!context.appSourcesFromOtherDevices.empty()) {
        addWarning(issues, ValidationRule::crossDeviceLayout, "state",
                   "This layout uses app provenance from another device. It will be validated against this device "
                   "and read back after applying; predicted app drops and any additional drift will be reported "
                   "separately.");
    }

    // Predicted drops of apps that came from other layouts.
    if (!context.appSourcesFromOtherDevices.empty()) {
        std::unordered_set<std::string> sourceIDs;
        for (const auto& source : context.trustedSources) addIdentifiers(source, sourceIDs);
        for (const auto& source : context.appSourcesFromOtherDevices) addIdentifiers(source, sourceIDs);
        std::vector<App> kept;
        for (auto& app : AppDropPrediction::missing(layout, context.baseline, context.installedApps)) {
            if (sourceIDs.count(app.displayIdentifier)) kept.push_back(std::move(app));
        }
        if (!kept.empty()) {
            addWarning(issues, ValidationRule::predictedAppDrops, "state", AppDropPrediction::warning(kept));
        }
    }

    // Provenance of widgets, unrecognised entries and omitted apps.
    for (auto& issue : provenanceIssues(layout, context.baseline, context.trustedSources)) {
        issues.push_back(std::move(issue));
    }
    return issues;
}

} // namespace tessellon

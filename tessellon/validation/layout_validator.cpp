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
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace tessellon {

namespace {

using Issues = std::vector<ValidationIssue>;

// Where an entry stands: the dock (list 0) or page `list`, its index there, and for an app
// inside a folder, the folder's page and its place on it. Paths are written out only for
// the few places an issue names.
struct Place {
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    std::size_t list = 0;
    std::size_t entry = 0;
    std::size_t folderPage = none;
    std::size_t member = none;

    Place inFolder(std::size_t f, std::size_t j) const { return {list, entry, f, j}; }
};

void appendNumber(std::string& into, std::size_t n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    into.append(digits, end);
}

// "dock[i]", "page[p][i]", and for a folder's app that path with ".page[f][j]".
std::string pathOf(const Place& place) {
    std::string path = place.list == 0 ? "dock[" : "page[";
    if (place.list != 0) {
        appendNumber(path, place.list);
        path += "][";
    }
    appendNumber(path, place.entry);
    path += ']';
    if (place.member != Place::none) {
        path += ".page[";
        appendNumber(path, place.folderPage);
        path += "][";
        appendNumber(path, place.member);
        path += ']';
    }
    return path;
}

// The dock's entries, then each page's, in the order forEachEntry visits them.
template <class Body>
void forEachPlacedEntry(const HomeScreenLayout& layout, Body&& body) {
    for (std::size_t i = 0; i < layout.dock.entries.size(); ++i) body(layout.dock.entries[i], Place{0, i});
    for (std::size_t p = 0; p < layout.pages.size(); ++p) {
        const auto& entries = layout.pages[p].entries;
        for (std::size_t i = 0; i < entries.size(); ++i) body(entries[i], Place{p + 1, i});
    }
}

// Where one app identifier occurs, in walk order; nearly every identifier occurs once.
struct Occurrence {
    const std::string* id; // into the layout
    Place first;
    std::vector<Place> more;
};

// Every app identifier of a layout in the order first met, and where each is in that list.
struct Occurrences {
    std::vector<Occurrence> items;
    std::unordered_map<std::string_view, std::size_t> byID;

    bool contains(std::string_view id) const { return byID.count(id) > 0; }
};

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
    AppDropPrediction::forEachApp(layout, [&](const App& app) { into.insert(app.displayIdentifier); });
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
    const bool ascii =
        std::all_of(items.begin(), items.end(), [&](const Item& item) { return text::isAscii(key(item)); });
    if (ascii) {
        std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) { return key(a) < key(b); });
    } else {
        std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) { return text::less(key(a), key(b)); });
    }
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

namespace {

// A widget whose gridSize names no known size is budgeted as a small widget on a
// full-width grid.
constexpr std::int64_t unknownWidgetSlotCost = 4;

// Whether the device's layout holds a folder of that name.
bool holdsFolderNamed(const std::optional<HomeScreenLayout>& baseline, std::string_view name) {
    if (!baseline) return false;
    bool held = false;
    LayoutValidator::forEachEntry(*baseline, [&](const LayoutEntry& entry, const std::string&) {
        const Folder* folder = entry.folder();
        held = held || (folder && folder->displayName == name);
    });
    return held;
}

// `emptyNameHeld`: the device already holds a folder without a name, which a layout read from
// it and written back keeps.
void folderIssues(const Folder& folder, const std::string& path, const DeviceMetrics& metrics, bool emptyNameHeld,
                  Issues& into) {
    if (folder.displayName.empty() && !emptyNameHeld) {
        addError(into, ValidationRule::folderName, path, "folder has an empty displayName");
    }
    bool holdsApp = false;
    for (const auto& folderPage : folder.pages) holdsApp = holdsApp || !folderPage.empty();
    if (!holdsApp) {
        addError(into, ValidationRule::folderEmpty, path,
                 "folder " + std::string(1, DQ) + folder.displayName + DQ + " has no non-empty page");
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

void widgetShapeIssues(const Widget& widget, const std::string& path, Issues& into) {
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
                 "widget entry missing " + text::joined(missing, ", ") + "; it must retain the wire shape verbatim");
    }
}

void dockIssues(const Page& dock, const DeviceMetrics& metrics, Issues& into) {
    const auto dockCount = static_cast<std::int64_t>(dock.entries.size());
    if (dockCount == 0 || dockCount > metrics.dockCapacity) {
        addError(into, ValidationRule::dockCapacity, "dock",
                 "dock has " + dec(dockCount) + " entries; device allows 1–" + dec(metrics.dockCapacity));
    }
    for (std::size_t i = 0; i < dock.entries.size(); ++i) {
        if (!dock.entries[i].isApp()) {
            addError(into, ValidationRule::dockAppsOnly, "dock[" + dec(i) + "]",
                     "dock holds apps only: no folders, no widgets");
        }
    }
}

void pageCountIssues(const HomeScreenLayout& layout, const DeviceMetrics& metrics, Issues& into) {
    const auto pageCount = static_cast<std::int64_t>(layout.pages.size());
    if (pageCount > metrics.maxPages) {
        addError(into, ValidationRule::pageCount, "pages",
                 dec(pageCount) + " pages exceeds the device ceiling of " + dec(metrics.maxPages) +
                     "; SpringBoard would re-pack them densely and the write would not verify");
    }
}

// The slots a page's entries take: one per app or folder, widgets by gridSize.
std::int64_t slotsUsed(const std::vector<LayoutEntry>& entries, const std::string& pagePath,
                       const DeviceMetrics& metrics, Issues& into) {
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
            slots = saturatingAdd(slots, unknownWidgetSlotCost);
            addWarning(into, ValidationRule::widgetGridSize, pagePath + "[" + dec(i) + "]",
                       "unrecognized gridSize " + std::string(1, DQ) + size + DQ +
                           ": slot cost unknown, counting as small (" + dec(unknownWidgetSlotCost) + ")");
        }
    }
    return slots;
}

// Empty pages, the slot budget, then whether the entries pack into the grid's rows.
void pageIssues(const Page& page, const std::string& pagePath, const DeviceMetrics& metrics, Issues& into) {
    const auto& entries = page.entries;
    if (entries.empty()) {
        addWarning(into, ValidationRule::emptyPage, pagePath,
                   "empty page: SpringBoard re-packs pages densely and will likely drop it (untested; expect "
                   "an unclean verify)");
        return;
    }
    const std::int64_t capacity = metrics.pageCapacity();
    const std::string grid = dec(metrics.columns) + "×" + dec(metrics.rows);
    const std::int64_t slots = slotsUsed(entries, pagePath, metrics, into);
    if (slots > capacity) {
        addError(into, ValidationRule::pageCapacity, pagePath,
                 dec(slots) + " slots used; page capacity is " + dec(capacity) + " (" + grid +
                     "; app/folder = 1, widgets by gridSize). Overflow ripples entries onto the next page");
        return;
    }
    // Entries of one cell each fill the grid row by row: within the slot budget they fit its rows.
    const bool singleCells =
        std::none_of(entries.begin(), entries.end(), [](const LayoutEntry& e) { return e.isWidget(); });
    if (singleCells && metrics.columns >= 1 && metrics.rows >= 1) return;
    const auto rowsUsed = static_cast<std::int64_t>(GridPlacement::rowCount(GridPlacement::place(entries, metrics)));
    if (rowsUsed > metrics.rows) {
        addError(into, ValidationRule::pageCapacity, pagePath,
                 dec(slots) + " slots used fits the " + dec(capacity) + "-slot budget, but the entries pack to " +
                     dec(rowsUsed) + " rows on a " + grid +
                     " grid. Widget blocks leave cells later entries cannot fill in this order. Reorder or move "
                     "entries; overflow ripples onto the next page");
    }
}

// Checks each folder and widget shape and returns where every app identifier occurs.
Occurrences entryIssues(const HomeScreenLayout& layout, const ValidationContext& context, Issues& into) {
    const bool emptyNameHeld = holdsFolderNamed(context.baseline, "");
    Occurrences occurrences;
    auto place = [&](const std::string& id, const Place& where) {
        const auto [it, added] = occurrences.byID.try_emplace(id, occurrences.items.size());
        if (added) occurrences.items.push_back({&id, where, {}});
        else occurrences.items[it->second].more.push_back(where);
    };
    forEachPlacedEntry(layout, [&](const LayoutEntry& entry, const Place& where) {
        if (const App* app = entry.app()) {
            place(app->displayIdentifier, where);
        } else if (const Folder* folder = entry.folder()) {
            folderIssues(*folder, pathOf(where), context.metrics, emptyNameHeld, into);
            for (std::size_t f = 0; f < folder->pages.size(); ++f) {
                for (std::size_t j = 0; j < folder->pages[f].size(); ++j)
                    place(folder->pages[f][j].displayIdentifier, where.inFolder(f, j));
            }
        } else if (const Widget* widget = entry.widget()) {
            widgetShapeIssues(*widget, pathOf(where), into);
        }
    });
    return occurrences;
}

// The occurrences that pass `test`, in identifier order: only those are sorted.
template <class Test>
std::vector<const Occurrence*> inTextOrder(const Occurrences& occurrences, Test test) {
    std::vector<const Occurrence*> chosen;
    for (const auto& occurrence : occurrences.items)
        if (test(occurrence)) chosen.push_back(&occurrence);
    sortByText(chosen, [](const Occurrence* occurrence) -> const std::string& { return *occurrence->id; });
    return chosen;
}

// In identifier order.
void duplicateIssues(const Occurrences& occurrences, Issues& into) {
    for (const Occurrence* repeated :
         inTextOrder(occurrences, [](const Occurrence& occurrence) { return !occurrence.more.empty(); })) {
        std::vector<std::string> paths{pathOf(repeated->first)};
        for (const auto& where : repeated->more) paths.push_back(pathOf(where));
        addError(into, ValidationRule::duplicateApp, paths[1],
                 *repeated->id + " appears " + dec(paths.size()) + " times (" + text::joined(paths, ", ") +
                     "); refusing to reproduce Configurator's duplicate bug");
    }
}

// With the installed list: each identifier is installed, known from this device earlier,
// known from another device, or invented.
void installedAppIssues(const AppIdentifierSet& installed, const ValidationContext& context,
                        const Occurrences& occurrences, Issues& into) {
    const auto missing =
        inTextOrder(occurrences, [&](const Occurrence& occurrence) { return installed.count(*occurrence.id) == 0; });
    if (missing.empty()) return;
    // Views into the context's layouts, which outlive the sets. Made only once an app is
    // not installed: usually every one is, and the sets would cost more than the checks.
    std::unordered_set<std::string_view> baselineIDs, trustedIDs, otherIDs;
    if (context.baseline) collectAppViews(*context.baseline, baselineIDs);
    for (const auto& source : context.trustedSources) collectAppViews(source, trustedIDs);
    for (const auto& source : context.appSourcesFromOtherDevices) collectAppViews(source, otherIDs);
    for (const Occurrence* occurrence : missing) {
        const std::string& id = *occurrence->id;
        if (baselineIDs.count(id)) continue;
        if (trustedIDs.count(id)) {
            addWarning(into, ValidationRule::uninstalledApp, pathOf(occurrence->first),
                       id + " is no longer installed. It was read from this device earlier (a snapshot), so "
                            "it is not invented, but SpringBoard will drop the entry and close the gap around "
                            "it; the restored layout will not match the snapshot exactly");
        } else if (otherIDs.count(id)) {
            addWarning(into, ValidationRule::crossDeviceApp, pathOf(occurrence->first),
                       id + " is not installed here. It was read from another device, so the identifier is "
                            "real, not invented. SpringBoard will drop it and close the gap around it.");
        } else {
            addError(into, ValidationRule::unknownApp, pathOf(occurrence->first),
                     id + " is not installed: SpringBoard would silently drop it AND perturb the layout around "
                          "it. Never invent a displayIdentifier");
        }
    }
}

// Without the installed list only identifiers read from a device pass.
void unlistedAppIssues(const ValidationContext& context, const Occurrences& occurrences, Issues& into) {
    addWarning(into, ValidationRule::installedListUnavailable, "state",
               "installed-app list unavailable; app availability cannot be predicted. Identifiers without "
               "device-read provenance are refused.");
    std::unordered_set<std::string> provenance;
    if (context.baseline) addIdentifiers(*context.baseline, provenance);
    for (const auto& source : context.trustedSources) addIdentifiers(source, provenance);
    for (const auto& source : context.appSourcesFromOtherDevices) addIdentifiers(source, provenance);
    for (const Occurrence* occurrence : inTextOrder(
             occurrences, [&](const Occurrence& occurrence) { return provenance.count(*occurrence.id) == 0; })) {
        addError(into, ValidationRule::unknownApp, pathOf(occurrence->first),
                 *occurrence->id +
                     " has no device-read provenance and the installed-app list is unavailable. Never invent a "
                     "displayIdentifier.");
    }
}

void appAvailabilityIssues(const ValidationContext& context, const Occurrences& occurrences, Issues& into) {
    if (context.installedApps) {
        installedAppIssues(*context.installedApps, context, occurrences, into);
    } else {
        unlistedAppIssues(context, occurrences, into);
    }
}

// A layout built with apps from other devices: say so, and name the apps from other
// layouts that the device is expected to drop.
void crossDeviceIssues(const HomeScreenLayout& layout, const ValidationContext& context, Issues& into) {
    if (context.appSourcesFromOtherDevices.empty()) return;
    addWarning(into, ValidationRule::crossDeviceLayout, "state",
               "This layout uses app provenance from another device. It will be validated against this device "
               "and read back after applying; predicted app drops and any additional drift will be reported "
               "separately.");
    std::unordered_set<std::string> sourceIDs;
    for (const auto& source : context.trustedSources) addIdentifiers(source, sourceIDs);
    for (const auto& source : context.appSourcesFromOtherDevices) addIdentifiers(source, sourceIDs);
    std::vector<App> kept;
    for (auto& app : AppDropPrediction::missing(layout, context.baseline, context.installedApps)) {
        if (sourceIDs.count(app.displayIdentifier)) kept.push_back(std::move(app));
    }
    if (!kept.empty()) {
        addWarning(into, ValidationRule::predictedAppDrops, "state", AppDropPrediction::warning(kept));
    }
}

// What the device holds: its apps (from the baseline only), and the widgets and
// unrecognised entries of the baseline and of every trusted source. Views into those
// layouts, which outlive the catalogue.
struct DeviceCatalogue {
    // The device's apps that the layout leaves out -> the last place of each.
    std::unordered_map<std::string_view, Place> omittedApps;
    std::unordered_map<std::string, std::vector<const Widget*>> widgets;
    std::vector<const PlistValue*> unknowns;

    // The apps only with `present`, every app identifier of the layout.
    void add(const HomeScreenLayout& source, const Occurrences* present) {
        auto app = [&](const std::string& id, const Place& where) {
            if (!present->contains(id)) omittedApps.insert_or_assign(id, where);
        };
        forEachPlacedEntry(source, [&](const LayoutEntry& entry, const Place& where) {
            if (const App* found = entry.app()) {
                if (present) app(found->displayIdentifier, where);
            } else if (const Folder* folder = entry.folder()) {
                if (!present) return;
                for (const auto& folderPage : folder->pages) {
                    for (const auto& member : folderPage) app(member.displayIdentifier, where);
                }
            } else if (const Widget* widget = entry.widget()) {
                widgets[widget->id()].push_back(widget);
            } else if (const PlistValue* raw = entry.unknownValue()) {
                unknowns.push_back(raw);
            }
        });
    }
};

void uncheckedProvenanceIssues(const HomeScreenLayout& layout, Issues& into) {
    bool unchecked = false;
    forEachPlacedEntry(layout, [&](const LayoutEntry& entry, const Place&) {
        unchecked = unchecked || entry.isWidget() || entry.isUnknown();
    });
    if (unchecked) {
        addWarning(into, ValidationRule::provenanceUnchecked, "state",
                   "no baseline state provided; widget provenance and .unknown verbatim-ness "
                   "unchecked");
    }
}

// A widget must be a device copy, changed at most in its gridSize, and resized only to a
// size the device renders.
void widgetProvenanceIssues(const Widget& widget, const std::string& path, const DeviceCatalogue& device,
                            Issues& into) {
    auto found = device.widgets.find(widget.id());
    if (found == device.widgets.end() || found->second.empty()) {
        addError(into, ValidationRule::widgetProvenance, path,
                 "widget " + widget.elementSummary() + " (" + widget.id() +
                     ") was not read from the device; a synthesized widget is accepted but renders as a "
                     "dead blank tile");
        return;
    }
    const auto& candidates = found->second;
    const bool matched = std::any_of(candidates.begin(), candidates.end(), [&](const Widget* candidate) {
        return beyondGridSize(*candidate, widget).empty();
    });
    if (!matched) {
        addError(into, ValidationRule::widgetModified, path,
                 "widget " + widget.id() + " differs from the device's copy beyond gridSize (" +
                     text::joined(beyondGridSize(*candidates.front(), widget), ", ") +
                     "); preserve widget entries verbatim");
        return;
    }
    const std::string size = widget.gridSize();
    if (DeviceMetrics::isKnownWidgetGridSize(size)) return;
    std::set<std::string, text::StandardLess> held;
    for (const Widget* candidate : candidates) held.insert(candidate->gridSize());
    if (held.count(size)) return;
    std::vector<std::string> quoted;
    for (const auto& h : held) quoted.push_back(DQ + h + DQ);
    addError(into, ValidationRule::widgetGridSize, path,
             "widget " + widget.elementSummary() + " (" + widget.id() + ") resized to gridSize " + DQ + size + DQ +
                 ", which the device does not honour (it holds " + text::joined(quoted, " / ") + "). Use one of " +
                 text::joined(DeviceMetrics::widgetGridSizes(), ", ") +
                 "; a size SpringBoard cannot render may come back as a dead tile that still reads back " + DQ +
                 "clean" + DQ);
}

// Each unrecognised entry must match one the device holds; each device entry vouches for
// one target entry only.
void unknownEntryIssues(const PlistValue& raw, const std::string& path, std::vector<const PlistValue*>& unvouched,
                        Issues& into) {
    const auto it =
        std::find_if(unvouched.begin(), unvouched.end(), [&](const PlistValue* held) { return *held == raw; });
    if (it != unvouched.end()) {
        unvouched.erase(it);
        return;
    }
    addError(into, ValidationRule::unknownEntry, path,
             "unrecognized entry shape that was not read verbatim from the device; refusing to write blind");
}

// Apps on the device's home screen that the layout leaves out, in identifier order.
void omittedAppIssues(const DeviceCatalogue& device, Issues& into) {
    std::vector<const std::pair<const std::string_view, Place>*> omitted;
    for (const auto& entry : device.omittedApps) omitted.push_back(&entry);
    sortByText(omitted, [](const std::pair<const std::string_view, Place>* entry) { return entry->first; });
    for (const auto* entry : omitted) {
        addWarning(into, ValidationRule::omittedApp, pathOf(entry->second),
                   std::string(entry->first) +
                       " is on the device's home screen but absent from this layout. SpringBoard will re-insert "
                       "it at the end of " +
                       (entry->second.list == 0 ? "the dock" : "its former page") + "; " + DQ +
                       "remove from home screen" + DQ + " is not expressible");
    }
}

// Widgets, unrecognised entries and omitted apps, against what the device holds. `present`
// holds every app identifier of the layout.
void provenanceIssues(const HomeScreenLayout& layout, const Occurrences& present,
                      const std::optional<HomeScreenLayout>& baseline,
                      const std::vector<HomeScreenLayout>& trustedSources, Issues& into) {
    if (!baseline) {
        uncheckedProvenanceIssues(layout, into);
        return;
    }
    DeviceCatalogue device;
    device.add(*baseline, &present);
    for (const auto& source : trustedSources) device.add(source, nullptr);

    forEachPlacedEntry(layout, [&](const LayoutEntry& entry, const Place& where) {
        if (const Widget* widget = entry.widget()) {
            widgetProvenanceIssues(*widget, pathOf(where), device, into);
        } else if (const PlistValue* raw = entry.unknownValue()) {
            unknownEntryIssues(*raw, pathOf(where), device.unknowns, into);
        }
    });
    omittedAppIssues(device, into);
}

} // namespace

std::vector<ValidationIssue> LayoutValidator::validate(const HomeScreenLayout& layout,
                                                       const ValidationContext& context) {
    const DeviceMetrics& metrics = context.metrics;
    Issues issues;
    dockIssues(layout.dock, metrics, issues);
    pageCountIssues(layout, metrics, issues);
    for (std::size_t p = 0; p < layout.pages.size(); ++p) {
        pageIssues(layout.pages[p], "page[" + dec(p + 1) + "]", metrics, issues);
    }
    const Occurrences occurrences = entryIssues(layout, context, issues);
    duplicateIssues(occurrences, issues);
    appAvailabilityIssues(context, occurrences, issues);
    crossDeviceIssues(layout, context, issues);
    provenanceIssues(layout, occurrences, context.baseline, context.trustedSources, issues);
    return issues;
}

} // namespace tessellon

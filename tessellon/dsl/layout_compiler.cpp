/*
 * Compiles a layout spec against a device context into a home-screen layout and a report. A
 * Compilation object runs once. It indexes the baseline's apps and widgets, resolves every dock
 * and page reference, and checks repeats and page numbering; if any issue is an error, it stops
 * with only the issues. Otherwise it assembles the pages (all replaced in full mode, replaced by
 * number in patch mode) and the dock, keeping what the spec left alone minus what it moved
 * elsewhere, and drops empty pages. It then validates while the diff and summary run on the
 * executor.
 */
#include "tessellon/dsl/layout_compiler.h"

#include "tessellon/dsl/app_resolver.h"
#include "tessellon/dsl/spec_parser.h"
#include "tessellon/operations/change_summary.h"
#include "tessellon/state/layout_diff.h"
#include "tessellon/text/text.h"
#include "tessellon/validation/layout_validator.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>

namespace tessellon {

namespace {

// Resolved identifiers are views into the spec or into the compilation's own store.
struct ResolvedFolder {
    std::string name;
    // One vector per folder interior page; an empty flat list gives no interior pages.
    std::vector<std::vector<std::string_view>> pages;
};

// A spec item after resolution: a bundle identifier, a folder or a device widget.
using ResolvedItem = std::variant<std::string_view, ResolvedFolder, Widget>;

// Where a reference stands in the spec: the dock's item `index`, or item `index` of page
// `page`. Written out only for the issues that name it.
struct SpecLocation {
    // The largest size_t, which no real page index reaches, so it marks the dock.
    static constexpr std::size_t dock = static_cast<std::size_t>(-1);

    std::size_t page = dock;
    std::size_t index = 0;

    // Zero-based spec indices: {dock, 2} gives "$.dock[2]", and {1, 3} gives
    // "$.pages[1].items[3]".
    std::string text() const {
        if (page == dock) return "$.dock[" + std::to_string(index) + "]";
        return "$.pages[" + std::to_string(page) + "].items[" + std::to_string(index) + "]";
    }
};

// Every place the spec puts one app, in spec order; nearly every app has one.
struct Placements {
    SpecLocation first;
    std::vector<SpecLocation> more;

    // Always at least one, since `first` is set when the entry is made.
    std::size_t count() const { return 1 + more.size(); }
    std::vector<std::string> texts() const {
        std::vector<std::string> all{first.text()};
        for (const auto& location : more) all.push_back(location.text());
        return all;
    }
};

struct ResolvedPage {
    // Absent in full mode; required and unique in patch mode (checkPageNumbers).
    std::optional<std::int64_t> number;
    std::vector<ResolvedItem> items;
};

// Where a baseline page widget stands: the one instance a spec reference means.
struct IndexedWidget {
    Widget widget;
    // One-based page number and zero-based entry index in the baseline page; both must match for
    // isPlacedInstance.
    std::int64_t pageNumber;
    std::size_t entryIndex;
};

struct AssembledPage {
    Page page;
    // True when the spec gave this page's items, false when the page was carried over from the
    // baseline; it picks the dropped-page message.
    bool replaced;
    // The page's number before empty pages are dropped: the spec position plus one in full mode,
    // the patch number otherwise.
    std::int64_t sourceNumber;
    // The leading entries the spec placed; those after them the device held (re-anchored widgets).
    std::size_t ownEntries = 0;
};

// Where a compiled page came from, to tell whose entry breaks a rule.
struct PageOrigin {
    std::int64_t sourceNumber;
    std::size_t ownEntries;
};

// pageLabel(3) gives "page 3".
std::string pageLabel(std::int64_t number) { return "page " + std::to_string(number); }

// didYouMean is always empty for issues made here; only the resolver fills it.
CompileIssue issue(ValidationSeverity severity, CompileIssueCode code, std::optional<std::string> path,
                   std::optional<std::string> value, std::string message, std::vector<std::string> candidates = {}) {
    return CompileIssue(severity, code, std::move(path), std::move(value), {}, std::move(candidates),
                        std::move(message));
}

std::string widgetName(const Widget& widget) { return "widget " + widget.elementSummary() + " (" + widget.id() + ")"; }

class Compilation {
public:
    // installed_ is declared before resolver_, so it exists when the resolver borrows it; it stays
    // empty until awaitInstalled fills it. Without installedApps, installedViews_ stays empty and
    // every reference goes through the resolver.
    Compilation(const LayoutSpec& spec, const DeviceContext& context, std::vector<CompileIssue> parserIssues,
                const SpecWords& words, Executor& executor)
        : spec_(spec), context_(context), words_(words), executor_(executor), issues_(std::move(parserIssues)),
          resolver_(AppResolver::deferred(context, installed_)) {
        if (!context.installedApps) return;
        installedViews_.reserve(context.installedApps->size());
        for (const auto& app : *context.installedApps) installedViews_.insert(app.bundleID);
    }

    CompileResult run() {
        // The ordered set of installed identifiers takes long to build for a device with
        // thousands of apps, and only the resolver's rarer cases, the validation and the
        // result need it: it is built while the spec is resolved against a hash of views.
        installedSoon_ = startBeside(executor_, [this] { return context_.installedIdentifiers(); });
        // Must come first: resolvePages reads widgetsByID_ to find widgets, and assembly reads
        // appsByID_ to copy apps.
        indexBaseline();
        resolveDock();
        resolvePages();
        // Runs only after all references are recorded, since a repeat is known only once every
        // placement is in.
        checkDuplicates();
        checkPageNumbers();
        // Parser errors passed in also stop here. The result has issues only: no layout, diff or
        // summary.
        if (hasErrors(issues_)) return stopped();

        // Both assemblers fill ownEntries before appending device widgets after the spec's
        // entries.
        std::vector<AssembledPage> pages = spec_.isPatch() ? assemblePatch() : assembleFull();
        Page dock = assembleDock();
        HomeScreenLayout target;
        target.dock = std::move(dock);
        origins_.reserve(pages.size());
        for (auto& assembled : pages) {
            if (!assembled.page.entries.empty()) {
                // origins_ is pushed only for kept pages, so index i matches target.pages[i],
                // which pageEntryOwner relies on.
                origins_.push_back({assembled.sourceNumber, assembled.ownEntries});
                target.pages.push_back(std::move(assembled.page));
                continue;
            }
            issues_.push_back(
                issue(ValidationSeverity::warning, CompileIssueCode::pageDropped, pageLabel(assembled.sourceNumber),
                      std::nullopt,
                      pageLabel(assembled.sourceNumber) + " " +
                          (assembled.replaced ? "was specified with no items" : "was emptied by conservation") +
                          " and is dropped; page numbers after it shift down"));
        }
        // A second stop for errors raised during assembly, such as an unplaced widget or an entry
        // shape the spec cannot express.
        if (hasErrors(issues_)) return stopped();

        // The three only read the target and the baseline, and each takes as long as
        // all the rest on a large screen: they run side by side.
        auto diff = startBeside(executor_, [&] { return LayoutDiff::diff(context_.baseline, target); });
        auto summary = startBeside(
            executor_, [&] { return LayoutChangeSummary::summarize(context_.baseline, target, executor_); });
        // installed_ is moved into the validation context here; every resolver lookup, newApp's
        // included, has already run during assembly.
        ValidationContext validationContext(context_.metrics, std::move(awaitInstalled()), context_.baseline, {}, {});
        std::vector<ValidationIssue> validationIssues = LayoutValidator::validate(target, validationContext);
        for (const auto& found : validationIssues) {
            CompileIssue& added = issues_.emplace_back(found);
            // Only errors are checked for a device-held owner; warnings keep their message as
            // found.
            if (found.severity() == ValidationSeverity::error) markDeviceEntry(added, target);
        }
        // Nothing reads the resolution again: it is let go while the other two may still run.
        releaseResolution();

        CompileResult result;
        result.report.issues = std::move(issues_);
        result.report.validationIssues = std::move(validationIssues);
        result.report.diff = diff.get();
        result.report.summary = summary.get();
        result.layout = std::move(target);
        result.installedIdentifiers = std::move(validationContext.installedApps);
        return result;
    }

private:
    // A rule broken by an entry the spec carried over from the device as it was: the device's
    // dock or page the spec did not name, or a widget of the device kept beside the spec's entries.
    void markDeviceEntry(CompileIssue& found, const HomeScreenLayout& target) const {
        // Validator paths look like "dock", "dock[i]", "page[p]" or "page[p][i]..."; any other
        // path is left unmarked.
        if (!found.path) return;
        const std::string_view path = *found.path;
        std::optional<std::string> owner;
        if (path == "dock" || path.starts_with("dock[")) {
            // A dock the spec took apps from is no longer the device's as it was.
            if (!dockIDs_ && target.dock.entries.size() == context_.baseline.dock.entries.size())
                owner = "the device's dock";
        } else if (path.starts_with("page[")) {
            // Passes what follows "page[", e.g. "2][3]" for "page[2][3]".
            owner = pageEntryOwner(path.substr(5), target);
        }
        if (!owner) return;
        found.message = *owner + " (left as the device holds it): " + found.message;
        found.deviceEntry = std::move(owner);
    }

    // From "p]" or "p][i]...": the page's, or its entry's, owner when the device held it.
    std::optional<std::string> pageEntryOwner(std::string_view rest, const HomeScreenLayout& target) const {
        // Example: rest "2][3]" with origins_[1].ownEntries == 2. It parses page 2 and entry 3; 3
        // is not below 2, so entry 3 is a device widget appended after the spec's two.
        std::size_t page = 0;
        std::size_t entry = 0;
        const char* const end = rest.data() + rest.size();
        const auto [afterPage, pageError] = std::from_chars(rest.data(), end, page);
        // Page numbers in validator paths are one-based; 0 or one past the compiled pages gives
        // nothing.
        if (pageError != std::errc() || page == 0 || page > origins_.size() || afterPage == end || *afterPage != ']')
            return std::nullopt;
        const PageOrigin& origin = origins_[page - 1];
        const std::string label = pageLabel(origin.sourceNumber);
        if (afterPage + 1 == end) {
            // A bare page path names the device only when the spec placed nothing on it, i.e. a
            // page carried over unchanged.
            if (origin.ownEntries == 0) return "the device's " + label;
            return std::nullopt;
        }
        if (afterPage[1] != '[') return std::nullopt;
        const auto [afterEntry, entryError] = std::from_chars(afterPage + 2, end, entry);
        // Entries below ownEntries are the spec's, so the spec can be corrected for them and no
        // owner is named.
        if (entryError != std::errc() || afterEntry == end || *afterEntry != ']' || entry < origin.ownEntries)
            return std::nullopt;
        const auto& entries = target.pages[page - 1].entries;
        if (entry >= entries.size()) return std::nullopt;
        const char* kind = entries[entry].isWidget() ? "widget" : entries[entry].isFolder() ? "folder" : "app";
        return std::string("the device's ") + kind + " on " + label;
    }

    // The installed identifiers once they are built; the resolver reads them through installed_.
    std::optional<AppIdentifierSet>& awaitInstalled() {
        // get() leaves the Pending invalid, so later calls return the stored installed_ without
        // waiting again.
        if (installedSoon_.valid()) installed_ = installedSoon_.get();
        return installed_;
    }

    void releaseResolution() {
        // The holders of views are cleared before resolvedIDs_, the deque those views may point
        // into.
        resolvedPages_ = {};
        appPlacements_ = {};
        appsByID_ = {};
        installedViews_ = {};
        resolvedIDs_ = {};
    }

    // Keeps only the issues; the layout, diff, summary and installedIdentifiers are left empty.
    CompileResult stopped() {
        CompileResult result;
        result.report.issues = std::move(issues_);
        return result;
    }

    // Baseline apps by identifier (first wins) and page widgets (last wins).
    void indexBaseline() {
        indexApps(context_.baseline.dock);
        for (std::size_t p = 0; p < context_.baseline.pages.size(); ++p) {
            const Page& page = context_.baseline.pages[p];
            indexApps(page);
            for (std::size_t i = 0; i < page.entries.size(); ++i) {
                if (const Widget* widget = page.entries[i].widget()) {
                    // insert_or_assign lets a later page's widget with the same identifier replace
                    // an earlier one, so a reference means the last instance in page order.
                    widgetsByID_.insert_or_assign(widget->id(),
                                                  IndexedWidget{*widget, static_cast<std::int64_t>(p + 1), i});
                }
            }
        }
    }

    void indexApps(const Page& page) {
        for (const auto& entry : page.entries) {
            if (const App* app = entry.app()) {
                // try_emplace keeps the first App seen: the dock's, before any page's or folder
                // member's.
                appsByID_.try_emplace(app->displayIdentifier, app);
            } else if (const Folder* folder = entry.folder()) {
                for (const auto& interior : folder->pages)
                    for (const auto& member : interior) appsByID_.try_emplace(member.displayIdentifier, &member);
            }
        }
    }

    // An installed bundle identifier resolves to itself (the resolver's first rule): it is
    // taken as it stands in the spec, without a copy.
    std::optional<std::string_view> resolveApp(const std::string& reference, const SpecLocation& location) {
        std::string_view id;
        // The view points into the spec's own string, so the spec must outlive the compilation, as
        // its reference member already requires.
        if (installedViews_.count(reference) > 0) {
            id = reference;
        } else {
            // The resolver reads installed_ through its borrowed pointer. Without this wait it
            // would see no installed list and accept any dotted reference unchecked.
            awaitInstalled();
            auto resolution = resolver_.resolve(reference, location.text());
            if (const CompileIssue* failure = resolution.issue()) {
                issues_.push_back(*failure);
                return std::nullopt;
            }
            // The deque's emplace_back keeps earlier elements in place, so views taken before stay
            // valid.
            id = resolvedIDs_.emplace_back(*resolution.bundleID());
        }
        // A repeated identifier finds its existing entry and adds this location to `more`, keeping
        // spec order.
        const auto [placed, first] = appPlacements_.try_emplace(id, Placements{location, {}});
        if (!first) placed->second.more.push_back(location);
        return id;
    }

    // The dock's references as bundle identifiers; none when the spec leaves the dock alone.
    void resolveDock() {
        if (!spec_.dock) return;
        // Engaged even when every reference fails, so the dock counts as replaced; those failures
        // are errors and stop the compile.
        dockIDs_.emplace();
        for (std::size_t i = 0; i < spec_.dock->size(); ++i) {
            if (auto id = resolveApp((*spec_.dock)[i], SpecLocation{SpecLocation::dock, i})) dockIDs_->push_back(*id);
        }
    }

    // Each page's items as identifiers, folders of identifiers and device widgets.
    void resolvePages() {
        resolvedPages_.reserve(spec_.pages.size());
        for (std::size_t k = 0; k < spec_.pages.size(); ++k) {
            const SpecPage& specPage = spec_.pages[k];
            ResolvedPage resolved{specPage.number, {}};
            resolved.items.reserve(specPage.items.size());
            for (std::size_t i = 0; i < specPage.items.size(); ++i) {
                const SpecLocation location{k, i};
                const SpecItem& item = specPage.items[i];
                if (const std::string* ref = item.appRef()) {
                    // A failed reference adds an issue and no item, so the remaining items still
                    // resolve and every error is reported in one pass.
                    if (auto id = resolveApp(*ref, location)) resolved.items.emplace_back(*id);
                } else if (const SpecFolder* folder = item.folder()) {
                    resolved.items.emplace_back(resolveFolder(*folder, location));
                } else if (const WidgetRef* widget = item.widget()) {
                    if (auto found = resolveWidget(*widget, location.text()))
                        resolved.items.emplace_back(std::move(*found));
                }
            }
            resolvedPages_.push_back(std::move(resolved));
        }
    }

    // No person types a control code into a name, but a device may hold one (the phone
    // accepts it): a spec written from the device carries that name as it is, and is taken.
    void checkFolderName(const std::string& name, const SpecLocation& location) {
        const auto control = text::firstControlCode(name);
        // Only top-level folders of the baseline dock and pages are compared, by exact name.
        if (!control || deviceHoldsFolder(name)) return;
        issues_.push_back(issue(ValidationSeverity::error, CompileIssueCode::invalidSpec, location.text() + ".folder",
                                std::nullopt,
                                "the folder name holds the control character " + text::codePointText(*control) +
                                    "; only a name the device already holds may"));
    }

    bool deviceHoldsFolder(const std::string& name) const {
        const auto holds = [&](const Page& page) {
            return std::any_of(page.entries.begin(), page.entries.end(), [&](const LayoutEntry& entry) {
                const Folder* folder = entry.folder();
                return folder && folder->displayName == name;
            });
        };
        return holds(context_.baseline.dock) ||
               std::any_of(context_.baseline.pages.begin(), context_.baseline.pages.end(), holds);
    }

    // Flat contents are cut into the pieces LayoutCompiler::chunk makes, taken in place.
    ResolvedFolder resolveFolder(const SpecFolder& folder, const SpecLocation& location) {
        // Every member reference reports the folder's own location, not a position inside it.
        checkFolderName(folder.name, location);
        ResolvedFolder resolved{folder.name, {}};
        auto resolveInterior = [&](auto first, auto last) {
            std::vector<std::string_view> ids;
            ids.reserve(static_cast<std::size_t>(last - first));
            for (auto ref = first; ref != last; ++ref)
                if (auto id = resolveApp(*ref, location)) ids.push_back(*id);
            resolved.pages.push_back(std::move(ids));
        };
        if (const auto* pages = folder.contents.pages()) {
            for (const auto& interior : *pages) resolveInterior(interior.begin(), interior.end());
            return resolved;
        }
        const auto& refs = *folder.contents.flatRefs();
        const std::int64_t capacity = context_.metrics.folderPageCapacity();
        // A capacity of zero or less puts all references in one interior page. Example: 20
        // references with capacity 9 give pages of 9, 9 and 2.
        const std::size_t step = capacity <= 0 ? refs.size() : static_cast<std::size_t>(capacity);
        for (std::size_t start = 0; start < refs.size(); start += step) {
            const std::size_t end = start + std::min(step, refs.size() - start);
            resolveInterior(refs.begin() + static_cast<std::ptrdiff_t>(start),
                            refs.begin() + static_cast<std::ptrdiff_t>(end));
        }
        return resolved;
    }

    std::optional<Widget> resolveWidget(const WidgetRef& ref, const std::string& location) {
        if (const auto it = widgetsByID_.find(ref.uuid); it != widgetsByID_.end()) {
            // Recorded under the UUID, so a second reference to the same widget becomes a
            // duplicateRef later.
            widgetPlacements_[ref.uuid].push_back(location);
            Widget widget = it->second.widget;
            // Only the copy gets the size; the baseline widget is left unchanged.
            if (ref.size) widget.raw["gridSize"] = PlistValue::string(*ref.size);
            return widget;
        }
        std::vector<std::string> ids;
        std::vector<std::string> descriptions;
        // The candidates are every indexed widget, in the map's StandardLess order, each described
        // by its summary.
        for (const auto& [id, indexed] : widgetsByID_) {
            ids.push_back(id);
            descriptions.push_back(id + " (" + indexed.widget.elementSummary() + ")");
        }
        const std::string onDevice = descriptions.empty() ? "none" : text::joined(descriptions, "; ");
        issues_.push_back(issue(ValidationSeverity::error, CompileIssueCode::unknownWidget, location, ref.uuid,
                                "no widget with UUID " + ref.uuid + " on the device; widgets are referenced from " +
                                    words_.layoutReader +
                                    ", never authored (a synthesized widget renders as a dead blank tile). On "
                                    "device: " +
                                    onDevice,
                                std::move(ids)));
        return std::nullopt;
    }

    // An app or widget placed more than once.
    void checkDuplicates() {
        // Reported in identifier order; only the few repeated identifiers are sorted.
        std::vector<const std::pair<const std::string_view, Placements>*> repeated;
        for (const auto& placement : appPlacements_)
            if (placement.second.count() >= 2) repeated.push_back(&placement);
        std::sort(repeated.begin(), repeated.end(),
                  [](const auto* a, const auto* b) { return text::StandardLess()(a->first, b->first); });
        for (const auto* placement : repeated) {
            const std::string id(placement->first);
            std::vector<std::string> locations = placement->second.texts();
            // Safe to index: only entries with a count of at least 2 were kept. The issue's path
            // is the second placement, and all placements become its candidates.
            std::string second = locations[1];
            std::string message = id + " is placed " + std::to_string(locations.size()) + " times (" +
                                  text::joined(locations, ", ") + "); an icon can only be in one place";
            issues_.push_back(issue(ValidationSeverity::error, CompileIssueCode::duplicateRef, std::move(second), id,
                                    std::move(message), std::move(locations)));
        }
        // Already in identifier order, since widgetPlacements_ is a sorted map.
        for (const auto& [id, locations] : widgetPlacements_) {
            if (locations.size() < 2) continue;
            issues_.push_back(issue(ValidationSeverity::error, CompileIssueCode::duplicateRef, locations[1], id,
                                    "widget " + id + " is placed " + std::to_string(locations.size()) + " times (" +
                                        text::joined(locations, ", ") + "); a widget can only be in one place",
                                    locations));
        }
    }

    // Full specs number pages by position; patches name each page once, new ones without gaps.
    void checkPageNumbers() {
        if (!spec_.isPatch()) {
            // In full mode, any page number is an error, since order is given by position.
            for (std::size_t k = 0; k < resolvedPages_.size(); ++k) {
                if (!resolvedPages_[k].number) continue;
                issues_.push_back(
                    issue(ValidationSeverity::error, CompileIssueCode::pageNumberInFullMode,
                          "$.pages[" + std::to_string(k) + "].page", std::to_string(*resolvedPages_[k].number),
                          "full mode (otherPages: replace) orders pages by array position; remove \"page\" "
                          "numbers, or use otherPages: keep to patch"));
            }
            return;
        }
        std::set<std::int64_t> seen;
        for (std::size_t k = 0; k < resolvedPages_.size(); ++k) {
            const std::string path = "$.pages[" + std::to_string(k) + "]";
            const auto& number = resolvedPages_[k].number;
            if (!number) {
                issues_.push_back(issue(ValidationSeverity::error, CompileIssueCode::invalidSpec, path, std::nullopt,
                                        "patch mode (otherPages: keep) requires a \"page\" number on every page. Which "
                                        "page should this replace?"));
            } else if (!seen.insert(*number).second) {
                issues_.push_back(issue(ValidationSeverity::error, CompileIssueCode::duplicatePageNumber, path,
                                        std::to_string(*number), pageLabel(*number) + " is specified twice"));
            }
        }
        const auto baselineCount = static_cast<std::int64_t>(context_.baseline.pages.size());
        std::int64_t expected = baselineCount + 1;
        // Numbers past the baseline must follow it without holes. Example: with 3 baseline pages
        // and numbers {2, 4, 6}, 4 matches the expected 4, but 6 meets an expected 5 and is
        // reported.
        for (auto it = seen.upper_bound(baselineCount); it != seen.end(); ++it, ++expected) {
            if (*it == expected) continue;
            issues_.push_back(
                issue(ValidationSeverity::error, CompileIssueCode::pageGap, "$.pages", std::to_string(*it),
                      pageLabel(*it) + " would leave a gap: the device has " + std::to_string(baselineCount) +
                          (baselineCount == 1 ? " page" : " pages") + ", so new pages must start at " +
                          std::to_string(baselineCount + 1) + " and be contiguous"));
        }
    }

    // A baseline page widget counts as placed only when it is the very instance that
    // the spec's reference resolved to; another widget sharing its identifier is not.
    bool isPlacedInstance(const Widget& widget, std::int64_t pageNumber, std::size_t entryIndex) const {
        // Example: a widget with the same identifier on baseline pages 1 and 3 was indexed at page
        // 3. Only that instance counts as placed; the one on page 1 is displaced.
        if (widgetPlacements_.count(widget.id()) == 0) return false;
        const auto it = widgetsByID_.find(widget.id());
        return it != widgetsByID_.end() && it->second.pageNumber == pageNumber && it->second.entryIndex == entryIndex;
    }

    std::vector<AssembledPage> assembleFull() {
        std::vector<AssembledPage> pages;
        pages.reserve(resolvedPages_.size());
        for (std::size_t k = 0; k < resolvedPages_.size(); ++k) {
            Page page{buildEntries(resolvedPages_[k].items)};
            // Counted before any widget is re-anchored onto the page.
            const std::size_t own = page.entries.size();
            pages.push_back({std::move(page), true, static_cast<std::int64_t>(k + 1), own});
        }

        // Every page widget of the device that the spec does not place, by identifier.
        std::vector<IndexedWidget> displaced;
        for (std::size_t p = 0; p < context_.baseline.pages.size(); ++p) {
            const auto& entries = context_.baseline.pages[p].entries;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const Widget* widget = entries[i].widget();
                const auto pageNumber = static_cast<std::int64_t>(p + 1);
                if (widget && !isPlacedInstance(*widget, pageNumber, i)) displaced.push_back({*widget, pageNumber, i});
            }
        }
        // Stable, so instances sharing an identifier keep their baseline page order.
        std::stable_sort(displaced.begin(), displaced.end(), [](const IndexedWidget& a, const IndexedWidget& b) {
            return text::less(a.widget.id(), b.widget.id());
        });
        for (const auto& [widget, pageNumber, entryIndex] : displaced) {
            const std::string id = widget.id();
            switch (spec_.widgetPolicy()) {
            case UnplacedWidgetPolicy::keep: {
                if (pages.empty()) {
                    issues_.push_back(issue(ValidationSeverity::error, CompileIssueCode::unplacedWidget, std::nullopt,
                                            id,
                                            widgetName(widget) + " has nowhere to re-anchor: the spec has no pages"));
                    break;
                }
                // Clamped to the spec's last page. Example: a widget from baseline page 5, with a
                // spec of 3 pages, is appended to page 3.
                const std::int64_t target = std::min(pageNumber, static_cast<std::int64_t>(pages.size()));
                pages[static_cast<std::size_t>(target - 1)].page.entries.emplace_back(widget);
                issues_.push_back(
                    issue(ValidationSeverity::warning, CompileIssueCode::widgetReanchored, pageLabel(target), id,
                          widgetName(widget) + " was not placed by the spec, so it is re-anchored to the end of " +
                              pageLabel(target) + " (its current page, clamped; unplacedWidgets: keep)"));
                break;
            }
            case UnplacedWidgetPolicy::drop: widgetDropped(widget, pageLabel(pageNumber)); break;
            case UnplacedWidgetPolicy::error: unplacedWidget(widget, pageLabel(pageNumber)); break;
            }
        }

        for (std::size_t p = 0; p < context_.baseline.pages.size(); ++p) {
            const std::string label = pageLabel(static_cast<std::int64_t>(p + 1));
            for (const auto& entry : context_.baseline.pages[p].entries) {
                // Full mode replaces every page, so an unknown entry anywhere on the device is an
                // error.
                if (!entry.isUnknown()) continue;
                issues_.push_back(
                    issue(ValidationSeverity::error, CompileIssueCode::unrepresentableEntry, label, std::nullopt,
                          label + " holds an entry shape this DSL cannot express (an unrecognized iOS "
                                  "format). Full mode would silently drop it; use patch mode and leave that "
                                  "page untouched"));
            }
        }
        return pages;
    }

    std::vector<AssembledPage> assemblePatch() {
        std::map<std::int64_t, const ResolvedPage*> byNumber;
        // Every page has a number here: a missing one was an error that stopped the compile before
        // assembly.
        for (const auto& page : resolvedPages_) byNumber.emplace(*page.number, &page);
        const auto baselineCount = static_cast<std::int64_t>(context_.baseline.pages.size());
        // Example: 4 baseline pages and spec pages 2 and 5 give pages 1 to 5. Page 2 is replaced,
        // 5 is new, and 1, 3 and 4 are carried over.
        const std::int64_t last = byNumber.empty() ? baselineCount : std::max(baselineCount, byNumber.rbegin()->first);

        std::vector<AssembledPage> pages;
        for (std::int64_t p = 1; p <= last; ++p) {
            const std::string label = pageLabel(p);
            if (const auto it = byNumber.find(p); it != byNumber.end()) {
                std::vector<LayoutEntry> entries = buildEntries(it->second->items);
                const std::size_t own = entries.size();
                // Only pages the device already has can displace anything; new pages have no
                // baseline entries.
                if (p <= baselineCount) handleDisplaced(p, entries, label);
                pages.push_back({Page{std::move(entries)}, true, p, own});
            } else {
                // Reached only for pages within the baseline: beyond it, the gap check has already
                // stopped any spec whose new pages skip a number.
                const Page& baseline = context_.baseline.pages[static_cast<std::size_t>(p - 1)];
                // ownEntries is 0, so every entry of this page counts as the device's in
                // pageEntryOwner.
                pages.push_back({Page{conserve(baseline, label, p)}, false, p, 0});
            }
        }
        return pages;
    }

    Page assembleDock() {
        // Page number 0 matches no indexed widget, so any widget in the dock is kept.
        if (!dockIDs_) return Page{conserve(context_.baseline.dock, "dock", 0)};
        Page dock;
        // A failed reference added no identifier, but the compile has already stopped for it.
        for (const auto& id : *dockIDs_) addApp(dock.entries, id);
        return dock;
    }

    // A kept folder without the apps the spec placed elsewhere; emptied, it is dropped with a warning.
    void conserveFolder(const LayoutEntry& entry, const std::string& label, std::vector<LayoutEntry>& kept) {
        const Folder& folder = *entry.folder();
        bool removed = false;
        bool anyLeft = false;
        std::vector<std::vector<App>> interior;
        for (const auto& folderPage : folder.pages) {
            std::vector<App> left;
            for (const auto& app : folderPage) {
                // An app placed anywhere by the spec, even inside another folder, is taken out of
                // this folder.
                if (isPlaced(app.displayIdentifier)) removed = true;
                else left.push_back(app);
            }
            if (!left.empty()) anyLeft = true;
            interior.push_back(std::move(left));
        }
        // Nothing removed: the original entry is kept whole, with all its fields.
        if (!removed) {
            kept.push_back(entry);
        } else if (!anyLeft) {
            issues_.push_back(issue(ValidationSeverity::warning, CompileIssueCode::folderDropped, label,
                                    folder.displayName,
                                    "folder \"" + folder.displayName + "\" on " + label +
                                        " was emptied by conservation (all its apps are placed elsewhere) and is "
                                        "dropped"));
        } else {
            Folder trimmed = folder;
            trimmed.pages.clear();
            // Interior pages left empty are dropped, not kept as blank pages.
            for (auto& left : interior)
                if (!left.empty()) trimmed.pages.push_back(std::move(left));
            kept.emplace_back(std::move(trimmed));
        }
    }

    // A kept page or dock without what the spec placed elsewhere. `pageNumber` is 0 for the dock.
    std::vector<LayoutEntry> conserve(const Page& page, const std::string& label, std::int64_t pageNumber) {
        std::vector<LayoutEntry> kept;
        for (std::size_t i = 0; i < page.entries.size(); ++i) {
            const LayoutEntry& entry = page.entries[i];
            switch (entry.kind()) {
            case LayoutEntry::Kind::app:
                if (!isPlaced(entry.app()->displayIdentifier)) kept.push_back(entry);
                break;
            case LayoutEntry::Kind::folder: conserveFolder(entry, label, kept); break;
            case LayoutEntry::Kind::widget:
                if (!isPlacedInstance(*entry.widget(), pageNumber, i)) kept.push_back(entry);
                break;
            // Unknown entries are carried over as they are, without any issue.
            case LayoutEntry::Kind::unknown: kept.push_back(entry); break;
            }
        }
        return kept;
    }

    // What the spec displaces from a baseline page that it replaces.
    void handleDisplaced(std::int64_t pageNumber, std::vector<LayoutEntry>& entries, const std::string& label) {
        const Page& page = context_.baseline.pages[static_cast<std::size_t>(pageNumber - 1)];
        for (std::size_t i = 0; i < page.entries.size(); ++i) {
            const LayoutEntry& entry = page.entries[i];
            // Each unknown entry on a replaced page is reported and skipped.
            if (entry.isUnknown()) {
                issues_.push_back(
                    issue(ValidationSeverity::error, CompileIssueCode::unrepresentableEntry, label, std::nullopt,
                          label + " holds an entry shape this DSL cannot express (an unrecognized iOS "
                                  "format). Leave that page untouched (otherPages: keep, patch mode) rather "
                                  "than writing blind"));
                continue;
            }
            const Widget* widget = entry.widget();
            // Apps and folders of the replaced page are not carried over; only its widgets, other
            // than the instance the spec placed, are handled below.
            if (!widget || isPlacedInstance(*widget, pageNumber, i)) continue;
            switch (spec_.widgetPolicy()) {
            case UnplacedWidgetPolicy::keep:
                // Appended after the spec's entries, beyond the ownEntries count taken by the
                // caller.
                entries.emplace_back(*widget);
                issues_.push_back(
                    issue(ValidationSeverity::warning, CompileIssueCode::widgetReanchored, label, widget->id(),
                          widgetName(*widget) + " was not placed by the spec, so it is kept at the end of " + label +
                              " (unplacedWidgets: keep)"));
                break;
            case UnplacedWidgetPolicy::error: unplacedWidget(*widget, label); break;
            case UnplacedWidgetPolicy::drop: widgetDropped(*widget, label); break;
            }
        }
    }

    // An error, so the compile stops at the second check in run.
    void unplacedWidget(const Widget& widget, const std::string& label) {
        const std::string id = widget.id();
        issues_.push_back(issue(
            ValidationSeverity::error, CompileIssueCode::unplacedWidget, label, id,
            widgetName(widget) + " is on " + label + " but the spec doesn't place it. Place it with {\"widget\": \"" +
                id + "\"}, or set unplacedWidgets to \"keep\" or \"drop\" (a widget is never silently lost)"));
    }

    void widgetDropped(const Widget& widget, const std::string& label) {
        issues_.push_back(issue(
            ValidationSeverity::warning, CompileIssueCode::widgetDropped, label, widget.id(),
            widgetName(widget) + " is removed (unplacedWidgets: drop); removal by omission is the one thing omission "
                                 "can do"));
    }

    std::vector<LayoutEntry> buildEntries(const std::vector<ResolvedItem>& items) const {
        std::vector<LayoutEntry> entries;
        entries.reserve(items.size());
        for (const auto& item : items) {
            if (const auto* id = std::get_if<std::string_view>(&item)) {
                addApp(entries, *id);
            } else if (const auto* resolved = std::get_if<ResolvedFolder>(&item)) {
                Folder folder;
                folder.displayName = resolved->name;
                folder.pages.reserve(resolved->pages.size());
                for (const auto& interior : resolved->pages) {
                    std::vector<App> apps;
                    apps.reserve(interior.size());
                    for (const auto& memberID : interior) addApp(apps, memberID);
                    folder.pages.push_back(std::move(apps));
                }
                entries.emplace_back(std::move(folder));
            } else {
                // The widget copied at resolution, with its grid size already set if the spec gave
                // one.
                entries.emplace_back(std::get<Widget>(item));
            }
        }
        return entries;
    }

    // The device's own app when the baseline holds it, else a new one named as installed.
    // Copied from the baseline straight into its place: thousands on a large screen.
    template <class List>
    void addApp(List& into, std::string_view id) const {
        // The baseline App is copied whole, so an app the spec moves keeps its fields.
        if (const auto it = appsByID_.find(id); it != appsByID_.end()) into.emplace_back(*it->second);
        else into.emplace_back(newApp(id));
    }

    // The display and bundle identifiers are both the resolved identifier. The name comes from the
    // resolver's table of installed apps, which builds the tables on first use if it has not yet
    // done so.
    App newApp(std::string_view id) const {
        App app;
        app.displayIdentifier = id;
        app.bundleIdentifier = app.displayIdentifier;
        const auto& names = resolver_.displayNamesByBundleID();
        if (const auto name = names.find(app.displayIdentifier); name != names.end()) app.displayName = name->second;
        return app;
    }

    // The string converts to a view for the lookup; no copy is stored.
    bool isPlaced(const std::string& id) const { return appPlacements_.count(id) > 0; }

    const LayoutSpec& spec_;
    const DeviceContext& context_;
    const SpecWords& words_;
    Executor& executor_;
    std::vector<CompileIssue> issues_;
    // One-based page paths map to this vector at index page - 1.
    std::vector<PageOrigin> origins_;                     // one for each page of the compiled layout
    std::optional<AppIdentifierSet> installed_;           // the context's, built once for resolving and validating
    // Views into the context's installedApps bundle identifiers; used for the fast path in
    // resolveApp.
    std::unordered_set<std::string_view> installedViews_; // the same, as views into the context
    AppResolver resolver_;
    // Points into the baseline, which outlives the compilation.
    std::unordered_map<std::string_view, const App*> appsByID_;
    // Sorted by StandardLess, so widget candidates and the displaced list come out in that order.
    std::map<std::string, IndexedWidget, text::StandardLess> widgetsByID_;
    // Identifiers the resolver found by name; a deque, so views into them stay valid.
    std::deque<std::string> resolvedIDs_;
    // Hashed: one entry per app the spec places, so a large screen costs no tree of
    // collation-ordered strings.
    std::unordered_map<std::string_view, Placements> appPlacements_;
    std::map<std::string, std::vector<std::string>, text::StandardLess> widgetPlacements_;
    // Empty when the spec has no dock, which means the baseline dock is carried over.
    std::optional<std::vector<std::string_view>> dockIDs_;
    // Read by the duplicate and page-number checks and by both assemblers.
    std::vector<ResolvedPage> resolvedPages_;
    // Fills installed_; last, so that it is waited for before anything else is torn down.
    Pending<std::optional<AppIdentifierSet>> installedSoon_;
};

} // namespace

// Example: five strings with size 2 give [a, b], [c, d], [e]. An empty list gives no pieces; a
// size of zero or less gives one piece.
std::vector<std::vector<std::string>> LayoutCompiler::chunk(const std::vector<std::string>& list, std::int64_t size) {
    std::vector<std::vector<std::string>> pieces;
    if (list.empty()) return pieces;
    if (size <= 0) {
        pieces.push_back(list);
        return pieces;
    }
    const auto step = static_cast<std::size_t>(size);
    // The step is capped at what remains, so start reaches exactly list.size() and cannot wrap
    // around when the size is very large.
    for (std::size_t start = 0; start < list.size(); start += std::min(step, list.size() - start)) {
        const std::size_t end = start + std::min(step, list.size() - start);
        pieces.emplace_back(list.begin() + static_cast<std::ptrdiff_t>(start),
                            list.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return pieces;
}

CompileResult LayoutCompiler::compileJson(std::string_view json, const DeviceContext& context, const SpecWords& words,
                                          Executor& executor) {
    // Parser issues are kept and passed on; the compile stops after resolution if they hold an
    // error.
    return compileParsed(SpecParser::parse(json, words), context, words, executor);
}

CompileResult LayoutCompiler::compileParsed(SpecParseResult parsed, const DeviceContext& context,
                                            const SpecWords& words, Executor& executor) {
    // The parser produced no spec: the result holds its issues only.
    if (!parsed.spec) {
        CompileResult result;
        result.report.issues = std::move(parsed.issues);
        return result;
    }
    // Parser issues come first in the report, before any compile issue.
    return Compilation(*parsed.spec, context, std::move(parsed.issues), words, executor).run();
}

CompileResult LayoutCompiler::compileJson(const Bytes& json, const DeviceContext& context, const SpecWords& words,
                                          Executor& executor) {
    // Reads the bytes as characters in place, without copying; UTF-8 handling is left to the
    // parser.
    return compileJson(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()), context, words,
                       executor);
}

CompileResult LayoutCompiler::compile(const LayoutSpec& spec, const DeviceContext& context, const SpecWords& words,
                                      Executor& executor) {
    // A spec given as a value has no parser issues to carry.
    return Compilation(spec, context, {}, words, executor).run();
}

} // namespace tessellon

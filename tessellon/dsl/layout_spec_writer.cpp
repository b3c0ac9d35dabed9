/*
 * Converts a device home-screen layout into a layout-spec JSON object whose keys stay in insertion
 * order. write walks the dock first, then every page through specItems, which maps each entry with
 * specItem and gives up on the whole page at the first entry of unknown kind. If any page gives
 * up, the result becomes a patch: the pages that remain carry 1-based "page" numbers, the failed
 * ones are listed in omittedPages, and "otherPages" is "keep". Otherwise the pages are unnumbered
 * and "otherPages" is "replace". Every text passes through specText before it is stored.
 */
#include "tessellon/dsl/layout_spec_writer.h"

#include "tessellon/dsl/layout_spec.h"
#include "tessellon/text/text.h"

#include <optional>

namespace tessellon {

namespace {

using OrderedJson = nlohmann::ordered_json;

// Device texts are not guaranteed UTF-8, and the spec must always serialise.
std::string specText(const std::string& text) { return text::isValidUtf8(text) ? text : text::repairUtf8(text); }

// Each app becomes its display identifier, in the folder page's own order.
OrderedJson specAppList(const std::vector<App>& apps) {
    OrderedJson list = OrderedJson::array();
    for (const App& app : apps) list.push_back(specText(app.displayIdentifier));
    return list;
}

// Nothing for an entry the spec has no form for.
std::optional<OrderedJson> specItem(const LayoutEntry& entry) {
    // Folders are always written with explicit "pages" and never with "items", so each interior
    // page boundary survives recompiling. Widgets carry their current grid size, so applying the
    // spec unchanged leaves their size as it is.
    switch (entry.kind()) {
    case LayoutEntry::Kind::app: return OrderedJson(specText(entry.app()->displayIdentifier));
    case LayoutEntry::Kind::folder: {
        const Folder& folder = *entry.folder();
        OrderedJson pages = OrderedJson::array();
        for (const auto& page : folder.pages) pages.push_back(specAppList(page));
        OrderedJson object = OrderedJson::object();
        object["folder"] = specText(folder.displayName);
        object["pages"] = std::move(pages);
        return object;
    }
    case LayoutEntry::Kind::widget: {
        const Widget& widget = *entry.widget();
        OrderedJson object = OrderedJson::object();
        object["widget"] = specText(widget.id());
        object["size"] = specText(widget.gridSize());
        return object;
    }
    case LayoutEntry::Kind::unknown: break;
    }
    return std::nullopt;
}

// Nothing for a page with an entry of unknown kind.
std::optional<OrderedJson> specItems(const Page& page) {
    OrderedJson items = OrderedJson::array();
    for (const LayoutEntry& entry : page.entries) {
        auto item = specItem(entry);
        // One entry without a spec form drops the whole page rather than writing it with a gap,
        // which would shift the entries after it on recompile.
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
    }
    return items;
}

} // namespace

WrittenLayoutSpec LayoutSpecWriter::write(const HomeScreenLayout& layout) {
    WrittenLayoutSpec written;
    OrderedJson dock = OrderedJson::array();
    for (const LayoutEntry& entry : layout.dock.entries) {
        // The dock is all or nothing: at the first non-app entry the partial list is abandoned and
        // "dock" is left out of the spec, which keeps the device's dock as it is.
        if (!entry.isApp()) {
            written.dockOmitted = true;
            break;
        }
        dock.push_back(specText(entry.app()->displayIdentifier));
    }

    OrderedJson pages = OrderedJson::array();
    std::vector<std::optional<OrderedJson>> items;
    // Every page is converted before any is written, because whether "page" numbers appear depends
    // on whether any page failed. Example: three pages, the second holding an unknown entry, gives
    // omittedPages {2}, output pages numbered 1 and 3, and "otherPages": "keep".
    for (const Page& page : layout.pages) items.push_back(specItems(page));
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!items[i]) written.omittedPages.push_back(static_cast<std::int64_t>(i + 1));
    const bool whole = written.omittedPages.empty();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i]) continue;
        OrderedJson page = OrderedJson::object();
        // A patch names its pages; the whole home screen is its pages in order.
        if (!whole) page["page"] = static_cast<std::int64_t>(i + 1);
        page["items"] = std::move(*items[i]);
        pages.push_back(std::move(page));
    }

    // Keys go in the order version, dock, pages, otherPages. "unplacedWidgets" is never written,
    // so LayoutSpec::widgetPolicy's default applies: keep for the patch form, error for the whole
    // form.
    OrderedJson& spec = written.spec;
    spec = OrderedJson::object();
    spec["version"] = LayoutSpec::currentVersion;
    if (!written.dockOmitted) spec["dock"] = std::move(dock);
    spec["pages"] = std::move(pages);
    spec["otherPages"] = rawValue(whole ? OtherPagesPolicy::replace : OtherPagesPolicy::keep);
    return written;
}

} // namespace tessellon

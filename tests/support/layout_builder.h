#pragma once

// Small readable builders for layouts in tests:
//
//   using namespace tessellon::build;
//   HomeScreenLayout l = layout(
//       dock{app("com.a", "Mail")},
//       pages{{app("com.b"), folder("Games", {{app("com.c")}, {}}), widget("small", "com.w")},
//             {}});
//
// Every builder returns a plain model value, so results can be tweaked afterwards.

#include "tessellon/model/layout.h"
#include "tessellon/model/plist_value.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessellon::build {

// Plist shorthands.
inline PlistValue str(std::string text) { return PlistValue::string(std::move(text)); }
inline PlistValue integer(std::int64_t value) { return PlistValue::integer(value); }
inline PlistValue dict(PlistDict entries = {}) { return PlistValue::dict(std::move(entries)); }

// An app known only by its identifier, optionally with a display name.
inline App app(std::string id, std::optional<std::string> name = std::nullopt) {
    App a;
    a.displayIdentifier = std::move(id);
    a.displayName = std::move(name);
    return a;
}

// A folder with its interior pages of apps; one empty interior page by default.
inline Folder folder(std::string name, std::vector<std::vector<App>> pages = {{}}, PlistDict extra = {}) {
    Folder f;
    f.displayName = std::move(name);
    f.pages = std::move(pages);
    f.extra = std::move(extra);
    return f;
}

// A single widget: "gridSize", "displayIdentifier", "widgetIdentifier" (defaults to the id),
// "containerBundleIdentifier" when given, and "elementType" "widget" plus "iconType" so the
// dictionary classifies as a well-formed widget. An empty grid size leaves the key out.
inline Widget widget(std::string gridSize, std::string id, std::string widgetIdentifier = {},
                     std::optional<std::string> container = std::nullopt) {
    Widget w;
    if (!gridSize.empty()) w.raw["gridSize"] = str(std::move(gridSize));
    w.raw["displayIdentifier"] = str(id);
    w.raw["widgetIdentifier"] = str(widgetIdentifier.empty() ? id : std::move(widgetIdentifier));
    w.raw["elementType"] = str("widget");
    w.raw["iconType"] = str("custom");
    if (container) w.raw["containerBundleIdentifier"] = str(*container);
    return w;
}

// One element of a Smart Stack.
inline PlistValue stackElement(std::string widgetIdentifier, std::optional<std::string> container = std::nullopt) {
    PlistDict d;
    d["widgetIdentifier"] = str(std::move(widgetIdentifier));
    if (container) d["containerBundleIdentifier"] = str(*container);
    return dict(std::move(d));
}

// A Smart Stack of the given elements (widget identifiers).
inline Widget stack(std::string gridSize, std::string id, std::vector<std::string> widgetIdentifiers) {
    Widget w;
    if (!gridSize.empty()) w.raw["gridSize"] = str(std::move(gridSize));
    w.raw["displayIdentifier"] = str(std::move(id));
    w.raw["iconType"] = str("custom");
    PlistArray elements;
    for (auto& wid : widgetIdentifiers) elements.push_back(stackElement(std::move(wid)));
    w.raw["elements"] = PlistValue::array(std::move(elements));
    return w;
}

// An entry the codec does not recognise, kept verbatim.
inline LayoutEntry unknown(PlistValue raw) { return LayoutEntry::unknown(std::move(raw)); }

// Readable wrappers for the two parts of a layout.
struct dock {
    std::vector<LayoutEntry> entries;
    dock() = default;
    dock(std::initializer_list<LayoutEntry> list) : entries(list) {}
    explicit dock(std::vector<LayoutEntry> list) : entries(std::move(list)) {}
};

struct pages {
    std::vector<std::vector<LayoutEntry>> lists;
    pages() = default;
    pages(std::initializer_list<std::vector<LayoutEntry>> list) : lists(list) {}
    explicit pages(std::vector<std::vector<LayoutEntry>> list) : lists(std::move(list)) {}
};

inline Page page(std::vector<LayoutEntry> entries = {}) { return Page{std::move(entries)}; }

inline HomeScreenLayout layout(dock d = {}, pages p = {}) {
    HomeScreenLayout l;
    l.dock.entries = std::move(d.entries);
    for (auto& list : p.lists) l.pages.push_back(Page{std::move(list)});
    return l;
}

} // namespace tessellon::build

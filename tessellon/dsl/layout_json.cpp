/*
 * Builds the agent-facing JSON for a home-screen layout: a dock array and numbered pages, each
 * holding entry objects for apps, folders, widgets or an unknown-entry marker. The builders are
 * templated over the JSON type, so the same code yields nlohmann::ordered_json, which keeps keys
 * in insertion order, or nlohmann::json, which stores keys sorted. Every display string passes
 * through text::repairUtf8 before it is inserted. layoutObject drives pageObject, and both call
 * entryObject for each entry.
 */
#include "tessellon/dsl/layout_json.h"

#include "tessellon/text/text.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace tessellon {

namespace {

// The "name" key appears only when the app has a display name, so consumers must treat it as
// optional.
template <class Json>
Json appObject(const App& app) {
    Json object = Json::object();
    object["app"] = text::repairUtf8(app.displayIdentifier);
    if (app.displayName) object["name"] = text::repairUtf8(*app.displayName);
    return object;
}

// Declared ahead of its definition because pageObject and layoutObject call it first.
template <class Json>
Json entryObject(const LayoutEntry& entry);

template <class Json>
Json pageObject(std::size_t index, const Page& page) {
    Json object = Json::object();
    // Pages are numbered from 1, so the first page, at index 0, is written as "page": 1.
    object["page"] = static_cast<std::int64_t>(index + 1);
    Json items = Json::array();
    for (const auto& entry : page.entries) items.push_back(entryObject<Json>(entry));
    object["items"] = std::move(items);
    return object;
}

template <class Json>
Json layoutObject(const HomeScreenLayout& layout) {
    Json object = Json::object();
    Json dock = Json::array();
    for (const auto& entry : layout.dock.entries) dock.push_back(entryObject<Json>(entry));
    object["dock"] = std::move(dock);
    Json pages = Json::array();
    for (std::size_t i = 0; i < layout.pages.size(); ++i) pages.push_back(pageObject<Json>(i, layout.pages[i]));
    object["pages"] = std::move(pages);
    return object;
}

template <class Json>
Json entryObject(const LayoutEntry& entry) {
    // The unknown kind breaks out of the switch, and so does any value the cases do not list; both
    // reach the marker object below.
    switch (entry.kind()) {
    case LayoutEntry::Kind::app: return appObject<Json>(*entry.app());
    case LayoutEntry::Kind::folder: {
        const Folder& folder = *entry.folder();
        Json object = Json::object();
        object["folder"] = text::repairUtf8(folder.displayName);
        Json pages = Json::array();
        // Each folder page becomes its own array, so a folder with two pages of three and one apps
        // gives [[a,b,c],[d]].
        for (const auto& interior : folder.pages) {
            Json apps = Json::array();
            for (const auto& app : interior) apps.push_back(appObject<Json>(app));
            pages.push_back(std::move(apps));
        }
        object["pages"] = std::move(pages);
        return object;
    }
    case LayoutEntry::Kind::widget: {
        const Widget& widget = *entry.widget();
        Json object = Json::object();
        object["widget"] = text::repairUtf8(widget.id());
        object["size"] = text::repairUtf8(widget.gridSize());
        object["contents"] = text::repairUtf8(widget.elementSummary());
        return object;
    }
    case LayoutEntry::Kind::unknown: break;
    }
    // Unrecognised entries keep only a flag and the shared note, because their shape cannot be
    // described in spec terms.
    Json object = Json::object();
    object["unknown"] = true;
    object["note"] = LayoutJSON::unknownEntryNote;
    return object;
}

} // namespace

nlohmann::ordered_json LayoutJSON::jsonObject(const HomeScreenLayout& layout) {
    return layoutObject<nlohmann::ordered_json>(layout);
}

nlohmann::ordered_json LayoutJSON::entryObject(const LayoutEntry& entry) {
    return tessellon::entryObject<nlohmann::ordered_json>(entry);
}

// Keys come out in sorted order rather than insertion order, so "dock" precedes "pages" only by
// alphabet.
nlohmann::json LayoutJSON::sortedJsonObject(const HomeScreenLayout& layout) {
    return layoutObject<nlohmann::json>(layout);
}

} // namespace tessellon

/*
 * Converts between the device's icon state and the typed HomeScreenLayout. The icon state is a
 * plist array of lists, with the dock first and then one list per page. Decoding classifies each
 * entry by its keys, moves typed keys into fields and keeps the remaining keys as `extra`, which
 * encoding writes back under the typed ones. Unclassified entries are kept whole. Encoders are
 * templates that copy from a const reference or move out of an rvalue. Binary plists take direct
 * read and write paths that skip the general tree.
 */
#include "tessellon/codec/layout_codec.h"

#include "tessellon/model/layout_keys.h"
#include "tessellon/model/plist_binary.h"

#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tessellon {

namespace {

enum class EntryClass { app, folder, widget, unknown };

// Order of precedence: folder list type, then a widget marker, then a string displayIdentifier.
// For example, a dictionary holding both `elements` and a string displayIdentifier is a widget.
// Any non-dictionary is unknown.
EntryClass classify(const PlistValue& value) {
    const PlistDict* dict = value.asDict();
    if (!dict) return EntryClass::unknown;
    // One pass over the (small) dictionary instead of four tree lookups; the
    // rules still apply in their fixed order.
    bool folder = false, elements = false, widgetType = false, textIdentifier = false;
    for (const auto& [key, item] : *dict) {
        if (key == keys::listType) {
            const std::string* text = item.asString();
            folder = text && *text == keys::folderListType;
        } else if (key == keys::elements) {
            elements = true;
        } else if (key == keys::elementType) {
            const std::string* text = item.asString();
            widgetType = text && *text == keys::widgetElementType;
        } else if (key == keys::displayIdentifier) {
            textIdentifier = item.isString();
        }
    }
    if (folder) return EntryClass::folder;
    if (elements || widgetType) return EntryClass::widget;
    if (textIdentifier) return EntryClass::app;
    return EntryClass::unknown;
}

// Moves a typed key of the right kind into its field; false leaves it for `extra`.
bool takeField(App& app, const std::string& key, PlistValue& item) {
    if (key == keys::iconModDate) {
        // Typed keys are taken only with the expected value type. For example, a numeric
        // bundleVersion stays in `extra`.
        if (!item.isDate()) return false;
        app.iconModDate = *item.asDate();
        return true;
    }
    std::string* text = item.asString();
    if (!text) return false;
    if (key == keys::displayIdentifier) {
        app.displayIdentifier = std::move(*text);
    } else if (key == keys::bundleIdentifier) {
        app.bundleIdentifier = std::move(*text);
    } else if (key == keys::displayName) {
        app.displayName = std::move(*text);
    } else if (key == keys::bundleVersion) {
        app.bundleVersion = std::move(*text);
    } else {
        return false;
    }
    return true;
}

App decodeApp(PlistDict&& dict) {
    App app;
    // One pass: typed keys move into their fields, the rest close up in place
    // (still sorted) and the dictionary itself becomes `extra`.
    auto kept = dict.begin();
    for (auto it = dict.begin(); it != dict.end(); ++it) {
        if (takeField(app, it->first, it->second)) continue;
        // Skips the self-move while nothing has been dropped yet and `kept` still equals `it`.
        if (kept != it) *kept = std::move(*it);
        ++kept;
    }
    // The tail holds only moved-from entries whose values went into typed fields.
    dict.erase(kept, dict.end());
    app.extra = std::move(dict);
    return app;
}

Folder decodeFolder(PlistDict&& dict, const std::string& path) {
    auto name = dict.find(keys::displayName);
    if (name == dict.end() || !name->second.isString()) {
        throw CodecError::malformedFolder(path, "missing displayName");
    }
    auto lists = dict.find(keys::iconLists);
    if (lists == dict.end() || !lists->second.isArray()) {
        throw CodecError::malformedFolder(path, "missing iconLists");
    }
    Folder folder;
    PlistArray& interior = *lists->second.asArray();
    folder.pages.reserve(interior.size());
    for (std::size_t i = 0; i < interior.size(); ++i) {
        PlistArray* list = interior[i].asArray();
        // A page that is not an array throws, with a path such as "page[1][4].iconLists[0]".
        if (!list) throw CodecError::malformedIconList(path + ".iconLists[" + std::to_string(i) + "]");
        std::vector<App> apps;
        apps.reserve(list->size());
        for (std::size_t j = 0; j < list->size(); ++j) {
            PlistValue& entry = (*list)[j];
            // Folders hold only apps. A nested folder or widget throws at, for example,
            // "dock[3].iconLists[0][2]".
            if (classify(entry) != EntryClass::app) {
                throw CodecError::folderContainsNonApp(path + ".iconLists[" + std::to_string(i) + "][" +
                                                       std::to_string(j) + "]");
            }
            apps.push_back(decodeApp(std::move(*entry.asDict())));
        }
        folder.pages.push_back(std::move(apps));
    }
    folder.displayName = std::move(*name->second.asString());
    // Erasing shifts the entries, so by key rather than through the iterators above.
    dict.erase(keys::displayName);
    dict.erase(keys::iconLists);
    // Dropped because encodeFolder always writes the folder list type back.
    dict.erase(keys::listType);
    folder.extra = std::move(dict);
    return folder;
}

// Paths are only built when an entry can fail, so the common case allocates nothing extra.
// Each entry is built in its place in the page.
void decodeOwnedEntry(PlistValue&& entry, const std::string& listPath, std::size_t index,
                      std::vector<LayoutEntry>& entries) {
    switch (classify(entry)) {
    case EntryClass::app: entries.emplace_back(decodeApp(std::move(*entry.asDict()))); return;
    case EntryClass::folder:
        entries.emplace_back(decodeFolder(std::move(*entry.asDict()), listPath + "[" + std::to_string(index) + "]"));
        return;
    case EntryClass::widget: entries.emplace_back(Widget{std::move(*entry.asDict())}); return;
    case EntryClass::unknown: break;
    }
    // Whatever wasn't classified is kept as the whole value and encoded back unchanged.
    entries.push_back(LayoutEntry::unknown(std::move(entry)));
}

void decodeList(PlistValue&& value, const std::string& path, Page& page) {
    PlistArray* list = value.asArray();
    // The path is "dock" or "page[k]", and it prefixes every deeper error path.
    if (!list) throw CodecError::malformedIconList(path);
    page.entries.reserve(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) decodeOwnedEntry(std::move((*list)[i]), path, i, page.entries);
}

// The encoders take their input either by const reference (copying) or as an
// rvalue (moving every string and map out of it).
// The extra keys first, into a dictionary with room for the typed ones, which
// then win over any extra key of the same name.
template <class DictRef>
PlistDict withRoomFor(DictRef&& extra, std::size_t more) {
    if constexpr (std::is_lvalue_reference_v<DictRef>) {
        PlistDict dict;
        dict.reserve(extra.size() + more);
        dict.insert(extra.begin(), extra.end());
        return dict;
    } else {
        // The rvalue branch reuses the extra map itself and only grows its capacity.
        PlistDict dict = std::move(extra); // NOLINT(bugprone-move-forwarding-reference): only for an rvalue
        dict.reserve(dict.size() + more);
        return dict;
    }
}

template <class AppRef>
PlistValue encodeApp(AppRef&& app) {
    PlistDict dict = withRoomFor(std::forward<AppRef>(app).extra, 5);
    // When a typed field is empty, an extra key of that name goes out unchanged, such as a
    // non-string bundleVersion left by takeField.
    if (app.bundleIdentifier) {
        dict.insert_or_assign(keys::bundleIdentifier, PlistValue::string(*std::forward<AppRef>(app).bundleIdentifier));
    }
    if (app.bundleVersion) {
        dict.insert_or_assign(keys::bundleVersion, PlistValue::string(*std::forward<AppRef>(app).bundleVersion));
    }
    dict.insert_or_assign(keys::displayIdentifier, PlistValue::string(std::forward<AppRef>(app).displayIdentifier));
    if (app.displayName) {
        dict.insert_or_assign(keys::displayName, PlistValue::string(*std::forward<AppRef>(app).displayName));
    }
    if (app.iconModDate) dict.insert_or_assign(keys::iconModDate, PlistValue::date(*app.iconModDate));
    return PlistValue::dict(std::move(dict));
}

template <class FolderRef>
PlistValue encodeFolder(FolderRef&& folder) {
    // The pages are encoded before withRoomFor may move `extra` out of the folder.
    PlistArray lists;
    lists.reserve(folder.pages.size());
    for (auto&& page : std::forward<FolderRef>(folder).pages) {
        PlistArray apps;
        apps.reserve(page.size());
        for (auto&& app : page) {
            if constexpr (std::is_lvalue_reference_v<FolderRef>) {
                apps.push_back(encodeApp(app));
            } else {
                apps.push_back(encodeApp(std::move(app)));
            }
        }
        lists.push_back(PlistValue::array(std::move(apps)));
    }
    // In key order.
    PlistDict dict = withRoomFor(std::forward<FolderRef>(folder).extra, 3);
    dict.insert_or_assign(keys::listType, PlistValue::string(std::string(keys::folderListType)));
    dict.insert_or_assign(keys::displayName, PlistValue::string(std::forward<FolderRef>(folder).displayName));
    dict.insert_or_assign(keys::iconLists, PlistValue::array(std::move(lists)));
    return PlistValue::dict(std::move(dict));
}

PlistValue encodeOwnedEntry(LayoutEntry&& entry) {
    switch (entry.kind()) {
    case LayoutEntry::Kind::app: return encodeApp(std::move(*entry.app()));
    case LayoutEntry::Kind::folder: return encodeFolder(std::move(*entry.folder()));
    case LayoutEntry::Kind::widget: {
        PlistValue raw = PlistValue::dict();
        *raw.asDict() = std::move(entry.widget()->raw);
        return raw;
    }
    case LayoutEntry::Kind::unknown: break;
    }
    // Reached only for unknown entries, whose value is moved out whole.
    return std::move(*entry.unknownValue());
}

template <class PageRef>
PlistValue encodePage(PageRef&& page) {
    PlistArray list;
    list.reserve(page.entries.size());
    for (auto&& entry : std::forward<PageRef>(page).entries) {
        if constexpr (std::is_lvalue_reference_v<PageRef>) {
            list.push_back(LayoutCodec::encodeEntry(entry));
        } else {
            list.push_back(encodeOwnedEntry(std::move(entry)));
        }
    }
    return PlistValue::array(std::move(list));
}

template <class LayoutRef>
PlistValue encodeLayout(LayoutRef&& layout) {
    PlistArray lists;
    lists.reserve(layout.pages.size() + 1);
    // The dock goes out as list 0, before the pages, mirroring decode.
    lists.push_back(encodePage(std::forward<LayoutRef>(layout).dock));
    for (auto&& page : std::forward<LayoutRef>(layout).pages) {
        if constexpr (std::is_lvalue_reference_v<LayoutRef>) {
            lists.push_back(encodePage(page));
        } else {
            lists.push_back(encodePage(std::move(page)));
        }
    }
    return PlistValue::array(std::move(lists));
}

} // namespace

// Copies the tree and then decodes the copy by moving out of it.
HomeScreenLayout LayoutCodec::decode(const PlistValue& iconState) { return decode(PlistValue(iconState)); }

HomeScreenLayout LayoutCodec::decode(PlistValue&& iconState) {
    PlistArray* lists = iconState.asArray();
    if (!lists) throw CodecError::malformedTopLevel("expected array, got " + iconState.typeName());
    // At least the dock list is required. [dock] gives zero pages, and 3 lists give 2 pages, with
    // list k in pages[k-1] under the path "page[k]".
    if (lists->empty()) throw CodecError::malformedTopLevel("empty: no dock list");
    HomeScreenLayout layout;
    layout.pages.resize(lists->size() - 1);
    decodeList(std::move((*lists)[0]), "dock", layout.dock);
    for (std::size_t k = 1; k < lists->size(); ++k) {
        decodeList(std::move((*lists)[k]), "page[" + std::to_string(k) + "]", layout.pages[k - 1]);
    }
    return layout;
}

HomeScreenLayout LayoutCodec::decodePlistData(const std::uint8_t* bytes, std::size_t size,
                                              RepeatedPlistKeys repeatedKeys) {
    // Binary icon states are read straight into the layout, sparing the tree's
    // dictionaries and key copies; anything else, faults and repeated keys included, the
    // general way.
    if (size >= 8 && std::memcmp(bytes, "bplist00", 8) == 0) {
        // When the direct reader gives nothing, the bytes are parsed again into a tree and decoded
        // the general way.
        if (std::optional<HomeScreenLayout> layout = plist::readLayoutBinary(bytes, size)) return std::move(*layout);
    }
    return decode(PlistValue::fromPlistData(bytes, size, repeatedKeys));
}

LayoutEntry LayoutCodec::decodeEntry(const PlistValue& entry, const std::string& path) {
    // Copied so that the move-based helpers can be shared with whole-layout decoding.
    PlistValue copy(entry);
    switch (classify(copy)) {
    case EntryClass::app: return LayoutEntry(decodeApp(std::move(*copy.asDict())));
    case EntryClass::folder: return LayoutEntry(decodeFolder(std::move(*copy.asDict()), path));
    case EntryClass::widget: return LayoutEntry(Widget{std::move(*copy.asDict())});
    case EntryClass::unknown: break;
    }
    return LayoutEntry::unknown(std::move(copy));
}

PlistValue LayoutCodec::encode(const HomeScreenLayout& layout) { return encodeLayout(layout); }

PlistValue LayoutCodec::encode(HomeScreenLayout&& layout) { return encodeLayout(std::move(layout)); }

PlistValue LayoutCodec::encodeEntry(const LayoutEntry& entry) {
    switch (entry.kind()) {
    case LayoutEntry::Kind::app: return encodeApp(*entry.app());
    case LayoutEntry::Kind::folder: return encodeFolder(*entry.folder());
    case LayoutEntry::Kind::widget: {
        // Filled in place: copying the map into the factory's by-value parameter
        // trips a false -Wmaybe-uninitialized in GCC 12's variant.
        PlistValue raw = PlistValue::dict();
        *raw.asDict() = entry.widget()->raw;
        return raw;
    }
    case LayoutEntry::Kind::unknown: break;
    }
    // Unknown entries are returned as a copy of their stored value.
    return *entry.unknownValue();
}

Bytes LayoutCodec::encodeData(const HomeScreenLayout& layout, PlistFormat format) {
    // The binary writer reads the layout itself instead of a copy of it as a tree.
    if (format == PlistFormat::binary) return plist::writeBinary(layout);
    return encode(layout).plistData(format);
}

Bytes LayoutCodec::encodeData(HomeScreenLayout&& layout, PlistFormat format) {
    if (format == PlistFormat::binary) return plist::writeBinary(layout);
    return encode(std::move(layout)).plistData(format);
}

} // namespace tessellon

/*
 * Compares two home-screen states and reports each difference as a path (such as
 * "state[1][3].displayName") with a short message, leaving the device-owned keys out at every
 * level. The typed diff takes the dock and then each page, entry by entry, and skips equal
 * entries. Apps and folders without extra keys are compared from their typed fields, and any other
 * entry is encoded and handed to the generic property-list walk. Every walker shares one path
 * string: each step appends to it and then cuts it back to a saved mark, so a step's path never
 * leaks into its siblings. The file also converts LayoutDifference records to and from both kinds
 * of nlohmann JSON, and makes stripped copies of values.
 */
#include "tessellon/state/layout_diff.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/model/date.h"
#include "tessellon/text/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace tessellon {

namespace {

// The keys of deviceOwnedKeys(), checked without a set lookup on the hot path.
bool isDeviceOwned(const std::string& key) { return key == "iconModDate" || key == "bundleVersion"; }

// Counts only the keys the walk compares, so "<dict of N>" matches it: {displayName, iconModDate,
// iconLists} gives 2.
std::size_t unownedCount(const PlistDict& dict) {
    std::size_t count = 0;
    for (const auto& entry : dict) count += isDeviceOwned(entry.first) ? 0 : 1;
    return count;
}

// One key of the union with its value on either side (null where the side lacks it).
struct KeyPair {
    const std::string* key;
    const PlistValue* a;
    const PlistValue* b;
};

// Union of both key sets, device-owned keys left out, in the standard text order.
// PlistDict already holds byte order, which is that order whenever every key is ASCII.
std::vector<KeyPair> sortedKeyUnion(const PlistDict& a, const PlistDict& b) {
    // The union holds at least as many keys as the larger dictionary, before any owned keys are
    // dropped.
    std::vector<KeyPair> keys;
    keys.reserve(std::max(a.size(), b.size()));
    bool allAscii = true;
    auto ia = a.begin();
    auto ib = b.begin();
    // A merge of two byte-ordered key runs: a key on one side only gets null on the other, and a
    // shared key moves both cursors. With a {x, z} and b {y, z}, this yields x (a only), y (b
    // only), z (both).
    while (ia != a.end() || ib != b.end()) {
        KeyPair pair{};
        if (ib == b.end() || (ia != a.end() && ia->first < ib->first)) {
            pair = {&ia->first, &ia->second, nullptr};
            ++ia;
        } else if (ia == a.end() || ib->first < ia->first) {
            pair = {&ib->first, nullptr, &ib->second};
            ++ib;
        } else {
            pair = {&ia->first, &ia->second, &ib->second};
            ++ia;
            ++ib;
        }
        // Owned keys are dropped only after the cursors have moved, so the merge stays in step.
        if (isDeviceOwned(*pair.key)) continue;
        allAscii = allAscii && text::isAscii(*pair.key);
        keys.push_back(pair);
    }
    // Only a non-ASCII key can make byte order differ from text::less. The sort is stable, so keys
    // that text::less ties keep their byte order.
    if (!allAscii) {
        std::stable_sort(keys.begin(), keys.end(),
                         [](const KeyPair& x, const KeyPair& y) { return text::less(*x.key, *y.key); });
    }
    return keys;
}

// Zero and magnitudes in [1e-4, 1e16) are shown fixed, all others scientific. Without a precision,
// to_chars gives the shortest text that reads back to the same double: 2.5e20 gives "2.5e+20".
std::string renderReal(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    const double magnitude = std::fabs(value);
    const bool fixed = magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 1e16);
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                fixed ? std::chars_format::fixed : std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    // A whole fixed value gets ".0", so 3.0 reads "3.0" and a real never looks like an integer in
    // a message.
    if (fixed && text.find('.') == std::string::npos) text += ".0";
    return text;
}

// UTC, whole seconds rounded down so that dates differing in fractions read alike.
// Out-of-range or NaN instants are clamped rather than converted with undefined behaviour.
std::string renderDate(Date date) {
    double seconds = std::floor(date.secondsSinceReferenceDate);
    // Written as a negated >= so that NaN, for which every comparison is false, is also clamped to
    // the earliest time.
    if (!(seconds >= calendar::earliestIsoSeconds)) seconds = calendar::earliestIsoSeconds;
    if (seconds > calendar::latestIsoSeconds) seconds = calendar::latestIsoSeconds;
    // Moves from seconds since the reference date to Unix seconds, which isoText takes.
    return calendar::isoText(static_cast<std::int64_t>(seconds) + Date::referenceUnixSeconds);
}

template <class Json>
LayoutDifference differenceFromJson(const Json& record) {
    // Works for both ordered_json and json. It needs an object with string "path" and "message",
    // checked in that order, and ignores any other keys.
    if (!record.is_object()) throw RecordDecodingError("layout difference: expected an object");
    LayoutDifference difference;
    for (auto [key, field] :
         {std::pair{"path", &LayoutDifference::path}, std::pair{"message", &LayoutDifference::message}}) {
        auto it = record.find(key);
        if (it == record.end()) {
            throw RecordDecodingError(std::string("layout difference: missing key \"") + key + "\"");
        }
        if (!it->is_string()) {
            throw RecordDecodingError(std::string("layout difference: \"") + key + "\" is not a string");
        }
        // The template keyword is needed because Json is a dependent type.
        difference.*field = it->template get<std::string>();
    }
    return difference;
}

template <class Json>
Json differenceToJson(const LayoutDifference& difference) {
    // Starting from an object fixes the key order in ordered_json as path, then message.
    Json record = Json::object();
    record["path"] = difference.path;
    record["message"] = difference.message;
    return record;
}

} // namespace

nlohmann::ordered_json LayoutDifference::toJson() const { return differenceToJson<nlohmann::ordered_json>(*this); }
LayoutDifference LayoutDifference::fromJson(const nlohmann::ordered_json& record) { return differenceFromJson(record); }
LayoutDifference LayoutDifference::fromJson(const nlohmann::json& record) { return differenceFromJson(record); }

// These overloads let nlohmann's get and assignment find LayoutDifference by argument-dependent
// lookup.
void to_json(nlohmann::ordered_json& j, const LayoutDifference& difference) { j = difference.toJson(); }
void to_json(nlohmann::json& j, const LayoutDifference& difference) {
    j = differenceToJson<nlohmann::json>(difference);
}
void from_json(const nlohmann::ordered_json& j, LayoutDifference& difference) {
    difference = LayoutDifference::fromJson(j);
}
void from_json(const nlohmann::json& j, LayoutDifference& difference) { difference = LayoutDifference::fromJson(j); }

namespace {

// Scalars are shown in full and containers are summarized. A dictionary is named by its
// displayIdentifier, else its displayName when that is a string, else by its count of unowned
// keys.
std::string renderDiffValue(const PlistValue& value) {
    switch (value.type()) {
    case PlistValue::Type::string: return "\"" + *value.asString() + "\"";
    case PlistValue::Type::integer: return std::to_string(*value.asInteger());
    case PlistValue::Type::real: return renderReal(*value.asReal());
    case PlistValue::Type::boolean: return *value.asBoolean() ? "true" : "false";
    case PlistValue::Type::date: return renderDate(*value.asDate());
    case PlistValue::Type::data: return "<" + std::to_string(value.asData()->size()) + " bytes>";
    case PlistValue::Type::array: return "<array of " + std::to_string(value.asArray()->size()) + ">";
    case PlistValue::Type::dict: {
        const PlistValue* identifier = value.find("displayIdentifier");
        if (identifier && identifier->isString()) return "<entry " + *identifier->asString() + ">";
        const PlistValue* name = value.find("displayName");
        if (name && name->isString()) return "<entry \"" + *name->asString() + "\">";
        return "<dict of " + std::to_string(unownedCount(*value.asDict())) + ">";
    }
    }
    // Reached only for a type outside the cases above, and gives an empty text.
    return {};
}

// Walks both trees as if stripped: device-owned keys are neither compared nor counted.
void walkDifferences(const PlistValue& a, const PlistValue& b, std::string& path, std::vector<LayoutDifference>& into) {
    // Restored after each child, so the caller's path is the same on return.
    const std::size_t mark = path.size();
    // A key on one side only is reported once, with its value, and nothing beneath it. A shared
    // key is walked further.
    if (a.isDict() && b.isDict()) {
        const PlistDict& da = *a.asDict();
        const PlistDict& db = *b.asDict();
        for (const KeyPair& pair : sortedKeyUnion(da, db)) {
            path.append(".").append(*pair.key);
            if (!pair.a) {
                into.push_back({path, "added (" + renderDiffValue(*pair.b) + ")"});
            } else if (!pair.b) {
                into.push_back({path, "removed (" + renderDiffValue(*pair.a) + ")"});
            } else {
                walkDifferences(*pair.a, *pair.b, path, into);
            }
            path.resize(mark);
        }
        return;
    }
    if (a.isArray() && b.isArray()) {
        const PlistArray& xa = *a.asArray();
        const PlistArray& xb = *b.asArray();
        // A length change is reported at the array's own path. Only the common prefix is then
        // compared by index, so trailing extra elements get no messages of their own.
        if (xa.size() != xb.size()) {
            into.push_back({path, "length " + std::to_string(xa.size()) + " -> " + std::to_string(xb.size())});
        }
        const std::size_t common = std::min(xa.size(), xb.size());
        for (std::size_t i = 0; i < common; ++i) {
            // Equal elements differ nowhere; comparing them costs far less than walking them,
            // and a read-back that verifies is equal throughout.
            if (xa[i] == xb[i]) continue;
            path.append("[").append(std::to_string(i)).append("]");
            walkDifferences(xa[i], xb[i], path, into);
            path.resize(mark);
        }
        return;
    }
    // Values of different types give one "type ... -> ..." message and are not walked further.
    if (a.type() != b.type()) {
        into.push_back({path, "type " + a.typeName() + " -> " + b.typeName()});
        return;
    }
    if (a == b) return;
    into.push_back({path, renderDiffValue(a) + " -> " + renderDiffValue(b)});
}

// Apps and folders whose encodings hold only the keys of their typed fields (no extra keys)
// are walked from those fields, in the encodings' key order, without encoding them.
bool plainApps(const std::vector<App>& apps) {
    return std::all_of(apps.begin(), apps.end(), [](const App& app) { return app.extra.empty(); });
}

// True only for two apps, or for two folders, where no app or folder involved has extra keys. An
// app facing a folder gives false, so the generic walk reports that change.
bool walksTyped(const LayoutEntry& a, const LayoutEntry& b) {
    if (const App* x = a.app()) {
        const App* y = b.app();
        return y && x->extra.empty() && y->extra.empty();
    }
    const Folder* x = a.folder();
    const Folder* y = b.folder();
    if (!x || !y || !x->extra.empty() || !y->extra.empty()) return false;
    return std::all_of(x->pages.begin(), x->pages.end(), plainApps) &&
           std::all_of(y->pages.begin(), y->pages.end(), plainApps);
}

// One key holding a string on either side or both, as walkDifferences reports it. The
// message is built in one buffer: the walk of a rearranged screen writes thousands.
void walkText(const std::string* a, const std::string* b, const char* key, std::string& path,
              std::vector<LayoutDifference>& into) {
    // Nothing is reported when both sides lack the key or both hold the same text.
    if ((!a && !b) || (a && b && *a == *b)) return;
    std::string message;
    // 16 covers the two quotes and the longest fixed wording, "removed (" with ')'.
    message.reserve((a ? a->size() : 0) + (b ? b->size() : 0) + 16);
    auto quote = [&](const std::string& text) { message.append(1, '"').append(text).append(1, '"'); };
    if (!a) {
        message = "added (";
        quote(*b);
        message += ')';
    } else if (!b) {
        message = "removed (";
        quote(*a);
        message += ')';
    } else {
        quote(*a);
        message += " -> ";
        quote(*b);
    }
    // The key is on the path only for this one message.
    const std::size_t mark = path.size();
    path.append(".").append(key);
    into.push_back({path, std::move(message)});
    path.resize(mark);
}

// An absent optional becomes null, which walkText reads as a missing key.
const std::string* present(const std::optional<std::string>& text) { return text ? &*text : nullptr; }

// bundleIdentifier, displayIdentifier, displayName; bundleVersion and iconModDate are the device's.
void walkApps(const App& a, const App& b, std::string& path, std::vector<LayoutDifference>& into) {
    // Walked in the encoding's key order, so the messages come out in the same order the generic
    // walk would give.
    walkText(present(a.bundleIdentifier), present(b.bundleIdentifier), "bundleIdentifier", path, into);
    walkText(&a.displayIdentifier, &b.displayIdentifier, "displayIdentifier", path, into);
    walkText(present(a.displayName), present(b.displayName), "displayName", path, into);
}

void walkLength(std::size_t a, std::size_t b, const std::string& path, std::vector<LayoutDifference>& into) {
    if (a != b) into.push_back({path, "length " + std::to_string(a) + " -> " + std::to_string(b)});
}

// displayName, iconLists (pages of apps), listType (always "folder").
void walkFolders(const Folder& a, const Folder& b, std::string& path, std::vector<LayoutDifference>& into) {
    // listType is not compared; only the name and the pages of apps are.
    walkText(&a.displayName, &b.displayName, "displayName", path, into);
    const std::size_t mark = path.size();
    path.append(".iconLists");
    walkLength(a.pages.size(), b.pages.size(), path, into);
    // Taken after ".iconLists", so each page index replaces the one before it.
    const std::size_t listsMark = path.size();
    for (std::size_t f = 0; f < std::min(a.pages.size(), b.pages.size()); ++f) {
        path.append("[").append(std::to_string(f)).append("]");
        const auto& x = a.pages[f];
        const auto& y = b.pages[f];
        walkLength(x.size(), y.size(), path, into);
        const std::size_t pageMark = path.size();
        for (std::size_t j = 0; j < std::min(x.size(), y.size()); ++j) {
            // Equal apps produce no messages, so they are skipped without a walk.
            if (x[j] == y[j]) continue;
            path.append("[").append(std::to_string(j)).append("]");
            walkApps(x[j], y[j], path, into);
            path.resize(pageMark);
        }
        path.resize(listsMark);
    }
    path.resize(mark);
}

} // namespace

// Must hold the same two names as isDeviceOwned, which the hot paths check instead of this set.
const std::set<std::string>& LayoutDiff::deviceOwnedKeys() {
    static const std::set<std::string> keys{"iconModDate", "bundleVersion"};
    return keys;
}

std::vector<LayoutDifference> LayoutDiff::diff(const HomeScreenLayout& oldLayout, const HomeScreenLayout& newLayout) {
    // The walk of the two encodings (an array of lists, the dock first), taken list by list
    // and entry by entry: equal entries encode alike and differ nowhere, so only the
    // others are encoded and walked. Most entries of a rearranged screen stay put.
    std::vector<LayoutDifference> result;
    std::string path = "state";
    // There is one more list than pages, because the dock comes first as list 0. With 3 pages
    // before and 4 after, this reports "state: length 4 -> 5".
    const std::size_t oldLists = oldLayout.pages.size() + 1;
    const std::size_t newLists = newLayout.pages.size() + 1;
    if (oldLists != newLists)
        result.push_back({path, "length " + std::to_string(oldLists) + " -> " + std::to_string(newLists)});
    const std::size_t commonLists = std::min(oldLists, newLists);
    for (std::size_t k = 0; k < commonLists; ++k) {
        // List 0 is the dock, and list k is page k - 1.
        const auto& a = (k == 0 ? oldLayout.dock : oldLayout.pages[k - 1]).entries;
        const auto& b = (k == 0 ? newLayout.dock : newLayout.pages[k - 1]).entries;
        // Rebuilt from scratch for each list, so nothing from the list before remains.
        path.assign("state[").append(std::to_string(k)).append("]");
        if (a.size() != b.size())
            result.push_back({path, "length " + std::to_string(a.size()) + " -> " + std::to_string(b.size())});
        const std::size_t mark = path.size();
        const std::size_t common = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < common; ++i) {
            if (a[i] == b[i]) continue;
            path.append("[").append(std::to_string(i)).append("]");
            // Entries with extra keys, or an app facing a folder, are encoded and walked
            // generically.
            if (!walksTyped(a[i], b[i])) {
                walkDifferences(LayoutCodec::encodeEntry(a[i]), LayoutCodec::encodeEntry(b[i]), path, result);
            } else if (const App* app = a[i].app()) {
                walkApps(*app, *b[i].app(), path, result);
            } else {
                walkFolders(*a[i].folder(), *b[i].folder(), path, result);
            }
            path.resize(mark);
        }
    }
    return result;
}

std::vector<LayoutDifference> LayoutDiff::diff(const PlistValue& oldValue, const PlistValue& newValue,
                                               const std::string& path) {
    std::vector<LayoutDifference> result;
    // A copy, so the caller's path stays as it is; it serves as the prefix of every message.
    std::string cursor = path;
    // walkDifferences skips the device-owned keys itself, which spares two stripped copies.
    walkDifferences(oldValue, newValue, cursor, result);
    return result;
}

// Removes the owned keys from dictionaries at every depth, arrays included, and returns other
// values unchanged.
PlistValue LayoutDiff::stripped(const PlistValue& value) {
    if (const PlistArray* array = value.asArray()) {
        PlistArray copy;
        copy.reserve(array->size());
        for (const PlistValue& element : *array) copy.push_back(stripped(element));
        return PlistValue::array(std::move(copy));
    }
    if (const PlistDict* dict = value.asDict()) {
        const auto& owned = deviceOwnedKeys();
        PlistDict copy;
        for (const auto& [key, element] : *dict) {
            // Entries come in the dictionary's own order, so each one goes at the end with a hint
            // and the copy never needs a search.
            if (!owned.count(key)) copy.emplace_hint(copy.end(), key, stripped(element));
        }
        return PlistValue::dict(std::move(copy));
    }
    return value;
}

} // namespace tessellon

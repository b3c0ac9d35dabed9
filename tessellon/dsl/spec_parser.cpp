/*
 * Reads a layout spec from raw bytes or from an already decoded JSON value into a LayoutSpec plus
 * a list of issues. parse refuses binary plists and over-deep text before decoding anything, and
 * turns decoder exceptions into an invalidSpec issue at "$". walkDocument then admits objects and
 * arrays and hands the value to Walker. Walker reads the top-level fields in a fixed order and
 * collects every error and unknown-key warning rather than stopping at the first. It also keeps
 * one counter of pages, items and references for the whole document, capped at
 * SpecParser::maxEntries. finish yields a spec only when no issue is an error; warnings are
 * returned either way.
 */
#include "tessellon/dsl/spec_parser.h"

#include "tessellon/dsl/suggestions.h"
#include "tessellon/model/device_metrics.h"
#include "tessellon/model/json_input.h"
#include "tessellon/model/plist_data.h"
#include "tessellon/text/text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>

namespace tessellon {

namespace {

// Known keys for each object kind. Any other key draws an unknownKey warning, with a suggestion
// picked from these lists.
const std::vector<std::string> kTopLevelKeys{"version", "dock", "pages", "otherPages", "unplacedWidgets"};
const std::vector<std::string> kPageKeys{"page", "items"};
// A folder lists both "items" and "pages" because either may appear, though not both at once.
const std::vector<std::string> kFolderKeys{"folder", "items", "pages"};
const std::vector<std::string> kWidgetKeys{"widget", "size"};

// Limits on quoted text, applied through text::shortened so an issue message stays readable
// however long the decoder message or the refused value is.
constexpr std::size_t kMaxReaderMessageCharacters = 300;
constexpr std::size_t kMaxRenderedValueCharacters = 200;

// Builds an error-severity issue. The empty fifth argument is the suggestion slot, which
// warnUnknownKeys fills for warnings.
CompileIssue error(CompileIssueCode code, std::string path, std::string message,
                   std::optional<std::string> value = std::nullopt, std::vector<std::string> candidates = {}) {
    return CompileIssue(ValidationSeverity::error, code, std::move(path), std::move(value), {}, std::move(candidates),
                        std::move(message));
}

CompileIssue invalidSpec(std::string path, std::string message, std::optional<std::string> value = std::nullopt,
                         std::vector<std::string> candidates = {}) {
    return error(CompileIssueCode::invalidSpec, std::move(path), std::move(message), std::move(value),
                 std::move(candidates));
}

std::string integerText(std::int64_t value) { return std::to_string(value); }

// The deepest nesting of arrays and objects, read without decoding; stops counting
// once past the limit. Brackets inside strings do not count.

// The reader's description without the library's "[json.exception...] " tag.
std::string readerDescription(const std::string& what) {
    std::string text = what;
    if (text.rfind("[json.exception.", 0) == 0) {
        const auto close = text.find("] ");
        if (close != std::string::npos) text = text.substr(close + 2);
    }
    // The message goes back to the caller inside an issue, so it is forced to valid UTF-8 first.
    if (!text::isValidUtf8(text)) text = text::repairUtf8(text);
    return text::shortened(text, kMaxReaderMessageCharacters);
}

// A template, so that nlohmann::json and nlohmann::ordered_json documents share one walk.
template <typename Json>
class Walker {
public:
    explicit Walker(const SpecWords& words) : words_(words) {}

    // A non-object top level gives one error and no spec. Otherwise fields are read in a fixed
    // order whatever their order in the document, so the dock's references use up the shared entry
    // cap before the pages do.
    SpecParseResult run(const Json& value) {
        if (!value.is_object()) {
            issues_.push_back(invalidSpec("$", "top level must be an object, got " + typeName(value)));
            return finish(std::nullopt);
        }
        warnUnknownKeys(value, kTopLevelKeys, "$");
        const std::int64_t version = readVersion(value);
        const OtherPagesPolicy otherPages = readOtherPages(value);
        std::optional<UnplacedWidgetPolicy> unplacedWidgets = readUnplacedWidgets(value);
        std::optional<std::vector<std::string>> dock = readDock(value);
        std::vector<SpecPage> pages = readPages(value);
        return finish(LayoutSpec(version, std::move(dock), std::move(pages), otherPages, unplacedWidgets));
    }

private:
    // A missing or non-integer version is an error, but reading goes on with currentVersion so the
    // later fields are still checked. A different integer is kept as read, though the error means
    // finish returns no spec.
    std::int64_t readVersion(const Json& value) {
        std::int64_t version = LayoutSpec::currentVersion;
        const auto versionIt = value.find("version");
        const auto versionValue = versionIt != value.end() ? intValue(*versionIt) : std::nullopt;
        if (!versionValue) {
            issues_.push_back(invalidSpec("$.version", "\"version\" is required (an integer; current is " +
                                                           integerText(LayoutSpec::currentVersion) + ")"));
        } else if (*versionValue != LayoutSpec::currentVersion) {
            version = *versionValue;
            issues_.push_back(invalidSpec("$.version",
                                          "unsupported spec version " + integerText(*versionValue) +
                                              "; this compiler speaks version " +
                                              integerText(LayoutSpec::currentVersion),
                                          integerText(*versionValue)));
        }
        return version;
    }

    // An absent key means keep (patch mode). An invalid value records an error that offers both
    // valid words, and keep is returned.
    OtherPagesPolicy readOtherPages(const Json& value) {
        OtherPagesPolicy otherPages = OtherPagesPolicy::keep;
        if (const auto it = value.find("otherPages"); it != value.end()) {
            const auto policy = it->is_string()
                                    ? otherPagesPolicyFromRawValue(it->template get_ref<const std::string&>())
                                    : std::nullopt;
            if (policy) {
                otherPages = *policy;
            } else {
                issues_.push_back(invalidSpec(
                    "$.otherPages", "\"otherPages\" must be \"keep\" (patch mode, default) or \"replace\" (full mode)",
                    textualForm(*it), {"keep", "replace"}));
            }
        }
        return otherPages;
    }

    // Absent stays nullopt so that LayoutSpec::widgetPolicy can choose by mode. An invalid value
    // is also nullopt, but with an error that lists the three words.
    std::optional<UnplacedWidgetPolicy> readUnplacedWidgets(const Json& value) {
        std::optional<UnplacedWidgetPolicy> unplacedWidgets;
        if (const auto it = value.find("unplacedWidgets"); it != value.end()) {
            unplacedWidgets = it->is_string()
                                  ? unplacedWidgetPolicyFromRawValue(it->template get_ref<const std::string&>())
                                  : std::nullopt;
            if (!unplacedWidgets) {
                issues_.push_back(invalidSpec("$.unplacedWidgets",
                                              "\"unplacedWidgets\" must be \"keep\", \"error\", or \"drop\"",
                                              textualForm(*it), {"keep", "error", "drop"}));
            }
        }
        return unplacedWidgets;
    }

    // A missing "dock" gives nullopt, which keeps the current dock. A non-array also gives
    // nullopt, plus an error. An empty array gives an engaged, empty list.
    std::optional<std::vector<std::string>> readDock(const Json& value) {
        std::optional<std::vector<std::string>> dock;
        const auto it = value.find("dock");
        if (it == value.end()) return dock;
        if (!it->is_array()) {
            issues_.push_back(invalidSpec("$.dock", "\"dock\" must be an array of app refs, got " + typeName(*it)));
            return dock;
        }
        dock.emplace();
        for (std::size_t i = 0; i < it->size(); ++i) {
            const std::string path = "$.dock[" + std::to_string(i) + "]";
            // Each dock element counts against the shared cap. Once refused, the remaining
            // elements are not read.
            if (!admit(path)) break;
            const Json& element = (*it)[i];
            if (element.is_string()) {
                // Over-long refs and non-strings are reported and skipped, and later elements are
                // still read.
                if (acceptableRef(element, path)) dock->push_back(element.template get<std::string>());
            } else {
                issues_.push_back(invalidSpec(
                    path, "dock holds app refs only (bundle ID or display name strings): no folders, no widgets"));
            }
        }
        return dock;
    }

    std::vector<SpecPage> readPages(const Json& value) {
        std::vector<SpecPage> pages;
        const auto it = value.find("pages");
        if (it == value.end()) return pages;
        if (!it->is_array()) {
            issues_.push_back(invalidSpec("$.pages", "\"pages\" must be an array, got " + typeName(*it)));
            return pages;
        }
        for (std::size_t k = 0; k < it->size(); ++k) {
            const std::string path = "$.pages[" + std::to_string(k) + "]";
            if (!admit(path)) break;
            // A page that fails to parse is dropped, but the error it recorded already keeps
            // finish from returning a spec.
            if (auto page = parsePage((*it)[k], path)) pages.push_back(std::move(*page));
        }
        return pages;
    }

    SpecParseResult finish(std::optional<LayoutSpec> spec) {
        SpecParseResult result;
        // Any error discards the whole spec, while every issue, warnings included, is still
        // returned.
        if (!hasErrors(issues_)) result.spec = std::move(spec);
        result.issues = std::move(issues_);
        return result;
    }

    // Counts one more page, item or reference; refuses (once, with an issue) past the cap.
    bool admit(const std::string& path) {
        // entries_ is incremented across the dock, pages, page items, folder pages and folder refs
        // alike. The first call past maxEntries records one issue at its path. Every call after
        // that returns false silently.
        if (++entries_ <= SpecParser::maxEntries) return true;
        if (!capReported_) {
            capReported_ = true;
            issues_.push_back(invalidSpec(path, "the spec holds more than " + std::to_string(SpecParser::maxEntries) +
                                                    " pages, items and app refs in all; no device holds that many, "
                                                    "and the rest is not read"));
        }
        return false;
    }

    bool acceptableRef(const Json& ref, const std::string& path) {
        // The limit is in bytes, not characters, so a multi-byte display name reaches it sooner.
        if (ref.template get_ref<const std::string&>().size() <= SpecParser::maxReferenceBytes) return true;
        issues_.push_back(invalidSpec(path, "an app ref is a bundle ID or a display name of at most " +
                                                std::to_string(SpecParser::maxReferenceBytes) + " bytes"));
        return false;
    }

    std::optional<SpecPage> parsePage(const Json& value, const std::string& p) {
        if (!value.is_object()) {
            issues_.push_back(
                invalidSpec(p, "a page must be an object like {\"page\": 3, \"items\": […]}, got " + typeName(value)));
            return std::nullopt;
        }
        warnUnknownKeys(value, kPageKeys, p);

        SpecPage page;
        if (const auto it = value.find("page"); it != value.end()) {
            const auto number = intValue(*it);
            // Zero, negatives, non-integers and non-numbers are refused, while 3.0 is accepted as
            // 3 through intValue. A refused number leaves page.number empty, but the items are
            // still read so their issues are reported too.
            if (!number || *number < 1) {
                issues_.push_back(invalidSpec(p + ".page", "\"page\" must be a 1-based page number", textualForm(*it)));
            } else {
                page.number = *number;
            }
        }

        const auto items = value.find("items");
        // With no usable "items" the page is dropped, though any error about its "page" has
        // already been recorded.
        if (items == value.end() || !items->is_array()) {
            issues_.push_back(invalidSpec(p + ".items", "\"items\" is required and must be an array"));
            return std::nullopt;
        }
        for (std::size_t i = 0; i < items->size(); ++i) {
            const std::string path = p + ".items[" + std::to_string(i) + "]";
            if (!admit(path)) break;
            if (auto item = parseItem((*items)[i], path)) page.items.push_back(std::move(*item));
        }
        return page;
    }

    std::optional<SpecItem> parseItem(const Json& value, const std::string& q) {
        if (value.is_string()) {
            if (!acceptableRef(value, q)) return std::nullopt;
            return SpecItem::app(value.template get<std::string>());
        }
        if (value.is_object()) {
            // An object holding both "folder" and "widget" is taken as a folder. "widget" then
            // draws an unknown-key warning, because kFolderKeys lacks it.
            if (value.contains("folder")) {
                if (auto folder = parseFolder(value, q)) return SpecItem(std::move(*folder));
                return std::nullopt;
            }
            if (value.contains("widget")) {
                if (auto widget = parseWidget(value, q)) return SpecItem(std::move(*widget));
                return std::nullopt;
            }
            issues_.push_back(
                invalidSpec(q, "unrecognized item object; expected a \"folder\" or \"widget\" key (keys present: " +
                                   text::joined(sortedKeys(value), ", ") + ")"));
            return std::nullopt;
        }
        issues_.push_back(
            invalidSpec(q, "an item is an app ref string, a {\"folder\": …} object, or a {\"widget\": …} object; got " +
                               typeName(value)));
        return std::nullopt;
    }

    std::optional<SpecFolder> parseFolder(const Json& value, const std::string& q) {
        warnUnknownKeys(value, kFolderKeys, q);
        // at() is reached only after parseItem's contains check, so the key is present.
        const Json& nameValue = value.at("folder");
        if (!nameValue.is_string()) {
            issues_.push_back(invalidSpec(q + ".folder", "\"folder\" must be the folder's name (a string)"));
            return std::nullopt;
        }
        // A control code in it is for the compiler to judge: only the device knows whether the
        // name is one of its own.
        const std::string name = nameValue.template get<std::string>();
        const auto items = value.find("items");
        const auto pages = value.find("pages");
        const bool hasItems = items != value.end();
        const bool hasPages = pages != value.end();

        // Having both keys is an error even when one of them has the wrong type.
        if (hasItems && hasPages) {
            issues_.push_back(invalidSpec(q, "folder \"" + name +
                                                 "\" has both \"items\" and \"pages\"; use \"items\" (auto-paginated) "
                                                 "or \"pages\" (explicit), not both"));
            return std::nullopt;
        }
        // An "items" or "pages" that is not an array falls through to the "needs" error below.
        if (hasItems && items->is_array()) {
            auto refs = appRefs(*items, q + ".items");
            if (!refs) return std::nullopt;
            return SpecFolder{name, SpecFolder::Contents::flat(std::move(*refs))};
        }
        if (hasPages && pages->is_array()) {
            std::vector<std::vector<std::string>> interior;
            for (std::size_t m = 0; m < pages->size(); ++m) {
                const std::string path = q + ".pages[" + std::to_string(m) + "]";
                // Each interior page counts against the cap as well. A refusal or a bad page drops
                // the whole folder.
                if (!admit(path)) return std::nullopt;
                const Json& page = (*pages)[m];
                if (!page.is_array()) {
                    issues_.push_back(invalidSpec(path, "a folder page must be an array of app refs"));
                    return std::nullopt;
                }
                auto refs = appRefs(page, path);
                if (!refs) return std::nullopt;
                interior.push_back(std::move(*refs));
            }
            return SpecFolder{name, SpecFolder::Contents::paged(std::move(interior))};
        }
        issues_.push_back(invalidSpec(
            q, "folder \"" + name + "\" needs \"items\" (auto-paginated) or \"pages\" (explicit interior pages)"));
        return std::nullopt;
    }

    // The references of one folder list; gives up at the first element that is not one.
    std::optional<std::vector<std::string>> appRefs(const Json& list, const std::string& r) {
        std::vector<std::string> refs;
        for (std::size_t j = 0; j < list.size(); ++j) {
            const std::string path = r + "[" + std::to_string(j) + "]";
            if (!admit(path)) return std::nullopt;
            const Json& element = list[j];
            if (element.is_string()) {
                if (!acceptableRef(element, path)) return std::nullopt;
                refs.push_back(element.template get<std::string>());
                continue;
            }
            // A folder inside a folder gets its own issue code, so callers can tell it apart from
            // other bad elements.
            if (element.is_object() && element.contains("folder")) {
                issues_.push_back(error(CompileIssueCode::nestedFolder, path,
                                        "folders cannot nest; iOS has no folders inside folders"));
            } else {
                issues_.push_back(invalidSpec(
                    path, "folders hold app refs only (bundle ID or display name strings): no widgets, no nesting"));
            }
            return std::nullopt;
        }
        return refs;
    }

    std::optional<WidgetRef> parseWidget(const Json& value, const std::string& q) {
        warnUnknownKeys(value, kWidgetKeys, q);
        // words_.layoutReader names the tool that reports widget UUIDs, for the message. The UUID
        // text itself is not checked here.
        const Json& idValue = value.at("widget");
        if (!idValue.is_string()) {
            issues_.push_back(invalidSpec(q + ".widget", "\"widget\" must be a UUID string from " +
                                                             words_.layoutReader +
                                                             "; widgets are referenced, never authored"));
            return std::nullopt;
        }
        WidgetRef ref{idValue.template get<std::string>(), std::nullopt};
        if (const auto it = value.find("size"); it != value.end()) {
            // A string size must be one of DeviceMetrics::widgetGridSizes. An unknown or
            // non-string size leaves ref.size empty, and ref is still returned, while the recorded
            // error blocks the spec.
            const auto& sizes = DeviceMetrics::widgetGridSizes();
            const std::string list = text::joined(sizes, ", ");
            if (it->is_string()) {
                const auto& size = it->template get_ref<const std::string&>();
                if (DeviceMetrics::isKnownWidgetGridSize(size)) {
                    ref.size = size;
                } else {
                    issues_.push_back(invalidSpec(q + ".size",
                                                  "\"size\" \"" + size +
                                                      "\" is not a gridSize the device honours; use one of " + list +
                                                      " (case-sensitive), or omit \"size\" to keep the current one",
                                                  size, sizes));
                }
            } else {
                issues_.push_back(invalidSpec(q + ".size", "\"size\" must be a gridSize string: one of " + list,
                                              textualForm(*it), sizes));
            }
        }
        return ref;
    }

    // Keys are visited in sorted order, so warnings come out the same whatever order the object
    // keeps its keys in.
    void warnUnknownKeys(const Json& object, const std::vector<std::string>& known, const std::string& p) {
        const Suggestions::Vocabulary vocabulary(known);
        for (const auto& key : sortedKeys(object)) {
            if (std::find(known.begin(), known.end(), key) != known.end()) continue;
            issues_.push_back(
                CompileIssue(ValidationSeverity::warning, CompileIssueCode::unknownKey, p + "." + key, key,
                             Suggestions::closest(key, vocabulary, 1), {},
                             "unrecognized key \"" + key + "\" is ignored; a typo here silently takes the default"));
        }
    }

    static std::vector<std::string> sortedKeys(const Json& object) {
        std::vector<std::string> keys;
        keys.reserve(object.size());
        for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
        std::sort(keys.begin(), keys.end(), text::StandardLess());
        return keys;
    }

    // Type wording for issue messages.
    static std::string typeName(const Json& value) {
        if (value.is_string()) return "a string";
        if (value.is_number() || value.is_boolean()) return "a number";
        if (value.is_array() || value.is_binary()) return "an array";
        if (value.is_object()) return "an object";
        return "null";
    }

    // A JSON number with no fractional part within the signed 64-bit range; booleans are not numbers.
    static std::optional<std::int64_t> intValue(const Json& value) {
        // Unsigned values above the int64 maximum are refused rather than wrapped to a negative.
        if (value.is_number_unsigned()) {
            const auto v = value.template get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
            return static_cast<std::int64_t>(v);
        }
        if (value.is_number_integer()) return value.template get<std::int64_t>();
        // Floats count only when finite and whole: 3.0 gives 3, while 3.5, NaN and infinities give
        // nothing.
        if (value.is_number_float()) {
            const double d = value.template get<double>();
            if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
            // -2^63 is exact in a double; 2^63 is the first value out of range.
            if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
            return static_cast<std::int64_t>(d);
        }
        return std::nullopt;
    }

    // How a refused value is quoted back: strings as written, numbers in decimal,
    // anything else as short compact JSON.
    static std::string textualForm(const Json& value) {
        // Strings are quoted back without JSON quotes, and whole floats such as 2.0 come back as
        // "2".
        if (value.is_string()) return value.template get<std::string>();
        if (value.is_number_float()) {
            if (const auto integral = intValue(value)) return integerText(*integral);
        }
        if (value.is_primitive()) return value.dump();
        // Large containers collapse to a bracket placeholder. Small ones are dumped compactly with
        // invalid UTF-8 replaced, then cut to kMaxRenderedValueCharacters.
        if (!isSmall(value)) return value.is_array() ? "[…]" : "{…}";
        return text::shortened(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                               kMaxRenderedValueCharacters);
    }

    // Shallow and short enough to quote back whole, judged without recursion.
    static bool isSmall(const Json& value) {
        // Uses an explicit stack, with the root at depth 1, and stops at the 33rd node instead of
        // walking a huge value. Example: [[1]] visits 3 nodes with the deepest at depth 3, so it
        // counts as small.
        constexpr std::size_t maxNodes = 32;
        constexpr std::size_t maxDepth = 4;
        std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 1}};
        std::size_t nodes = 0;
        while (!pending.empty()) {
            auto [node, depth] = pending.back();
            pending.pop_back();
            if (++nodes > maxNodes || depth > maxDepth) return false;
            if (node->is_structured())
                for (const auto& child : *node) pending.emplace_back(&child, depth + 1);
        }
        return true;
    }

    // Held by reference, so the Walker must not outlive the SpecWords it was given.
    const SpecWords& words_;
    std::vector<CompileIssue> issues_;
    // Shared by every admit call across the whole document, not reset per page or folder.
    std::size_t entries_ = 0;
    bool capReported_ = false;
};

// One error at "$" and no spec.
SpecParseResult invalidJson(const std::string& description) {
    SpecParseResult result;
    result.issues.push_back(invalidSpec("$", "not valid JSON: " + description));
    return result;
}

SpecParseResult tooDeep() {
    return invalidJson("arrays and objects nest deeper than " + std::to_string(SpecParser::maxNestingDepth) +
                       " levels");
}

// Only an object or an array counts as a JSON document.
SpecParseResult walkDocument(const nlohmann::json& value, const SpecWords& words) {
    // Arrays are let through here, so an array top level reaches Walker::run and gets its "top
    // level must be an object" error.
    if (!value.is_object() && !value.is_array()) {
        return invalidJson("the top level is " + std::string(value.type_name()) + ", not an object or an array");
    }
    return SpecParser::parseJsonObject(value, words);
}

// Counted as the text's brackets are, without recursion: a decoded value may be far deeper.
bool nestsDeeperThan(const nlohmann::json& value, std::size_t limit) {
    // The root is at depth 1 and scalars never count. With limit 2, [[1]] gives false, since [1]
    // sits at depth 2. [[[1]]] gives true, since its innermost array sits at depth 3.
    std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 1}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured()) continue;
        if (depth > limit) return true;
        for (const auto& child : *node)
            if (child.is_structured()) pending.emplace_back(&child, depth + 1);
    }
    return false;
}

} // namespace

SpecParseResult SpecParser::parse(std::string_view data, const SpecWords& words) {
    // Binary plists are checked first, on the raw bytes, so such a file gets a message naming its
    // kind instead of a decoder error.
    if (const auto kind = binaryPlistKind(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()))
        return invalidJson("it is " + *kind);
    // Depth is measured on the text before any decoding, so over-deep input is refused without
    // being decoded.
    if (jsonNestsDeeperThan(data, static_cast<std::size_t>(maxNestingDepth))) return tooDeep();
    nlohmann::json value;
    try {
        value = parseJsonInput(data);
    } catch (const RepeatedJsonKeyError& e) {
        SpecParseResult result;
        result.issues.push_back(invalidSpec(e.where(), e.description()));
        return result;
    } catch (const nlohmann::json::exception& e) {
        return invalidJson(readerDescription(e.what()));
    }
    return walkDocument(value, words);
}

// An already decoded document skips the text checks, so its depth is measured on the value
// instead.
SpecParseResult SpecParser::parseDocument(const nlohmann::json& document, const SpecWords& words) {
    if (nestsDeeperThan(document, static_cast<std::size_t>(maxNestingDepth))) return tooDeep();
    return walkDocument(document, words);
}

SpecParseResult SpecParser::parse(const Bytes& data, const SpecWords& words) {
    return parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), words);
}

// Each overload picks the Walker matching the document type. No depth check happens here, so
// callers holding untrusted values use parseDocument.
SpecParseResult SpecParser::parseJsonObject(const nlohmann::json& value, const SpecWords& words) {
    return Walker<nlohmann::json>(words).run(value);
}

SpecParseResult SpecParser::parseJsonObject(const nlohmann::ordered_json& value, const SpecWords& words) {
    return Walker<nlohmann::ordered_json>(words).run(value);
}

// Counts brackets only outside strings. A backslash escapes the next character, so \" does not end
// a string, and stray closers never push depth below zero. Example with limit 2: [{"a":"[[["}]
// peaks at depth 2 and gives false. The scan returns true as soon as the limit is passed and
// leaves malformed text to the decoder.
bool jsonNestsDeeperThan(std::string_view data, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : data) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > limit) return true;
            break;
        case ']':
        case '}':
            if (depth > 0) --depth;
            break;
        default: break;
        }
    }
    return false;
}

} // namespace tessellon

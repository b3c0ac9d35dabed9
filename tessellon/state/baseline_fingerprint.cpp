#include "tessellon/state/baseline_fingerprint.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/codec/sha256.h"
#include "tessellon/model/base64.h"
#include "tessellon/state/layout_diff.h"
#include "tessellon/text/text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <stdexcept>
#include <vector>

namespace tessellon {

namespace {

template <class Number>
void appendNumber(Number n, std::string& into) {
    char digits[24];
    into.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

void appendSized(char tag, const std::string& text, std::string& into) {
    into += tag;
    appendNumber(text.size(), into);
    into += ':';
    into += text;
}

void appendCanonical(const PlistValue& value, std::string& into) {
    switch (value.type()) {
    case PlistValue::Type::string:
        appendSized('s', *value.asString(), into);
        into += ';';
        return;
    case PlistValue::Type::integer:
        into += 'i';
        appendNumber(*value.asInteger(), into);
        into += ';';
        return;
    case PlistValue::Type::real:
        into += 'r';
        appendNumber(std::bit_cast<std::uint64_t>(*value.asReal()), into);
        into += ';';
        return;
    case PlistValue::Type::boolean: into += *value.asBoolean() ? "b1;" : "b0;"; return;
    case PlistValue::Type::date:
        into += 'd';
        appendNumber(std::bit_cast<std::uint64_t>(value.asDate()->secondsSinceReferenceDate), into);
        into += ';';
        return;
    case PlistValue::Type::data:
        into += 'x';
        appendNumber(value.asData()->size(), into);
        into += ':';
        base64::append(into, value.asData()->data(), value.asData()->size());
        into += ';';
        return;
    case PlistValue::Type::array:
        into += '[';
        for (const PlistValue& element : *value.asArray()) appendCanonical(element, into);
        into += ']';
        return;
    case PlistValue::Type::dict: {
        const PlistDict& dict = *value.asDict();
        const auto& owned = LayoutDiff::deviceOwnedKeys();
        // The dictionary holds byte order already, which is the standard order for ASCII
        // keys (the device-owned ones are); only other keys need a sorted list of their own.
        const bool allAscii =
            std::all_of(dict.begin(), dict.end(), [](const auto& entry) { return text::isAscii(entry.first); });
        if (allAscii) {
            into += '{';
            for (const auto& entry : dict) {
                if (owned.count(entry.first)) continue;
                appendSized('k', entry.first, into);
                into += '=';
                appendCanonical(entry.second, into);
            }
            into += '}';
            return;
        }
        std::vector<const PlistDict::value_type*> entries;
        entries.reserve(dict.size());
        for (const auto& entry : dict)
            if (!owned.count(entry.first)) entries.push_back(&entry);
        std::stable_sort(entries.begin(), entries.end(),
                         [](const PlistDict::value_type* x, const PlistDict::value_type* y) {
                             return text::less(x->first, y->first);
                         });
        into += '{';
        for (const PlistDict::value_type* entry : entries) {
            appendSized('k', entry->first, into);
            into += '=';
            appendCanonical(entry->second, into);
        }
        into += '}';
        return;
    }
    }
}

} // namespace

std::string BaselineFingerprint::of(const PlistValue& wireState) {
    std::string canonical;
    canonical.reserve(64 * 1024);
    // appendCanonical leaves the device-owned keys out itself, so no stripped copy is made.
    appendCanonical(wireState, canonical);
    return sha256Hex(canonical);
}

std::string BaselineFingerprint::of(const HomeScreenLayout& layout) { return of(LayoutCodec::encode(layout)); }

} // namespace tessellon

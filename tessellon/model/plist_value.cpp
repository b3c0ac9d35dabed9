/*
 * Implements the out-of-line parts of PlistDict and PlistValue: building a dictionary from a list,
 * naming a case, copying payloads out, looking up dictionary keys, and equality and hashing.
 * Equality and hash both start from the variant's case index, so values of different cases never
 * match. Within a case they agree: reals compare through sameDouble and hash through hashDouble,
 * and a dictionary's hash sums its per-entry hashes.
 */
#include "tessellon/model/plist_value.h"

#include <algorithm>
#include <bit>
#include <functional>

namespace tessellon {

namespace {

// Folds `value` into `seed`. The result depends on the order of folding, so an array's hash
// depends on the order of its items.
std::size_t mix(std::size_t seed, std::size_t value) {
    // boost-style combine; good enough for in-memory tables.
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t hashDouble(double value) {
    // The test is also true for -0.0; assigning +0.0 clears the sign bit, so both zeros hash from
    // the same bit pattern.
    if (value == 0.0) value = 0.0; // both zeros alike
    // Hashes the raw 64-bit pattern, so any two doubles with equal bits hash alike.
    return std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(value));
}

} // namespace

// Goes through operator= so that sorting and dropping duplicates happen in one place.
PlistDict::PlistDict(std::initializer_list<value_type> entries) { *this = entries; }

PlistDict& PlistDict::operator=(std::initializer_list<value_type> entries) {
    entries_.assign(entries.begin(), entries.end());
    // Stable, so that of equal keys the first one stays.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const value_type& a, const value_type& b) { return a.first < b.first; });
    // Sorting puts equal keys next to each other, and unique keeps the first of each run. Example:
    // {b:1, a:2, b:3} sorts stably to a:2, b:1, b:3, and unique leaves a:2, b:1.
    entries_.erase(std::unique(entries_.begin(), entries_.end(),
                               [](const value_type& a, const value_type& b) { return a.first == b.first; }),
                   entries_.end());
    return *this;
}

const char* PlistValue::typeName(Type type) {
    switch (type) {
    case Type::string: return "string";
    case Type::integer: return "int";
    case Type::real: return "real";
    case Type::boolean: return "bool";
    case Type::date: return "date";
    case Type::data: return "data";
    case Type::array: return "array";
    case Type::dict: return "dict";
    }
    // Reached only for a Type value outside the listed enumerators.
    return "string";
}

std::string PlistValue::typeName() const { return typeName(type()); }

// Copies the payload; asString gives access without the copy.
std::optional<std::string> PlistValue::stringValue() const {
    if (auto p = asString()) return *p;
    return std::nullopt;
}
std::optional<Date> PlistValue::dateValue() const {
    if (auto p = asDate()) return *p;
    return std::nullopt;
}
std::optional<PlistArray> PlistValue::arrayValue() const {
    if (auto p = asArray()) return *p;
    return std::nullopt;
}
std::optional<PlistDict> PlistValue::dictValue() const {
    if (auto p = asDict()) return *p;
    return std::nullopt;
}

// The pointer points into this value's dictionary, so any insertion into or erasure from that
// dictionary invalidates it.
const PlistValue* PlistValue::find(const std::string& key) const {
    const PlistDict* d = asDict();
    if (!d) return nullptr;
    auto it = d->find(key);
    return it == d->end() ? nullptr : &it->second;
}

std::optional<PlistValue> PlistValue::operator[](const std::string& key) const {
    if (const PlistValue* v = find(key)) return *v;
    return std::nullopt;
}

bool operator==(const PlistValue& a, const PlistValue& b) {
    // Equal indices mean both sides hold the same case, so every dereference below is of a
    // non-null pointer.
    if (a.storage_.index() != b.storage_.index()) return false;
    switch (a.type()) {
    case PlistValue::Type::string: return *a.asString() == *b.asString();
    case PlistValue::Type::integer: return *a.asInteger() == *b.asInteger();
    case PlistValue::Type::real: return sameDouble(*a.asReal(), *b.asReal());
    case PlistValue::Type::boolean: return *a.asBoolean() == *b.asBoolean();
    case PlistValue::Type::date: return *a.asDate() == *b.asDate();
    case PlistValue::Type::data: return *a.asData() == *b.asData();
    case PlistValue::Type::array: return *a.asArray() == *b.asArray();
    case PlistValue::Type::dict: return *a.asDict() == *b.asDict();
    }
    return false;
}

std::size_t PlistValue::hash() const {
    // Seeding with the case index makes the same payload bits in different cases start from
    // different seeds.
    std::size_t h = std::hash<std::size_t>{}(storage_.index());
    switch (type()) {
    case Type::string: return mix(h, std::hash<std::string>{}(*asString()));
    case Type::integer: return mix(h, std::hash<std::int64_t>{}(*asInteger()));
    case Type::real: return mix(h, hashDouble(*asReal()));
    case Type::boolean: return mix(h, std::hash<bool>{}(*asBoolean()));
    // A date hashes through its seconds as a double, so +0.0 and -0.0 seconds hash alike.
    case Type::date: return mix(h, hashDouble(asDate()->secondsSinceReferenceDate));
    case Type::data: {
        const Bytes& bytes = *asData();
        return mix(h, std::hash<std::string_view>{}(
                          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    }
    case Type::array: {
        // The size is mixed in first so that nested arrays with different splits of the same items
        // tend to hash differently.
        h = mix(h, asArray()->size());
        for (const PlistValue& item : *asArray()) h = mix(h, item.hash());
        return h;
    }
    case Type::dict: {
        std::size_t combined = 0;
        // A sum does not depend on order. Each entry seeds its value's hash with its key's hash,
        // so {a:1, b:2} and {a:2, b:1} sum different terms.
        for (const auto& [key, value] : *asDict()) combined += mix(std::hash<std::string>{}(key), value.hash());
        return mix(h, combined);
    }
    }
    return h;
}

} // namespace tessellon

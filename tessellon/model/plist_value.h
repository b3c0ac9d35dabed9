#pragma once

#include "tessellon/model/date.h"
#include "tessellon/model/failure_kind.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tessellon {

using Bytes = std::vector<std::uint8_t>;

enum class PlistFormat { binary, xml };
// What reading does with a dictionary that names one key twice.
enum class RepeatedPlistKeys { lastKept, refused };

// Raised when bytes are not a property list we can read, or a value cannot be serialised.
class PlistSerializationError : public std::runtime_error, public ClassifiedFailure {
public:
    // Bytes that are not a property list we can read.
    using std::runtime_error::runtime_error;
    // A value, or a part the program wrote itself, that cannot be written.
    static PlistSerializationError unwritable(const std::string& what) {
        PlistSerializationError error(what);
        error.unwritable_ = true;
        return error;
    }

    bool isUnwritable() const noexcept { return unwritable_; }
    // The bytes read are a device's (the stores report their own files as theirs); what the
    // program cannot write is its own fault.
    FailureKind failureKind() const noexcept override {
        return unwritable_ ? FailureKind::internal : FailureKind::linkLost;
    }

private:
    bool unwritable_ = false;
};

class PlistValue;
using PlistArray = std::vector<PlistValue>;

// A dictionary with the interface of std::map<std::string, PlistValue>, held as
// one sorted array: a dictionary costs one allocation instead of one per entry.
// Keys compare as exact bytes and iterate in that order. Unlike std::map, an
// insertion or erasure moves the entries after it, so it invalidates iterators,
// pointers and references into the dictionary. Keys must not be changed through
// an iterator.
class PlistDict {
public:
    using key_type = std::string;
    using mapped_type = PlistValue;
    using value_type = std::pair<std::string, PlistValue>;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using key_compare = std::less<>;
    using reference = value_type&;
    using const_reference = const value_type&;

private:
    using Entries = std::vector<value_type>;

public:
    using iterator = Entries::iterator;
    using const_iterator = Entries::const_iterator;
    using reverse_iterator = Entries::reverse_iterator;
    using const_reverse_iterator = Entries::const_reverse_iterator;

    PlistDict() = default;
    // Like std::map: of equal keys the first one stays.
    PlistDict(std::initializer_list<value_type> entries);
    template <class InputIt>
    PlistDict(InputIt first, InputIt last) {
        for (; first != last; ++first) insert(*first);
    }
    // Lists of std::map's own entry type, std::pair<const std::string, PlistValue>.
    template <class Entry, class = std::enable_if_t<!std::is_same_v<Entry, value_type>>>
    PlistDict(std::initializer_list<Entry> entries) : PlistDict(entries.begin(), entries.end()) {}
    PlistDict& operator=(std::initializer_list<value_type> entries);

    iterator begin() noexcept;
    iterator end() noexcept;
    const_iterator begin() const noexcept;
    const_iterator end() const noexcept;
    const_iterator cbegin() const noexcept;
    const_iterator cend() const noexcept;
    reverse_iterator rbegin() noexcept;
    reverse_iterator rend() noexcept;
    const_reverse_iterator rbegin() const noexcept;
    const_reverse_iterator rend() const noexcept;

    bool empty() const noexcept;
    size_type size() const noexcept;
    size_type max_size() const noexcept;
    void clear() noexcept;
    void reserve(size_type count);
    void swap(PlistDict& other) noexcept;
    friend void swap(PlistDict& a, PlistDict& b) noexcept;

    iterator find(std::string_view key);
    const_iterator find(std::string_view key) const;
    size_type count(std::string_view key) const;
    bool contains(std::string_view key) const;
    iterator lower_bound(std::string_view key);
    const_iterator lower_bound(std::string_view key) const;
    iterator upper_bound(std::string_view key);
    const_iterator upper_bound(std::string_view key) const;
    std::pair<iterator, iterator> equal_range(std::string_view key);
    std::pair<const_iterator, const_iterator> equal_range(std::string_view key) const;

    // Throws std::out_of_range for an absent key.
    PlistValue& at(std::string_view key);
    const PlistValue& at(std::string_view key) const;
    PlistValue& operator[](const std::string& key);
    PlistValue& operator[](std::string&& key);

    std::pair<iterator, bool> insert(const value_type& entry);
    std::pair<iterator, bool> insert(value_type&& entry);
    iterator insert(const_iterator hint, const value_type& entry);
    iterator insert(const_iterator hint, value_type&& entry);
    template <class InputIt>
    void insert(InputIt first, InputIt last) {
        for (; first != last; ++first) insert(*first);
    }
    void insert(std::initializer_list<value_type> entries);

    template <class K, class... Args>
    requires(!std::is_convertible_v<K, const_iterator>) std::pair<iterator, bool> try_emplace(K&& key, Args&&... args);
    template <class K, class... Args>
    iterator try_emplace(const_iterator hint, K&& key, Args&&... args);
    template <class K, class M>
    std::pair<iterator, bool> insert_or_assign(K&& key, M&& value);
    template <class K, class M>
    iterator insert_or_assign(const_iterator hint, K&& key, M&& value);
    template <class... Args>
    std::pair<iterator, bool> emplace(Args&&... args);
    template <class... Args>
    iterator emplace_hint(const_iterator hint, Args&&... args);

    iterator erase(const_iterator position);
    iterator erase(iterator position);
    iterator erase(const_iterator first, const_iterator last);
    size_type erase(std::string_view key);

    friend bool operator==(const PlistDict& a, const PlistDict& b);
    friend bool operator!=(const PlistDict& a, const PlistDict& b) { return !(a == b); }

private:
    // Where `key` belongs, and whether it is already there; `hint` is tried first.
    std::pair<iterator, bool> locate(std::string_view key);
    std::pair<iterator, bool> locate(const_iterator hint, std::string_view key);
    // Builds a new entry at `at`.
    template <class K, class... Args>
    iterator place(iterator at, K&& key, Args&&... args);

    Entries entries_;
};

// The system's own property-list tree. The eight cases never convert into one
// another: int 1, real 1.0 and bool true are three different values.
class PlistValue {
public:
    // The order is the case number fed to the hash.
    enum class Type { string = 0, integer = 1, real = 2, boolean = 3, date = 4, data = 5, array = 6, dict = 7 };

    PlistValue() : storage_(std::string()) {}

    // Built in place: moving a temporary variant trips false -Wmaybe-uninitialized
    // warnings in g++ 12 wherever these are inlined.
    static PlistValue string(std::string text) { return PlistValue(std::in_place_index<0>, std::move(text)); }
    static PlistValue integer(std::int64_t value) { return PlistValue(std::in_place_index<1>, value); }
    static PlistValue real(double value) { return PlistValue(std::in_place_index<2>, value); }
    static PlistValue boolean(bool value) { return PlistValue(std::in_place_index<3>, value); }
    static PlistValue date(Date value) { return PlistValue(std::in_place_index<4>, value); }
    static PlistValue data(Bytes bytes) { return PlistValue(std::in_place_index<5>, std::move(bytes)); }
    static PlistValue array(PlistArray items = {}) { return PlistValue(std::in_place_index<6>, std::move(items)); }
    static PlistValue dict(PlistDict entries = {}) { return PlistValue(std::in_place_index<7>, std::move(entries)); }

    Type type() const { return static_cast<Type>(storage_.index()); }
    // "string", "int", "real", "bool", "date", "data", "array" or "dict".
    std::string typeName() const;
    static const char* typeName(Type type);

    bool isString() const { return type() == Type::string; }
    bool isInteger() const { return type() == Type::integer; }
    bool isReal() const { return type() == Type::real; }
    bool isBoolean() const { return type() == Type::boolean; }
    bool isDate() const { return type() == Type::date; }
    bool isData() const { return type() == Type::data; }
    bool isArray() const { return type() == Type::array; }
    bool isDict() const { return type() == Type::dict; }

    // Payload accessors: nothing when the value has another case.
    std::optional<std::string> stringValue() const;
    std::optional<Date> dateValue() const;
    std::optional<PlistArray> arrayValue() const;
    std::optional<PlistDict> dictValue() const;

    // Direct access without copying; null when the value has another case.
    const std::string* asString() const { return std::get_if<0>(&storage_); }
    const std::int64_t* asInteger() const { return std::get_if<1>(&storage_); }
    const double* asReal() const { return std::get_if<2>(&storage_); }
    const bool* asBoolean() const { return std::get_if<3>(&storage_); }
    const Date* asDate() const { return std::get_if<4>(&storage_); }
    const Bytes* asData() const { return std::get_if<5>(&storage_); }
    const PlistArray* asArray() const { return std::get_if<6>(&storage_); }
    const PlistDict* asDict() const { return std::get_if<7>(&storage_); }
    std::string* asString() { return std::get_if<0>(&storage_); }
    PlistArray* asArray() { return std::get_if<6>(&storage_); }
    PlistDict* asDict() { return std::get_if<7>(&storage_); }

    // The value under a key of a dict; nothing for an absent key or any other case.
    const PlistValue* find(const std::string& key) const;
    std::optional<PlistValue> operator[](const std::string& key) const;

    // Parses a binary ("bplist00") or XML property list. Throws PlistSerializationError
    // when the bytes are not one, CodecError::unsupportedType for null, UID or
    // non-text dictionary keys.
    // A dictionary that names a key twice keeps its last value, as the device's own readers
    // do; with `repeatedKeys` refused it is malformed instead, for files of this program's own
    // where a repeated key can only have been planted.
    static PlistValue fromPlistData(const std::uint8_t* bytes, std::size_t size,
                                    RepeatedPlistKeys repeatedKeys = RepeatedPlistKeys::lastKept);
    static PlistValue fromPlistData(const Bytes& bytes, RepeatedPlistKeys repeatedKeys = RepeatedPlistKeys::lastKept) {
        return fromPlistData(bytes.data(), bytes.size(), repeatedKeys);
    }
    // Serialises in the given format.
    Bytes plistData(PlistFormat format) const;

    friend bool operator==(const PlistValue& a, const PlistValue& b);
    friend bool operator!=(const PlistValue& a, const PlistValue& b) { return !(a == b); }

    // Consistent with ==: +0.0 and -0.0 alike, dictionaries independent of order.
    // For in-memory tables only; never stored or sent.
    std::size_t hash() const;

private:
    using Storage = std::variant<std::string, std::int64_t, double, bool, Date, Bytes, PlistArray, PlistDict>;
    template <std::size_t I, class T>
    PlistValue(std::in_place_index_t<I> index, T&& payload) : storage_(index, std::forward<T>(payload)) {}
    Storage storage_;
};

// PlistDict members that need the complete PlistValue. Defined here rather than in
// the class: some compilers instantiate the vector's members where they are used.

inline PlistDict::iterator PlistDict::begin() noexcept { return entries_.begin(); }
inline PlistDict::iterator PlistDict::end() noexcept { return entries_.end(); }
inline PlistDict::const_iterator PlistDict::begin() const noexcept { return entries_.begin(); }
inline PlistDict::const_iterator PlistDict::end() const noexcept { return entries_.end(); }
inline PlistDict::const_iterator PlistDict::cbegin() const noexcept { return entries_.cbegin(); }
inline PlistDict::const_iterator PlistDict::cend() const noexcept { return entries_.cend(); }
inline bool PlistDict::empty() const noexcept { return entries_.empty(); }
inline PlistDict::size_type PlistDict::size() const noexcept { return entries_.size(); }
inline PlistDict::size_type PlistDict::max_size() const noexcept { return entries_.max_size(); }
inline void PlistDict::clear() noexcept { entries_.clear(); }
inline void PlistDict::reserve(size_type count) { entries_.reserve(count); }
inline void PlistDict::swap(PlistDict& other) noexcept { entries_.swap(other.entries_); }
inline void swap(PlistDict& a, PlistDict& b) noexcept { a.swap(b); }

inline PlistDict::iterator PlistDict::lower_bound(std::string_view key) {
    return std::partition_point(entries_.begin(), entries_.end(),
                                [key](const value_type& e) { return std::string_view(e.first) < key; });
}
inline PlistDict::const_iterator PlistDict::lower_bound(std::string_view key) const {
    return std::partition_point(entries_.begin(), entries_.end(),
                                [key](const value_type& e) { return std::string_view(e.first) < key; });
}
inline PlistDict::iterator PlistDict::upper_bound(std::string_view key) {
    return std::partition_point(entries_.begin(), entries_.end(),
                                [key](const value_type& e) { return !(key < std::string_view(e.first)); });
}
inline PlistDict::const_iterator PlistDict::upper_bound(std::string_view key) const {
    return std::partition_point(entries_.begin(), entries_.end(),
                                [key](const value_type& e) { return !(key < std::string_view(e.first)); });
}
inline PlistDict::iterator PlistDict::find(std::string_view key) {
    auto it = lower_bound(key);
    return it != entries_.end() && it->first == key ? it : entries_.end();
}
inline PlistDict::const_iterator PlistDict::find(std::string_view key) const {
    auto it = lower_bound(key);
    return it != entries_.end() && it->first == key ? it : entries_.end();
}
inline void PlistDict::insert(std::initializer_list<value_type> entries) { insert(entries.begin(), entries.end()); }
inline PlistDict::iterator PlistDict::erase(const_iterator position) { return entries_.erase(position); }
inline PlistDict::iterator PlistDict::erase(iterator position) { return entries_.erase(position); }
inline PlistDict::iterator PlistDict::erase(const_iterator first, const_iterator last) {
    return entries_.erase(first, last);
}
inline PlistDict::size_type PlistDict::count(std::string_view key) const { return find(key) == end() ? 0 : 1; }
inline bool PlistDict::contains(std::string_view key) const { return find(key) != end(); }
inline std::pair<PlistDict::iterator, PlistDict::iterator> PlistDict::equal_range(std::string_view key) {
    auto it = find(key);
    return {it == end() ? lower_bound(key) : it, it == end() ? lower_bound(key) : it + 1};
}
inline std::pair<PlistDict::const_iterator, PlistDict::const_iterator> PlistDict::equal_range(
    std::string_view key) const {
    auto it = find(key);
    return {it == end() ? lower_bound(key) : it, it == end() ? lower_bound(key) : it + 1};
}
inline PlistDict::size_type PlistDict::erase(std::string_view key) {
    auto it = find(key);
    if (it == entries_.end()) return 0;
    entries_.erase(it);
    return 1;
}

inline std::pair<PlistDict::iterator, bool> PlistDict::locate(std::string_view key) {
    // Appending in key order is the common case (readers, sorted builders).
    if (entries_.empty() || std::string_view(entries_.back().first) < key) return {entries_.end(), false};
    auto it = lower_bound(key);
    return {it, it != entries_.end() && it->first == key};
}

inline std::pair<PlistDict::iterator, bool> PlistDict::locate(const_iterator hint, std::string_view key) {
    const auto at = entries_.begin() + (hint - entries_.cbegin());
    if ((at == entries_.begin() || std::string_view(std::prev(at)->first) < key) &&
        (at == entries_.end() || key < std::string_view(at->first)))
        return {at, false};
    return locate(key);
}

template <class K, class... Args>
PlistDict::iterator PlistDict::place(iterator at, K&& key, Args&&... args) {
    // emplace_back builds the new entry before it moves any old one, so the
    // arguments may refer into the dictionary.
    if (at == entries_.end()) {
        entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                              std::forward_as_tuple(std::forward<Args>(args)...));
        return std::prev(entries_.end());
    }
    value_type entry(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                     std::forward_as_tuple(std::forward<Args>(args)...));
    return entries_.insert(at, std::move(entry));
}

template <class K, class... Args>
requires(!std::is_convertible_v<K, PlistDict::const_iterator>)
    std::pair<PlistDict::iterator, bool> PlistDict::try_emplace(K&& key, Args&&... args) {
    auto [at, found] = locate(std::string_view(key));
    if (found) return {at, false};
    return {place(at, std::forward<K>(key), std::forward<Args>(args)...), true};
}

template <class K, class... Args>
PlistDict::iterator PlistDict::try_emplace(const_iterator hint, K&& key, Args&&... args) {
    auto [at, found] = locate(hint, std::string_view(key));
    if (found) return at;
    return place(at, std::forward<K>(key), std::forward<Args>(args)...);
}

template <class K, class M>
std::pair<PlistDict::iterator, bool> PlistDict::insert_or_assign(K&& key, M&& value) {
    auto [at, found] = locate(std::string_view(key));
    if (found) {
        at->second = std::forward<M>(value);
        return {at, false};
    }
    return {place(at, std::forward<K>(key), std::forward<M>(value)), true};
}

template <class K, class M>
PlistDict::iterator PlistDict::insert_or_assign(const_iterator hint, K&& key, M&& value) {
    auto [at, found] = locate(hint, std::string_view(key));
    if (found) {
        at->second = std::forward<M>(value);
        return at;
    }
    return place(at, std::forward<K>(key), std::forward<M>(value));
}

inline bool operator==(const PlistDict& a, const PlistDict& b) { return a.entries_ == b.entries_; }

inline PlistDict::reverse_iterator PlistDict::rbegin() noexcept { return entries_.rbegin(); }
inline PlistDict::reverse_iterator PlistDict::rend() noexcept { return entries_.rend(); }
inline PlistDict::const_reverse_iterator PlistDict::rbegin() const noexcept { return entries_.rbegin(); }
inline PlistDict::const_reverse_iterator PlistDict::rend() const noexcept { return entries_.rend(); }

inline std::pair<PlistDict::iterator, bool> PlistDict::insert(const value_type& entry) {
    return try_emplace(entry.first, entry.second);
}
inline std::pair<PlistDict::iterator, bool> PlistDict::insert(value_type&& entry) {
    return try_emplace(std::move(entry.first), std::move(entry.second));
}
inline PlistDict::iterator PlistDict::insert(const_iterator hint, const value_type& entry) {
    return try_emplace(hint, entry.first, entry.second);
}
inline PlistDict::iterator PlistDict::insert(const_iterator hint, value_type&& entry) {
    return try_emplace(hint, std::move(entry.first), std::move(entry.second));
}

inline PlistValue& PlistDict::at(std::string_view key) {
    auto it = find(key);
    if (it == end()) throw std::out_of_range("PlistDict::at: no such key");
    return it->second;
}
inline const PlistValue& PlistDict::at(std::string_view key) const {
    auto it = find(key);
    if (it == end()) throw std::out_of_range("PlistDict::at: no such key");
    return it->second;
}

template <class... Args>
std::pair<PlistDict::iterator, bool> PlistDict::emplace(Args&&... args) {
    value_type entry(std::forward<Args>(args)...);
    return try_emplace(std::move(entry.first), std::move(entry.second));
}

template <class... Args>
PlistDict::iterator PlistDict::emplace_hint(const_iterator hint, Args&&... args) {
    value_type entry(std::forward<Args>(args)...);
    return try_emplace(hint, std::move(entry.first), std::move(entry.second));
}

inline PlistValue& PlistDict::operator[](const std::string& key) { return try_emplace(key).first->second; }
inline PlistValue& PlistDict::operator[](std::string&& key) { return try_emplace(std::move(key)).first->second; }

struct PlistValueHash {
    std::size_t operator()(const PlistValue& value) const { return value.hash(); }
};

} // namespace tessellon

template <>
struct std::hash<tessellon::PlistValue> {
    std::size_t operator()(const tessellon::PlistValue& value) const { return value.hash(); }
};

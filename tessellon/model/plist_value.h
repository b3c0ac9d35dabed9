#pragma once

#include "tessellon/model/date.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace tessellon {

using Bytes = std::vector<std::uint8_t>;

enum class PlistFormat { binary, xml };

// Raised when bytes are not a property list we can read, or a value cannot be serialised.
class PlistSerializationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PlistValue;
using PlistArray = std::vector<PlistValue>;
// Keys compare as exact bytes; nothing may depend on the visiting order.
using PlistDict = std::map<std::string, PlistValue>;

// The system's own property-list tree. The eight cases never convert into one
// another: int 1, real 1.0 and bool true are three different values.
class PlistValue {
public:
    // The order is the case number fed to the hash.
    enum class Type { string = 0, integer = 1, real = 2, boolean = 3, date = 4, data = 5, array = 6, dict = 7 };

    PlistValue() : storage_(std::string()) {}

    static PlistValue string(std::string text) { return PlistValue(Storage(std::in_place_index<0>, std::move(text))); }
    static PlistValue integer(std::int64_t value) { return PlistValue(Storage(std::in_place_index<1>, value)); }
    static PlistValue real(double value) { return PlistValue(Storage(std::in_place_index<2>, value)); }
    static PlistValue boolean(bool value) { return PlistValue(Storage(std::in_place_index<3>, value)); }
    static PlistValue date(Date value) { return PlistValue(Storage(std::in_place_index<4>, value)); }
    static PlistValue data(Bytes bytes) { return PlistValue(Storage(std::in_place_index<5>, std::move(bytes))); }
    static PlistValue array(PlistArray items = {}) { return PlistValue(Storage(std::in_place_index<6>, std::move(items))); }
    static PlistValue dict(PlistDict entries = {}) { return PlistValue(Storage(std::in_place_index<7>, std::move(entries))); }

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
    static PlistValue fromPlistData(const std::uint8_t* bytes, std::size_t size);
    static PlistValue fromPlistData(const Bytes& bytes) { return fromPlistData(bytes.data(), bytes.size()); }
    // Serialises in the given format.
    Bytes plistData(PlistFormat format) const;

    friend bool operator==(const PlistValue& a, const PlistValue& b);
    friend bool operator!=(const PlistValue& a, const PlistValue& b) { return !(a == b); }

    // Consistent with ==: +0.0 and -0.0 alike, dictionaries independent of order.
    // For in-memory tables only; never stored or sent.
    std::size_t hash() const;

private:
    using Storage = std::variant<std::string, std::int64_t, double, bool, Date, Bytes, PlistArray, PlistDict>;
    explicit PlistValue(Storage storage) : storage_(std::move(storage)) {}
    Storage storage_;
};

struct PlistValueHash {
    std::size_t operator()(const PlistValue& value) const { return value.hash(); }
};

} // namespace tessellon

template <> struct std::hash<tessellon::PlistValue> {
    std::size_t operator()(const tessellon::PlistValue& value) const { return value.hash(); }
};

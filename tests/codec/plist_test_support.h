/*
 * Hand-assembles binary property lists, reads back the widths an encoder chose, and flattens
 * decoded values to text for byte-exact comparison. The obj helpers each yield one encoded object,
 * and BinaryPlist lays them after the eight-byte header in index order. It then appends an offset
 * table and a 32-byte trailer, and a test may replace any one trailer field. widthsOf reads that
 * trailer and the last offset-table entry back out of any encoded buffer, and widthFor with
 * widthEdges gives the widths expected around each size limit. canon prints one typed line per
 * value, with strings, keys and data as hex and reals and dates as raw bit patterns.
 */
#pragma once

// Helpers for the property-list codec tests: hand-built binary plists (for shapes
// no well-behaved writer produces), fixture loading and a canonical dump that the
// plistlib check script prints the same way.

#include "tessellon/model/plist_value.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace plist_test {

using tessellon::Bytes;
using tessellon::PlistValue;

// Copies each char as one byte with no encoding conversion, so a UTF-8 string keeps its exact
// bytes.
inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Reads the whole fixture as raw bytes; a file that cannot be opened yields an empty buffer rather
// than an exception.
inline Bytes readFixture(const std::string& name) {
    std::ifstream in(std::string(QUORVANE_TEST_DATA_DIR) + "/plist/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void appendBigEndian(Bytes& out, std::uint64_t value, unsigned width) {
    // Writes the low width bytes, most significant first, as i runs from width-1 down to 0: 0x1234
    // at width 2 gives 12 34, and at width 1 only 34, with the higher byte dropped.
    for (unsigned i = width; i-- > 0;) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Raw objects of a binary plist; references are object indexes (written with one byte).
namespace obj {
inline Bytes ascii(const std::string& s) {
    Bytes b(1 + s.size());
    // The length is ORed into the marker's low four bits, so it must fit there; a longer length
    // would change the marker itself.
    b[0] = static_cast<std::uint8_t>(0x50 | s.size());
    for (std::size_t i = 0; i < s.size(); ++i) b[i + 1] = static_cast<std::uint8_t>(s[i]);
    return b;
}
inline Bytes utf16(std::initializer_list<std::uint16_t> units) {
    // The count is in UTF-16 units, not bytes, and each unit follows as two big-endian bytes.
    Bytes b{static_cast<std::uint8_t>(0x60 | units.size())};
    for (auto u : units) appendBigEndian(b, u, 2);
    return b;
}
inline Bytes uint8(std::uint8_t v) { return {0x10, v}; }
inline Bytes array(std::initializer_list<std::uint8_t> refs) {
    Bytes b{static_cast<std::uint8_t>(0xA0 | refs.size())};
    b.insert(b.end(), refs.begin(), refs.end());
    return b;
}
// Keys and values must be the same length, because the marker carries only the key count and all
// key references come before all value references.
inline Bytes dict(std::initializer_list<std::uint8_t> keys, std::initializer_list<std::uint8_t> values) {
    Bytes b{static_cast<std::uint8_t>(0xD0 | keys.size())};
    b.insert(b.end(), keys.begin(), keys.end());
    b.insert(b.end(), values.begin(), values.end());
    return b;
}
} // namespace obj

// Assembles header, objects, offset table and trailer. The overrides let a test
// damage exactly one field.
struct BinaryPlist {
    // Encoded objects in index order; each object's offset is where it lands after the header.
    std::vector<Bytes> objects;
    std::uint64_t top = 0;
    unsigned refSize = 1;
    unsigned offsetSize = 1;
    // When set, this and tableOffset replace the real count and table position in the trailer.
    std::optional<std::uint64_t> objectCount;
    std::optional<std::uint64_t> tableOffset;
    // Pairs of (index, offset) applied after layout; at() throws std::out_of_range for an index
    // past the objects.
    std::vector<std::pair<std::size_t, std::uint64_t>> offsetOverrides;

    Bytes build() const {
        Bytes out = bytesOf("bplist00");
        std::vector<std::uint64_t> offsets;
        for (const Bytes& o : objects) {
            offsets.push_back(out.size());
            out.insert(out.end(), o.begin(), o.end());
        }
        // Overrides go in before the table is written, so only the named entries change.
        for (const auto& [index, offset] : offsetOverrides) offsets.at(index) = offset;
        const std::uint64_t table = out.size();
        for (std::uint64_t offset : offsets) appendBigEndian(out, offset, offsetSize);
        // Trailer, 32 bytes: six zero bytes, the two widths, then count, top index and table
        // offset as eight-byte big-endian values. With one ascii("a") object, the object sits at
        // 8, the one-byte table (08) at 10 and the trailer at 11, 43 bytes in all.
        out.insert(out.end(), 6, 0);
        out.push_back(static_cast<std::uint8_t>(offsetSize));
        out.push_back(static_cast<std::uint8_t>(refSize));
        appendBigEndian(out, objectCount.value_or(objects.size()), 8);
        appendBigEndian(out, top, 8);
        appendBigEndian(out, tableOffset.value_or(table), 8);
        return out;
    }
};

// Two lowercase digits per byte, high nibble first: byte 0xA5 gives a5.
inline std::string hex(const void* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// The double's IEEE 754 bit pattern as 16 hex digits plus the terminator, so NaN and -0.0 compare
// exactly; 1.0 gives 3ff0000000000000.
inline std::string bitsOf(double d) {
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(d)));
    return buffer;
}

// The same typed lines as tests/data/plist/plistlib_canon.py prints.
inline void canon(const PlistValue& v, std::string& out) {
    switch (v.type()) {
    case PlistValue::Type::string: out += "string:" + hex(v.asString()->data(), v.asString()->size()); break;
    case PlistValue::Type::integer: out += "int:" + std::to_string(*v.asInteger()); break;
    case PlistValue::Type::real: out += "real:" + bitsOf(*v.asReal()); break;
    case PlistValue::Type::boolean: out += std::string("bool:") + (*v.asBoolean() ? "1" : "0"); break;
    case PlistValue::Type::date: out += "date:" + bitsOf(v.asDate()->secondsSinceReferenceDate); break;
    case PlistValue::Type::data: out += "data:" + hex(v.asData()->data(), v.asData()->size()); break;
    // Containers print a header line with their count and return before the trailing newline,
    // since each child ends its own line.
    case PlistValue::Type::array:
        out += "array:" + std::to_string(v.asArray()->size()) + "\n";
        for (const PlistValue& item : *v.asArray()) canon(item, out);
        return;
    case PlistValue::Type::dict:
        out += "dict:" + std::to_string(v.asDict()->size()) + "\n";
        // Entries come in whatever order the dict type iterates, and keys are hexed like strings.
        for (const auto& [key, item] : *v.asDict()) {
            out += "key:" + hex(key.data(), key.size()) + "\n";
            canon(item, out);
        }
        return;
    }
    out += "\n";
}

inline std::string canon(const PlistValue& v) {
    std::string out;
    canon(v, out);
    return out;
}

// What a binary plist's trailer and offset table say of it.
struct Widths {
    unsigned offsetSize;
    unsigned refSize;
    std::uint64_t objects;
    std::uint64_t lastOffset;
};

inline Widths widthsOf(const Bytes& bytes) {
    const auto read = [&bytes](std::size_t at, unsigned width) {
        std::uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i) value = value << 8 | bytes.at(at + i);
        return value;
    };
    // Trailer layout as build writes it: byte 6 is the offset width, byte 7 the reference width,
    // the count starts at 8 and the table offset at 24.
    const std::size_t trailer = bytes.size() - 32;
    Widths widths{bytes.at(trailer + 6), bytes.at(trailer + 7), read(trailer + 8, 8), 0};
    const std::uint64_t table = read(trailer + 24, 8);
    // The last table entry sits at table + (count-1) × offsetSize: a 3-object table at 100 with
    // width 2 is read from bytes 104 and 105.
    widths.lastOffset = read(table + (widths.objects - 1) * widths.offsetSize, widths.offsetSize);
    return widths;
}

// The width the format gives a count or offset up to `max`.
inline unsigned widthFor(std::uint64_t max) { return max <= 0xFF ? 1 : max <= 0xFFFF ? 2 : 4; }

// Counts on either side of the one- and two-byte limits: widthFor gives 1 for 255, 2 for 256 and
// 65535, and 4 for 65536, since no three-byte width is used.
inline constexpr std::uint64_t widthEdges[] = {255, 256, 257, 65535, 65536, 65537};

} // namespace plist_test

/*
 * Sorts incoming bytes into binary or XML property lists, hands them to the matching reader, and
 * picks the writer for an output format. fromPlistData checks in a fixed order: a binary list
 * behind a UTF-8 byte-order mark is refused by name, then a "bplist" start must carry version
 * "00", then XML is tried only when the first non-blank byte is '<' or a UTF-16 mark leads, and
 * anything else throws.
 */
#include "tessellon/model/plist_data.h"

#include "tessellon/model/plist_binary.h"
#include "tessellon/model/plist_value.h"
#include "tessellon/model/plist_xml.h"

#include <cstring>

namespace tessellon {

namespace {

bool hasUtf8Mark(const std::uint8_t* bytes, std::size_t size) {
    return size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
}

bool looksLikeXml(const std::uint8_t* bytes, std::size_t size) {
    std::size_t i = 0;
    // The mark's three bytes are stepped over, so white space and the '<' are looked for after it.
    if (hasUtf8Mark(bytes, size)) i = 3;
    // UTF-16 documents start with a byte-order mark; pugixml converts them.
    if (size >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE))) return true;
    while (i < size && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r')) ++i;
    return i < size && bytes[i] == '<';
}

} // namespace

bool looksLikePlistData(const std::uint8_t* bytes, std::size_t size) {
    return binaryPlistKind(bytes, size) || looksLikeXml(bytes, size);
}

std::optional<std::string> binaryPlistKind(const std::uint8_t* bytes, std::size_t size) {
    if (size >= 6 && std::memcmp(bytes, "bplist", 6) == 0) return "a binary property list";
    if (hasUtf8Mark(bytes, size) && size >= 9 && std::memcmp(bytes + 3, "bplist", 6) == 0)
        return "a binary property list preceded by a byte-order mark";
    return std::nullopt;
}

PlistValue PlistValue::fromPlistData(const std::uint8_t* bytes, std::size_t size, RepeatedPlistKeys repeatedKeys) {
    // This check must come first: looksLikeXml would skip the mark, find 'b' instead of '<', and
    // give only the bare "not a property list".
    if (hasUtf8Mark(bytes, size))
        if (const auto kind = binaryPlistKind(bytes, size))
            throw PlistSerializationError(*kind + ", which no reader takes");
    // Eight bytes are needed to compare the two version bytes; a six- or seven-byte "bplist" falls
    // through and is refused as not a property list.
    if (size >= 8 && std::memcmp(bytes, "bplist", 6) == 0) {
        if (std::memcmp(bytes + 6, "00", 2) != 0) throw PlistSerializationError("binary plist: unsupported version");
        return plist::readBinary(bytes, size, repeatedKeys);
    }
    if (size > 0 && looksLikeXml(bytes, size)) return plist::readXml(bytes, size, repeatedKeys);
    throw PlistSerializationError(size == 0 ? "not a property list: no bytes" : "not a property list");
}

Bytes PlistValue::plistData(PlistFormat format) const {
    return format == PlistFormat::binary ? plist::writeBinary(*this) : plist::writeXml(*this);
}

} // namespace tessellon

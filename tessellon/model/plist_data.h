#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tessellon {

// Whether the bytes begin as a property list PlistValue::fromPlistData reads: binary, or XML
// in UTF-8 (after a byte-order mark and white space) or in UTF-16 (after its byte-order mark).
bool looksLikePlistData(const std::uint8_t* bytes, std::size_t size);

// What the bytes are when they begin as a binary property list: "a binary property list", or
// "a binary property list preceded by a byte-order mark", which a text tool may have put
// before it and which no reader takes (the list's offsets count from its first byte). Nothing
// for other bytes. Such bytes look like property list data, and are refused by name.
std::optional<std::string> binaryPlistKind(const std::uint8_t* bytes, std::size_t size);

} // namespace tessellon

#pragma once

#include <cstddef>
#include <cstdint>

namespace tessellon {

// Whether the bytes begin as a property list PlistValue::fromPlistData reads: binary, or XML
// in UTF-8 (after a byte-order mark and white space) or in UTF-16 (after its byte-order mark).
bool looksLikePlistData(const std::uint8_t* bytes, std::size_t size);

} // namespace tessellon

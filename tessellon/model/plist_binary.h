#pragma once

#include "tessellon/model/plist_value.h"

#include <cstddef>
#include <cstdint>

// Apple's binary property-list format ("bplist00"). Internal to the library:
// everyone else goes through PlistValue::fromPlistData and PlistValue::plistData.
namespace tessellon::plist {

// Limits applied to untrusted input. Shared sub-objects are expanded into the
// tree, so the caps count decoded values and bytes, not stored objects.
inline constexpr unsigned maxNestingDepth = 512;
inline constexpr std::size_t maxDecodedObjects = std::size_t(1) << 20;
// Beyond the input's own size, which bounds every unshared payload.
inline constexpr std::size_t maxExpandedPayloadBytes = std::size_t(64) << 20;

// Throws PlistSerializationError for malformed bytes and CodecError::unsupportedType
// for null, UID, set and non-text dictionary keys.
PlistValue readBinary(const std::uint8_t* bytes, std::size_t size);
Bytes writeBinary(const PlistValue& value);

} // namespace tessellon::plist

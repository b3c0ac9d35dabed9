#pragma once

#include "tessellon/model/plist_value.h"

#include <cstddef>
#include <cstdint>

// Apple's XML property-list format. Internal to the library, like plist_binary.h.
namespace tessellon::plist {

// Throws PlistSerializationError for anything that is not a well-formed XML property list.
PlistValue readXml(const std::uint8_t* bytes, std::size_t size,
                   RepeatedPlistKeys repeatedKeys = RepeatedPlistKeys::lastKept);
// Apple's layout: XML declaration, DOCTYPE, tab indentation, dictionary keys sorted.
Bytes writeXml(const PlistValue& value);

} // namespace tessellon::plist

#pragma once

#include "tessellon/model/codec_error.h"
#include "tessellon/model/layout.h"
#include "tessellon/model/plist_value.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessellon {

// Converts between the device's icon-state property list and HomeScreenLayout.
// Strict only about the structure the model needs; every key it does not
// interpret is carried through, so encode(decode(s)) == s.
namespace LayoutCodec {

// Throws CodecError with the path of the first faulty place.
HomeScreenLayout decode(const PlistValue& iconState);
HomeScreenLayout decode(PlistValue&& iconState);

// Parses bytes like PlistValue::fromPlistData, then decodes. Throws the
// parser's PlistSerializationError unchanged, or CodecError.
HomeScreenLayout decodePlistData(const std::uint8_t* bytes, std::size_t size,
                                 RepeatedPlistKeys repeatedKeys = RepeatedPlistKeys::lastKept);
inline HomeScreenLayout decodePlistData(const Bytes& plistData,
                                        RepeatedPlistKeys repeatedKeys = RepeatedPlistKeys::lastKept) {
    return decodePlistData(plistData.data(), plistData.size(), repeatedKeys);
}
inline HomeScreenLayout decode(const Bytes& plistData, RepeatedPlistKeys repeatedKeys = RepeatedPlistKeys::lastKept) {
    return decodePlistData(plistData, repeatedKeys);
}

// One entry at its path ("dock[2]", "page[1][5]"); only a folder can fail.
LayoutEntry decodeEntry(const PlistValue& entry, const std::string& path);

PlistValue encode(const HomeScreenLayout& layout);
// Moves every string and map out of the layout instead of copying.
PlistValue encode(HomeScreenLayout&& layout);
PlistValue encodeEntry(const LayoutEntry& entry);

// Encodes and serialises; throws only the serialiser's error.
Bytes encodeData(const HomeScreenLayout& layout, PlistFormat format);
Bytes encodeData(HomeScreenLayout&& layout, PlistFormat format);

} // namespace LayoutCodec

} // namespace tessellon

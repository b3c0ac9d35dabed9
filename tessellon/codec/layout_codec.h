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
class LayoutCodec {
public:
    LayoutCodec() = delete;

    // Throws CodecError with the path of the first faulty place.
    static HomeScreenLayout decode(const PlistValue& iconState);
    static HomeScreenLayout decode(PlistValue&& iconState);

    // Parses bytes like PlistValue::fromPlistData, then decodes. Throws the
    // parser's PlistSerializationError unchanged, or CodecError.
    static HomeScreenLayout decodePlistData(const std::uint8_t* bytes, std::size_t size);
    static HomeScreenLayout decodePlistData(const Bytes& plistData) {
        return decodePlistData(plistData.data(), plistData.size());
    }
    static HomeScreenLayout decode(const Bytes& plistData) { return decodePlistData(plistData); }

    // One entry at its path ("dock[2]", "page[1][5]"); only a folder can fail.
    static LayoutEntry decodeEntry(const PlistValue& entry, const std::string& path);

    static PlistValue encode(const HomeScreenLayout& layout);
    // Moves every string and map out of the layout instead of copying.
    static PlistValue encode(HomeScreenLayout&& layout);
    static PlistValue encodeEntry(const LayoutEntry& entry);

    // Encodes and serialises; throws only the serialiser's error.
    static Bytes encodeData(const HomeScreenLayout& layout, PlistFormat format);
    static Bytes encodeData(HomeScreenLayout&& layout, PlistFormat format);
};

} // namespace tessellon

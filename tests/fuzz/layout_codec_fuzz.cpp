// libFuzzer entry for the icon-state codec: whatever decodes must encode, and the
// encoding must decode to the same layout and encode to the same state again, in
// memory and through the binary form the device speaks. A violation aborts.

#include "tessellon/codec/layout_codec.h"
#include "tessellon/model/codec_error.h"
#include "tessellon/model/plist_value.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using tessellon::HomeScreenLayout;
namespace LayoutCodec = tessellon::LayoutCodec;
using tessellon::PlistFormat;
using tessellon::PlistSerializationError;
using tessellon::PlistValue;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    HomeScreenLayout first;
    try {
        first = LayoutCodec::decodePlistData(data, size);
    } catch (const PlistSerializationError&) {
        return 0;
    } catch (const tessellon::CodecError&) {
        return 0;
    }
    const PlistValue encoded = LayoutCodec::encode(first);
    if (!(encoded == encoded)) std::abort(); // equality must be reflexive, NaN included
    const HomeScreenLayout second = LayoutCodec::decode(encoded);
    if (!(second == first)) std::abort();
    if (!(LayoutCodec::encode(second) == encoded)) std::abort();
    const HomeScreenLayout third = LayoutCodec::decodePlistData(encoded.plistData(PlistFormat::binary));
    if (!(third == first)) std::abort();
    return 0;
}

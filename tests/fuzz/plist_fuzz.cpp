// libFuzzer entry for the property-list readers (binary and XML, chosen by the
// input's first bytes as in production). Anything read must write again, and the
// binary form must read back to the same bytes; a violation aborts.

#include "tessellon/model/codec_error.h"
#include "tessellon/model/plist_value.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using tessellon::PlistFormat;
using tessellon::PlistSerializationError;
using tessellon::PlistValue;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PlistValue value;
    try {
        value = PlistValue::fromPlistData(data, size);
    } catch (const PlistSerializationError&) {
        return 0;
    } catch (const tessellon::CodecError&) {
        return 0;
    }
    const tessellon::Bytes binary = value.plistData(PlistFormat::binary);
    if (PlistValue::fromPlistData(binary).plistData(PlistFormat::binary) != binary) std::abort();
    tessellon::Bytes xml;
    try {
        xml = value.plistData(PlistFormat::xml);
    } catch (const PlistSerializationError&) {
        return 0; // XML cannot carry U+0000 or dates outside years 1 to 9999
    }
    // Our own XML must read back; an exception here escapes and is reported.
    (void)PlistValue::fromPlistData(xml);
    return 0;
}

#include "tessellon/state/device_context.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/state/baseline_fingerprint.h"

namespace tessellon {

PlistValue DeviceContext::wire() const {
    if (baselineWire) return *baselineWire;
    return LayoutCodec::encode(baseline);
}

std::string DeviceContext::baselineFingerprint() const { return BaselineFingerprint::of(wire()); }

} // namespace tessellon

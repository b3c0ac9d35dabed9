#include "tessellon/state/device_context.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/state/baseline_fingerprint.h"

namespace tessellon {

AppIdentifierSet bundleIdentifiers(const std::vector<InstalledApp>& apps) {
    AppIdentifierSet identifiers;
    for (const InstalledApp& app : apps) identifiers.insert(app.bundleID);
    return identifiers;
}

std::optional<AppIdentifierSet> DeviceContext::installedIdentifiers() const {
    if (!installedApps) return std::nullopt;
    return bundleIdentifiers(*installedApps);
}

PlistValue DeviceContext::wire() const {
    if (baselineWire) return *baselineWire;
    return LayoutCodec::encode(baseline);
}

std::string DeviceContext::baselineFingerprint() const { return BaselineFingerprint::of(wire()); }

} // namespace tessellon

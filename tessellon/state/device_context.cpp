#include "tessellon/state/device_context.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/state/baseline_fingerprint.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tessellon {

AppIdentifierSet bundleIdentifiers(const std::vector<InstalledApp>& apps) {
    // Sorted first, then each placed at the end with a hint: no descent through the tree
    // per app, which a few thousand installed apps would pay on every plan and compile.
    std::vector<const std::string*> sorted;
    sorted.reserve(apps.size());
    for (const InstalledApp& app : apps) sorted.push_back(&app.bundleID);
    std::sort(sorted.begin(), sorted.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    AppIdentifierSet identifiers;
    for (const std::string* id : sorted) identifiers.emplace_hint(identifiers.end(), *id);
    return identifiers;
}

std::optional<AppIdentifierSet> DeviceContext::installedIdentifiers() const {
    if (!installedApps) return std::nullopt;
    return bundleIdentifiers(*installedApps);
}

PlistValue DeviceContext::wire() const {
    if (baselineWire) return *baselineWire;
    if (baselineWireData) return PlistValue::fromPlistData(*baselineWireData);
    return LayoutCodec::encode(baseline);
}

PlistValue DeviceContext::takeWire() {
    if (baselineWire) return std::move(*baselineWire);
    return wire();
}

std::string DeviceContext::baselineFingerprint() const {
    if (baselineWire) return BaselineFingerprint::of(*baselineWire);
    if (baselineWireData) return BaselineFingerprint::ofPlistData(*baselineWireData);
    return BaselineFingerprint::of(wire());
}

} // namespace tessellon

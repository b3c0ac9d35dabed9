#pragma once

#include "tessellon/model/device_metrics.h"
#include "tessellon/model/layout.h"
#include "tessellon/model/plist_value.h"

#include <optional>
#include <string>
#include <vector>

namespace tessellon {

// One installed app as the installation proxy reports it.
struct InstalledApp {
    std::string bundleID;
    std::optional<std::string> displayName;

    friend bool operator==(const InstalledApp&, const InstalledApp&) = default;
};

// A device's state as read at one moment. No equality on purpose.
struct DeviceContext {
    HomeScreenLayout baseline;
    DeviceMetrics metrics;
    // Nothing: the list is unavailable (differs from an empty list).
    std::optional<std::vector<InstalledApp>> installedApps;
    // The icon state exactly as read; nothing when the caller has none.
    std::optional<PlistValue> baselineWire;

    // baselineWire when present, otherwise the encoding of baseline.
    PlistValue wire() const;
    // BaselineFingerprint::of(wire()).
    std::string baselineFingerprint() const;
};

} // namespace tessellon

#pragma once

#include "tessellon/model/device_metrics.h"
#include "tessellon/model/layout.h"
#include "tessellon/model/plist_value.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessellon {

// Bundle identifiers of installed apps. Ordered, so stored and listed forms are stable.
using AppIdentifierSet = std::set<std::string>;

// One installed app as the installation proxy reports it.
struct InstalledApp {
    std::string bundleID;
    std::optional<std::string> displayName;

    friend bool operator==(const InstalledApp&, const InstalledApp&) = default;
};

AppIdentifierSet bundleIdentifiers(const std::vector<InstalledApp>& apps);

// A device's state as read at one moment. No equality on purpose.
struct DeviceContext {
    HomeScreenLayout baseline;
    DeviceMetrics metrics;
    // Nothing: the list is unavailable (differs from an empty list).
    std::optional<std::vector<InstalledApp>> installedApps;
    // The icon state exactly as read; nothing when the caller has none, or has only its
    // reply so far (baselineWireData; see wire()).
    std::optional<PlistValue> baselineWire;
    // The reply that carried the icon state, when kept. A change to baselineWire must drop
    // it: a device that still sends these bytes is taken to be unchanged.
    std::optional<Bytes> baselineWireData;

    // baselineWire when present, else the icon state read from baselineWireData, otherwise
    // the encoding of baseline.
    PlistValue wire() const;
    // The same, moved out: for a caller done with the wire.
    PlistValue takeWire();
    // BaselineFingerprint::of(wire()), without copying the wire or, from the reply's
    // bytes, reading it.
    std::string baselineFingerprint() const;
    // Nothing when the installed list is unavailable.
    std::optional<AppIdentifierSet> installedIdentifiers() const;
};

} // namespace tessellon

#pragma once

#include "tessellon/state/device_context.h"
#include "tessellon/transport/transport_error.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tessellon {

// Where the verified writer asks for the installed bundle identifiers.
class InstalledAppsProvider {
public:
    virtual ~InstalledAppsProvider() = default;
    virtual std::set<std::string> installedAppIdentifiers() = 0;
};

// The device's "com.apple.mobile.installation_proxy": one "Lookup", one reply frame,
// bounded by the request time-out (see boundedRequest, which closes the channel when it
// passes). Otherwise never closes its channel; its creator does.
class InstallationProxyClient : public InstalledAppsProvider {
public:
    static constexpr const char* serviceName = "com.apple.mobile.installation_proxy";

    explicit InstallationProxyClient(std::shared_ptr<DeviceTransport> channel,
                                     double requestTimeout = defaultDeviceRequestTimeout)
        : channel_(std::move(channel)), requestTimeout_(requestTimeout) {}

    // Sorted by bundle identifier.
    std::vector<InstalledApp> installedApps();
    std::set<std::string> installedAppIdentifiers() override;

    // installedApps' reading of a reply frame: straight from its bytes where it can, else
    // through the general property-list reading, whose errors it then gives.
    static std::vector<InstalledApp> installedAppsFromData(const Bytes& data);
    // The general reading of a reply.
    static std::vector<InstalledApp> installedAppsFromReply(PlistValue reply);

private:
    PlistDict lookup(std::vector<std::string> attributes);

    std::shared_ptr<DeviceTransport> channel_;
    double requestTimeout_;
};

} // namespace tessellon

#include "tessellon/transport/installation_proxy_client.h"

#include "tessellon/text/text.h"

#include <algorithm>

namespace tessellon {

PlistDict InstallationProxyClient::lookup(std::vector<std::string> attributes) {
    PlistArray list;
    for (std::string& attribute : attributes) list.push_back(PlistValue::string(std::move(attribute)));
    PlistDict options{{"ReturnAttributes", PlistValue::array(std::move(list))}};
    PlistDict request{{"Command", PlistValue::string("Lookup")},
                      {"ClientOptions", PlistValue::dict(std::move(options))}};
    PlistValue reply = boundedRequest(*channel_, request, requestTimeout_);
    PlistValue* result = nullptr;
    if (PlistDict* dict = reply.asDict()) {
        const auto found = dict->find("LookupResult");
        if (found != dict->end()) result = &found->second;
    }
    if (result == nullptr || !result->isDict()) {
        throw TransportError::protocolError("installation_proxy Lookup: no LookupResult in reply");
    }
    return std::move(*result->asDict());
}

std::vector<InstalledApp> InstallationProxyClient::installedApps() {
    const PlistDict result = lookup({"CFBundleIdentifier", "CFBundleDisplayName", "CFBundleName"});
    std::vector<InstalledApp> apps;
    apps.reserve(result.size());
    // The reply's keys come in byte order, which for ASCII identifiers (nearly always
    // the case) is already the standard order.
    bool ascii = true;
    for (const auto& [bundleID, attributes] : result) {
        ascii = ascii && text::isAscii(bundleID);
        InstalledApp app{bundleID, std::nullopt};
        if (const PlistValue* name = attributes.find("CFBundleDisplayName"); name != nullptr && name->isString()) {
            app.displayName = *name->asString();
        } else if (const PlistValue* fallback = attributes.find("CFBundleName");
                   fallback != nullptr && fallback->isString()) {
            app.displayName = *fallback->asString();
        }
        apps.push_back(std::move(app));
    }
    if (!ascii) {
        std::sort(apps.begin(), apps.end(),
                  [](const InstalledApp& a, const InstalledApp& b) { return text::less(a.bundleID, b.bundleID); });
    }
    return apps;
}

std::set<std::string> InstallationProxyClient::installedAppIdentifiers() {
    const PlistDict result = lookup({"CFBundleIdentifier"});
    std::set<std::string> identifiers;
    for (const auto& entry : result) identifiers.insert(entry.first);
    return identifiers;
}

} // namespace tessellon

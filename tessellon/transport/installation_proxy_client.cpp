/*
 * Asks the device's installation proxy for its installed apps with a single Lookup request naming
 * the attributes to return. The reply's LookupResult dictionary, keyed by bundle identifier,
 * becomes either a list of apps or a set of identifiers. installedApps takes the raw reply frame
 * and tries the direct binary reader first, then falls back to the general property-list reading.
 * Both paths end in the same sort by identifier, and every request is bounded by the client's
 * request time-out.
 */
#include "tessellon/transport/installation_proxy_client.h"

#include "tessellon/model/plist_binary.h"
#include "tessellon/text/text.h"

#include <algorithm>

namespace tessellon {

namespace {

// Each attribute becomes a string in ReturnAttributes, so the reply carries only those keys per
// app; for example, {"CFBundleIdentifier"} asks for identifiers alone.
PlistDict lookupRequest(std::vector<std::string> attributes) {
    PlistArray list;
    for (std::string& attribute : attributes) list.push_back(PlistValue::string(std::move(attribute)));
    PlistDict options{{"ReturnAttributes", PlistValue::array(std::move(list))}};
    return PlistDict{{"Command", PlistValue::string("Lookup")},
                     {"ClientOptions", PlistValue::dict(std::move(options))}};
}

// Throws a protocol error when the reply is not a dictionary, lacks LookupResult, or holds it as
// anything but a dictionary. Otherwise the inner dictionary is moved out, which is why the reply
// is taken by value.
PlistDict lookupResult(PlistValue reply) {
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

// The reply's keys come in byte order, which for ASCII identifiers (nearly always the
// case) is already the standard order.
void sortByIdentifier(std::vector<InstalledApp>& apps) {
    const bool ascii =
        std::all_of(apps.begin(), apps.end(), [](const InstalledApp& app) { return text::isAscii(app.bundleID); });
    // Only an identifier with a non-ASCII byte calls for the text-aware sort; an all-ASCII list
    // keeps the order the reply gave.
    if (!ascii) {
        std::sort(apps.begin(), apps.end(),
                  [](const InstalledApp& a, const InstalledApp& b) { return text::less(a.bundleID, b.bundleID); });
    }
}

} // namespace

PlistDict InstallationProxyClient::lookup(std::vector<std::string> attributes) {
    return lookupResult(boundedRequest(*channel_, lookupRequest(std::move(attributes)), requestTimeout_));
}

std::vector<InstalledApp> InstallationProxyClient::installedApps() {
    return installedAppsFromData(boundedRequestRaw(
        *channel_, lookupRequest({"CFBundleIdentifier", "CFBundleDisplayName", "CFBundleName"}), requestTimeout_));
}

std::vector<InstalledApp> InstallationProxyClient::installedAppsFromData(const Bytes& data) {
    // An empty optional means the direct reader could not take the frame; the general reading then
    // decides, and its errors are what the caller sees.
    std::optional<std::vector<plist::LookupApp>> direct = plist::readLookupBinary(data.data(), data.size());
    if (!direct)
        return installedAppsFromReply(readingAnswer("Lookup", [&] { return PlistValue::fromPlistData(data); }));
    std::vector<InstalledApp> apps;
    apps.reserve(direct->size());
    for (plist::LookupApp& app : *direct) apps.push_back({std::move(app.bundleID), std::move(app.displayName)});
    sortByIdentifier(apps);
    return apps;
}

std::vector<InstalledApp> InstallationProxyClient::installedAppsFromReply(PlistValue reply) {
    const PlistDict result = lookupResult(std::move(reply));
    std::vector<InstalledApp> apps;
    apps.reserve(result.size());
    for (const auto& [bundleID, attributes] : result) {
        InstalledApp app{bundleID, std::nullopt};
        // The display name wins over the bundle name; an app with neither as text keeps no name.
        if (const PlistValue* name = attributes.find("CFBundleDisplayName"); name != nullptr && name->isString()) {
            app.displayName = *name->asString();
        } else if (const PlistValue* fallback = attributes.find("CFBundleName");
                   fallback != nullptr && fallback->isString()) {
            app.displayName = *fallback->asString();
        }
        apps.push_back(std::move(app));
    }
    sortByIdentifier(apps);
    return apps;
}

std::set<std::string> InstallationProxyClient::installedAppIdentifiers() {
    // Only the result's keys are read; the attribute values are ignored.
    const PlistDict result = lookup({"CFBundleIdentifier"});
    std::set<std::string> identifiers;
    for (const auto& entry : result) identifiers.insert(entry.first);
    return identifiers;
}

} // namespace tessellon

#include "tessellon/actions/device_choice.h"

#include "tessellon/diagnostics/error_description.h"
#include "tessellon/diagnostics/failure_facts.h"
#include "tessellon/model/device_identifier.h"
#include "tessellon/saved_layouts/saved_layout_store.h"
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/text/text.h"

#include <algorithm>
#include <map>
#include <set>

namespace tessellon {

Json DeviceChoiceError::jsonObject() const {
    return Json{{"error", code_}, {"message", message_}, {"devices", devices_}};
}

namespace {

Json deviceObjects(const std::vector<ListedDevice>& devices) {
    Json list = Json::array();
    for (const ListedDevice& device : devices) list.push_back(deviceObject(device));
    return list;
}

// The rows alone, one device per identifier: naming each costs a lockdown request.
AttachedDevices attachedDevices(const ActionContext& context) {
    DeviceRows listed = DeviceConnection::listRows(context.link);
    std::vector<DeviceSummary> rows;
    for (const DeviceRow& row : listed.rows)
        rows.push_back(DeviceSummary{row.udid, row.transport, std::nullopt, std::nullopt, std::nullopt});
    return AttachedDevices{devicesOf(rows), std::move(listed.refused)};
}

// The sentences of the devices refused, each once after "; " (the links of one say the same).
std::string refusals(const std::vector<RefusedDevice>& refused) {
    std::string text;
    for (const RefusedDevice& device : refused) {
        const std::string sentence = "; " + DeviceConnectionError::refused(device).description();
        if (text.find(sentence) == std::string::npos) text += sentence;
    }
    return text;
}

// The same devices with their names; the rows as they were when a device cannot say.
std::vector<ListedDevice> described(const ActionContext& context, std::vector<ListedDevice> devices) {
    for (ListedDevice& device : devices)
        if (const auto info = DeviceConnection::lockdownInfo(device.udid, context.link)) {
            device.name = info->name;
            device.productType = info->productType;
            device.productVersion = info->productVersion;
        }
    return devices;
}

// The names this computer's records give each device it keeps data for, by identifier. The
// one shown is the newest its snapshots' records hold, else the one a saved layout was read with.
struct RecordedName {
    std::optional<std::string> shown;
    std::set<std::string> all;
};
using RecordedNames = std::map<std::string, RecordedName>;

RecordedNames recordedNames(const ActionContext& context) {
    const auto store = context.snapshotStore();
    RecordedNames known;
    for (const std::string& kept : store->deviceIdentifiers()) {
        RecordedName& names = known[kept];
        names.shown = store->recordedName(kept);
        if (names.shown) names.all.insert(*names.shown);
    }
    for (const SavedLayoutEntry& entry : context.savedLayoutStore().list())
        // An identifier read from a file counts in the form usbmuxd's must have, as the
        // snapshot store's folder names do.
        if (const SavedLayout* layout = entry.layout(); layout && !deviceIdentifierProblem(layout->source.udid)) {
            RecordedName& names = known[layout->source.udid];
            if (!names.shown) names.shown = layout->source.name;
            if (layout->source.name) names.all.insert(*layout->source.name);
        }
    return known;
}

const std::string& identifierOf(const ListedDevice& device) { return device.udid; }
const std::string& identifierOf(const RefusedDevice& device) { return device.udid; }
const std::string& identifierOf(const RecordedNames::value_type& recorded) { return recorded.first; }

// The one of `known` whose identifier `named` is: spelled exactly, else in any case, as a name
// is matched. A person copies an identifier in lower case as often as in upper.
template <class Known>
auto knownAs(const Known& known, const std::string& named) -> decltype(&*known.begin()) {
    for (const auto& each : known)
        if (identifierOf(each) == named) return &each;
    const std::string key = text::nameKey(named);
    for (const auto& each : known)
        if (text::nameKey(identifierOf(each)) == key) return &each;
    return nullptr;
}

const char* const nothingDone = "; nothing was read or written";
// Why a phone beside the computer may be missing from the list.
const char* const linuxListing = " (on Linux it lists no Wi-Fi devices)";

// How a refusal speaks of the devices it lists: attached, or known from the records.
struct DevicesSaid {
    const char* one;
    const char* several;
};
const DevicesSaid attachedSaid{"an attached device", "attached devices"};
const DevicesSaid recordedSaid{"a device this computer keeps records of", "devices this computer keeps records of"};

// A device's name where only an identifier is taken: the identifier of each device so named,
// `devices` listing them.
DeviceChoiceError nameForIdentifier(const ActionWords& words, const std::string& named, const Json& devices,
                                    const DevicesSaid& which) {
    std::string identifiers;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (i > 0) identifiers += i + 1 == devices.size() ? " or " : ", ";
        identifiers += "\"" + devices[i].at("udid").get<std::string>() + "\"";
    }
    if (devices.size() == 1)
        return DeviceChoiceError(FailureKind::invalidArgument, failureCode(FailureKind::invalidArgument),
                                 "\"" + named + "\" is the name of " + which.one + "; " + words.identifierArgument +
                                     " takes its identifier, " + identifiers + nothingDone,
                                 devices);
    return DeviceChoiceError(FailureKind::invalidArgument, "several_devices",
                             "several " + std::string(which.several) + " are named \"" + named + "\"; " +
                                 words.identifierArgument + " takes the identifier of one: " + identifiers +
                                 nothingDone,
                             devices);
}

} // namespace

ListedDevice chooseDevice(const ActionContext& context, const DeviceRequest& request) {
    AttachedDevices attached = attachedDevices(context);
    std::vector<ListedDevice> devices = std::move(attached.devices);
    const std::vector<RefusedDevice>& refused = attached.refused;
    const auto chosen = [&](const ListedDevice& device) {
        return request.describe ? described(context, {device}).front() : device;
    };
    if (request.named) {
        const std::string& named = *request.named;
        if (const ListedDevice* device = knownAs(devices, named)) return chosen(*device);
        if (const RefusedDevice* device = knownAs(refused, named)) throw DeviceConnectionError::refused(*device);
        // A device this computer knows by that identifier is the one meant, attached or not: a
        // device naming itself so never stands in for it.
        const bool recorded = !deviceIdentifierProblem(named) && knownAs(recordedNames(context), named) != nullptr;
        devices = described(context, std::move(devices));
        std::vector<ListedDevice> matching;
        // As the spec compiler matches app names: a name typed decomposed is the one listed composed.
        const std::string key = text::nameKey(named);
        if (!recorded)
            std::copy_if(devices.begin(), devices.end(), std::back_inserter(matching),
                         [&](const ListedDevice& device) { return device.name && text::nameKey(*device.name) == key; });
        if (!request.byName && !matching.empty())
            throw nameForIdentifier(context.actionWords, named, deviceObjects(matching), attachedSaid);
        if (matching.size() == 1) return matching.front();
        if (matching.size() > 1)
            throw DeviceChoiceError(FailureKind::invalidArgument, "several_devices",
                                    "several devices are named \"" + named + "\"; name one by its identifier" +
                                        nothingDone,
                                    deviceObjects(matching));
        std::string reason = "no attached device is \"" + named + "\"";
        if (recorded) reason += ", the identifier of a device this computer keeps records of";
        if (devices.empty())
            reason += refused.empty() ? ": usbmuxd lists none" + std::string(linuxListing) : ": usbmuxd lists no other";
        const std::string message =
            reason + (devices.empty() ? "" : " (those attached are listed)") + refusals(refused) + nothingDone;
        throw DeviceChoiceError(FailureKind::deviceUnavailable, failureCode(FailureKind::deviceUnavailable), message,
                                deviceObjects(devices), reason);
    }
    if (devices.empty() && !refused.empty()) throw DeviceConnectionError::refused(refused.front());
    if (devices.empty())
        throw DeviceChoiceError(FailureKind::deviceUnavailable, failureCode(FailureKind::deviceUnavailable),
                                "no device: usbmuxd lists none" + std::string(linuxListing) +
                                    ". Plug the iPhone or iPad in by USB and unlock it" + nothingDone,
                                Json::array(), "usbmuxd lists no device" + std::string(linuxListing));
    // A device refused is one of those attached: the one a person means may be it.
    if (devices.size() + refused.size() > 1)
        throw DeviceChoiceError(FailureKind::invalidArgument, "several_devices",
                                "several devices are attached: " + context.actionWords.nameDevice + refusals(refused) +
                                    nothingDone,
                                deviceObjects(described(context, std::move(devices))));
    return chosen(devices.front());
}

Json chosenDeviceObject(const ListedDevice& device, TransportKind link) {
    Json object = deviceObject(device);
    object["transport"] = transportText(link);
    return object;
}

void nameDevice(Json& document, const ListedDevice& device, TransportKind link) {
    nameDevice(document, chosenDeviceObject(device, link));
}

void nameDevice(Json& document, const Json& device) {
    if (document.is_object() && !document.contains("device")) document["device"] = device;
}

ListedDevice describedOn(const ListedDevice& chosen, DeviceConnection& connection) {
    const LockdownInfo info = connection.describe();
    ListedDevice device = chosen;
    if (info.name) device.name = info.name;
    if (info.productType) device.productType = info.productType;
    if (info.productVersion) device.productVersion = info.productVersion;
    return device;
}

void withChosenDevice(const ActionContext& context, const ListedDevice& chosen, bool network,
                      const std::function<void(const std::shared_ptr<DeviceConnection>&, const Json& device)>& body) {
    // Before the link is open, the one a connection that prefers none takes.
    Json named = deviceObject(chosen);
    try {
        withDevice(context, chosen.udid, network, [&](const std::shared_ptr<DeviceConnection>& device) {
            named = chosenDeviceObject(describedOn(chosen, *device), device->kind());
            body(device, named);
        });
    } catch (const FailureOnDevice&) {
        throw;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // The advice of a first run names the device, which no session could ask: asked apart.
        if (!named.contains("name") && firstRunAdvice(error, {}))
            if (const auto info = DeviceConnection::lockdownInfo(chosen.udid, context.link); info && info->name)
                named["name"] = *info->name;
        throw FailureOnDevice(error, named);
    }
}

Json LocalDevice::object() const {
    if (attached) return deviceObject(device);
    Json object = {{"udid", device.udid}};
    if (device.name) object["name"] = *device.name;
    return object;
}

namespace {

LocalDevice fromRecords(const std::string& udid, const RecordedName& names) {
    LocalDevice device;
    device.device.udid = udid;
    device.device.name = names.shown;
    device.attached = false;
    return device;
}

Json recordedDevices(const RecordedNames& known) {
    Json devices = Json::array();
    for (const auto& [udid, names] : known) {
        Json device = {{"udid", udid}};
        if (names.shown) device["name"] = *names.shown;
        devices.push_back(std::move(device));
    }
    return devices;
}

// The devices the records give a name, when none keeps data under that identifier.
RecordedNames recordedNamed(const RecordedNames& known, const std::string& named) {
    RecordedNames sharing;
    if (knownAs(known, named) != nullptr) return sharing;
    // Matched as an attached device's name is.
    const std::string key = text::nameKey(named);
    for (const auto& [udid, names] : known)
        if (std::any_of(names.all.begin(), names.all.end(),
                        [&](const std::string& name) { return text::nameKey(name) == key; }))
            sharing.emplace(udid, names);
    return sharing;
}

// A device named by a name the records give it, when none keeps data under that identifier.
std::optional<LocalDevice> recordedByName(const RecordedNames& known, const std::string& named) {
    const RecordedNames sharing = recordedNamed(known, named);
    if (sharing.empty()) return std::nullopt;
    if (sharing.size() > 1)
        throw DeviceChoiceError(FailureKind::invalidArgument, "several_devices",
                                "several devices are named \"" + named + "\"; name one by its identifier",
                                recordedDevices(sharing));
    // Named as by its identifier: the name its records show, not the one typed.
    return fromRecords(sharing.begin()->first, sharing.begin()->second);
}

// Whether a failure to choose an attached device is its refusal.
bool isRefusal(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DeviceConnectionError& e) {
        return e.kind() == DeviceConnectionError::Kind::refusedIdentifier;
    } catch (...) {
        // Any other failure to choose an attached device.
    }
    return false;
}

} // namespace

LocalDevice chooseLocalDevice(const ActionContext& context, const DeviceRequest& request) {
    std::exception_ptr absent;
    try {
        return LocalDevice{chooseDevice(context, request), true};
    } catch (...) {
        absent = std::current_exception();
        // Unreachable now, its records may still answer.
        if (!deviceUnreachable(factsOf(absent).kind)) throw;
    }
    const RecordedNames known = recordedNames(context);
    if (request.named) {
        const std::string& named = *request.named;
        if (request.byName)
            if (auto recorded = recordedByName(known, named)) return *recorded;
        if (const auto* recorded = knownAs(known, named)) return fromRecords(recorded->first, recorded->second);
        if (!request.byName)
            if (const RecordedNames sharing = recordedNamed(known, named); !sharing.empty())
                throw nameForIdentifier(context.actionWords, named, recordedDevices(sharing), recordedSaid);
        // Attached but never used, and never recorded: its refusal is why.
        if (isRefusal(absent)) std::rethrow_exception(absent);
        throw DeviceChoiceError(
            FailureKind::deviceUnavailable, failureCode(FailureKind::deviceUnavailable),
            "no device \"" + named + "\" is attached, and this computer keeps no records of a " +
                (request.byName ? "device by that name or identifier" : "device by that identifier") +
                (known.empty() ? "" : " (those it keeps records of are listed)"),
            recordedDevices(known));
    }
    if (known.size() == 1) return fromRecords(known.begin()->first, known.begin()->second);
    if (known.size() > 1)
        throw DeviceChoiceError(FailureKind::invalidArgument, "several_devices",
                                "no device is attached, and this computer keeps records of several; " +
                                    context.actionWords.nameDevice,
                                recordedDevices(known));
    // Nothing attached and nothing recorded: the device's own refusal says why.
    std::rethrow_exception(absent);
}

} // namespace tessellon

#include "tessellon/actions/device_choice.h"

#include "tessellon/text/text.h"

#include <algorithm>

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
std::vector<ListedDevice> attachedDevices(const ActionContext& context) {
    std::vector<DeviceSummary> rows;
    for (const DeviceRow& row : DeviceConnection::listRows(context.link))
        rows.push_back(DeviceSummary{row.udid, row.transport, std::nullopt, std::nullopt, std::nullopt});
    return devicesOf(rows);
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

const char* const nothingDone = "; nothing was read or written";
// Why a phone beside the computer may be missing from the list.
const char* const linuxListing = " (on Linux it lists no Wi-Fi devices)";

} // namespace

ListedDevice chooseDevice(const ActionContext& context, const DeviceRequest& request) {
    std::vector<ListedDevice> devices = attachedDevices(context);
    const auto chosen = [&](const ListedDevice& device) {
        return request.describe ? described(context, {device}).front() : device;
    };
    if (request.named) {
        const std::string& named = *request.named;
        for (const ListedDevice& device : devices)
            if (device.udid == named) return chosen(device);
        devices = described(context, std::move(devices));
        std::vector<ListedDevice> matching;
        // As the spec compiler matches app names: a name typed decomposed is the one listed composed.
        const std::string key = text::nameKey(named);
        if (request.byName)
            std::copy_if(devices.begin(), devices.end(), std::back_inserter(matching),
                         [&](const ListedDevice& device) { return device.name && text::nameKey(*device.name) == key; });
        if (matching.size() == 1) return matching.front();
        if (matching.size() > 1)
            throw DeviceChoiceError(FailureKind::invalidArgument, "several_devices",
                                    "several devices are named \"" + named + "\"; name one by its identifier" +
                                        nothingDone,
                                    deviceObjects(matching));
        std::string reason = "no attached device is \"" + named + "\"";
        if (devices.empty()) reason += ": usbmuxd lists none" + std::string(linuxListing);
        const std::string message = reason + (devices.empty() ? "" : " (those attached are listed)") + nothingDone;
        throw DeviceChoiceError(FailureKind::deviceUnavailable, failureCode(FailureKind::deviceUnavailable), message,
                                deviceObjects(devices), reason);
    }
    if (devices.empty())
        throw DeviceChoiceError(FailureKind::deviceUnavailable, failureCode(FailureKind::deviceUnavailable),
                                "no device: usbmuxd lists none" + std::string(linuxListing) +
                                    ". Plug the iPhone or iPad in by USB and unlock it" + nothingDone,
                                Json::array(), "usbmuxd lists no device" + std::string(linuxListing));
    if (devices.size() > 1)
        throw DeviceChoiceError(FailureKind::invalidArgument, "several_devices",
                                "several devices are attached: " + context.actionWords.nameDevice + nothingDone,
                                deviceObjects(described(context, std::move(devices))));
    return chosen(devices.front());
}

Json chosenDeviceObject(const ListedDevice& device, TransportKind link) {
    Json object = deviceObject(device);
    object["transport"] = transportText(link);
    return object;
}

void nameDevice(Json& document, const ListedDevice& device, TransportKind link) {
    if (document.is_object() && !document.contains("device")) document["device"] = chosenDeviceObject(device, link);
}

} // namespace tessellon

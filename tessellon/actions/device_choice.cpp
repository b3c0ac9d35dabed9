#include "tessellon/actions/device_choice.h"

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

const char* const nothingDone = "; nothing was read or written";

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
        for (const ListedDevice& device : devices)
            if (device.udid == named) return chosen(device);
        for (const RefusedDevice& device : refused)
            if (device.udid == named) throw DeviceConnectionError::refused(device);
        devices = described(context, std::move(devices));
        std::vector<ListedDevice> matching;
        if (request.byName)
            std::copy_if(devices.begin(), devices.end(), std::back_inserter(matching),
                         [&](const ListedDevice& device) { return device.name == named; });
        if (matching.size() == 1) return matching.front();
        if (matching.size() > 1)
            throw DeviceChoiceError(FailureKind::invalidArgument, "several_devices",
                                    "several devices are named \"" + named + "\"; name one by its identifier" +
                                        nothingDone,
                                    deviceObjects(matching));
        std::string message = "no attached device is \"" + named + "\"";
        if (devices.empty()) message += refused.empty() ? ": usbmuxd lists none" : ": usbmuxd lists no other";
        else message += " (those attached are listed)";
        throw DeviceChoiceError(FailureKind::deviceUnavailable, failureCode(FailureKind::deviceUnavailable),
                                message + refusals(refused) + nothingDone, deviceObjects(devices));
    }
    if (devices.empty() && !refused.empty()) throw DeviceConnectionError::refused(refused.front());
    if (devices.empty())
        throw DeviceChoiceError(FailureKind::deviceUnavailable, failureCode(FailureKind::deviceUnavailable),
                                "no device: usbmuxd lists none. Plug the iPhone or iPad in and unlock it; nothing was "
                                "read or written",
                                Json::array());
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
    if (document.is_object() && !document.contains("device")) document["device"] = chosenDeviceObject(device, link);
}

} // namespace tessellon

#pragma once

#include "tessellon/actions/action_context.h"
#include "tessellon/actions/action_json.h"
#include "tessellon/model/failure_kind.h"
#include "tessellon/transport/device_listing.h"

#include <exception>
#include <optional>
#include <string>

namespace tessellon {

// The device a call is asked to work on, as its front end names it.
struct DeviceRequest {
    // An identifier; with `byName` also a name a listed device gives itself. Both are matched
    // as text::nameKey matches, in any case. The identifier of a device this computer knows,
    // attached or in its records, means that device before any name is matched. None: the
    // only device attached.
    std::optional<std::string> named;
    bool byName = false;
    // The chosen device's name, model and version are asked for over a tunnel of their own, for
    // a call that opens no session; otherwise they are asked only to match a name and to list
    // the devices in a refusal, and withChosenDevice asks them in the call's own session.
    bool describe = false;
};

// A device that cannot be chosen: none attached or none is the one named (device_unavailable),
// or several attached and none named, or a name several share (several_devices, an argument
// to give). `devices` lists those attached, or the ones sharing the name.
class DeviceChoiceError : public std::exception, public ClassifiedFailure {
public:
    // `reason`: why, without what follows from it; empty: the message.
    DeviceChoiceError(FailureKind kind, std::string code, std::string message, Json devices, std::string reason = {})
        : kind_(kind), code_(std::move(code)), message_(std::move(message)), devices_(std::move(devices)),
          reason_(std::move(reason)) {}

    const std::string& code() const { return code_; }
    // For a front end that goes on without a device, where "nothing was read" would not hold.
    const std::string& reason() const { return reason_.empty() ? message_ : reason_; }
    const Json& devices() const { return devices_; }
    // {"error", "message", "devices"}.
    Json jsonObject() const;
    const char* what() const noexcept override { return message_.c_str(); }
    FailureKind failureKind() const noexcept override { return kind_; }

private:
    FailureKind kind_;
    std::string code_;
    std::string message_;
    Json devices_;
    std::string reason_;
};

// Every front end's one rule for which device a call reads or writes: the one named, else the
// only one attached; never one of several picked silently, for a read no more than for a
// write (a dock checked against the wrong device's capacity is as wrong as a write to it).
// Asks usbmuxd's listing only; throws DeviceChoiceError, or the listing's own failure.
ListedDevice chooseDevice(const ActionContext& context, const DeviceRequest& request);

// The chosen device as every answer that read it names it ("device"), with the link the call
// went over.
Json chosenDeviceObject(const ListedDevice& device, TransportKind link);

// Adds "device" to an answer that has none.
void nameDevice(Json& document, const ListedDevice& device, TransportKind link);
void nameDevice(Json& document, const Json& device);

// The chosen device with the name, model and version its connection's session tells
// (DeviceConnection::describe), where it tells them.
ListedDevice describedOn(const ListedDevice& chosen, DeviceConnection& connection);

// Opens the chosen device over `network` as withDevice does and runs the body with the device
// as the call's answers name it ("device", with the link taken, described in the session).
// Whatever fails on the way, in the connection or in the body, goes on as a FailureOnDevice
// naming it.
void withChosenDevice(const ActionContext& context, const ListedDevice& chosen, bool network,
                      const std::function<void(const std::shared_ptr<DeviceConnection>&, const Json& device)>& body);

// The device a call that reads only this computer's files is about (snapshots, history).
struct LocalDevice {
    // Listed as chooseDevice gives it; from the records, only its identifier and the name they
    // give it.
    ListedDevice device;
    bool attached = true;

    // "device" as such a call's answer names it: as listed, or as the records know it.
    Json object() const;
};

// chooseDevice's device; when none can be reached, the one named (by identifier, or with
// `byName` by a name the records give it: its snapshots' records and the layouts saved from
// it) or the only one this computer keeps records for. A device neither attached nor recorded
// is device_unavailable, with the devices recorded listed; several recorded and none named is
// several_devices: never an empty record of a device that was never seen.
LocalDevice chooseLocalDevice(const ActionContext& context, const DeviceRequest& request);

} // namespace tessellon

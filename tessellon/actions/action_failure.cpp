#include "tessellon/actions/action_failure.h"

#include "tessellon/actions/device_choice.h"

#include "tessellon/diagnostics/failure_facts.h"
#include "tessellon/model/date.h"
#include "tessellon/snapshots/write_lock.h"
#include "tessellon/verification/write_plan.h"

#include <filesystem>

namespace tessellon {

Json ArgumentError::jsonObject() const {
    Json object = {{"error", code}, {"message", message}};
    if (value) object["value"] = *value;
    if (!candidates.empty()) object["candidates"] = candidates;
    for (auto it = facts.begin(); it != facts.end(); ++it)
        if (!object.contains(it.key())) object[it.key()] = it.value();
    return object;
}

Json failureDocument(const ActionFailure& failure) {
    Json object = {{"error", failure.wireCode()}, {"message", failure.message}};
    for (auto it = failure.facts.begin(); it != failure.facts.end(); ++it)
        if (!object.contains(it.key())) object[it.key()] = it.value();
    return object;
}

namespace {

Json writeErrorObject(const WriteError& error) {
    switch (error.kind()) {
    case WriteError::Kind::validationFailed:
        return Json{{"error", "validation_failed"},
                    {"message", "validation found errors; nothing was written"},
                    {"errors", issueObjects(error.issues())}};
    case WriteError::Kind::stalePlan:
        return Json{{"error", "stale_plan"},
                    {"message", "the device changed since the layout was planned; nothing was written and no snapshot "
                                "was taken. Run the write again: it plans against the current state"},
                    {"drift", diffObjects(error.differences())}};
    case WriteError::Kind::failed: break;
    }
    const WriteFailure& failure = *error.failure();
    return Json{{"error", "write_unverified"},
                {"phase", WriteFailure::rawValue(failure.phase())},
                {"writeSent", failure.writeWasSent()},
                {"message", failure.outcomeSummary()},
                {"cause", failure.causeDescription()},
                {"transport", transportText(failure.transport())},
                {"wireless", failure.transport().isWireless()},
                {"snapshot", failure.snapshot().filename()},
                {"snapshotPath", failure.snapshot().url.string()},
                {"recoveryAdvice", failure.recoveryAdvice()}};
}

// An argument error names its own code (unknown_snapshot, several_devices, ...) and what it
// refused; a device that cannot be chosen lists the devices attached.
std::optional<Json> argumentErrorObject(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ArgumentError& e) {
        return e.jsonObject();
    } catch (const DeviceChoiceError& e) {
        return e.jsonObject();
    } catch (...) {
        // The library's own refusal of an argument carries no more than its text.
    }
    return std::nullopt;
}

Json errorObject(std::exception_ptr error) {
    const FailureFacts facts = factsOf(error);
    Json object{{"error", failureCode(facts.kind)}, {"message", failureMessage(error)}};
    switch (facts.kind) {
    case FailureKind::deviceBusy:
        if (!facts.deviceBusy) break;
        object["udid"] = facts.deviceBusy->udid();
        if (const auto& holder = facts.deviceBusy->holder()) {
            object["holder"] = Json{{"processID", holder->processID},
                                    {"writer", holder->writerText()},
                                    {"since", isoDateText(holder->since)}};
        }
        break;
    case FailureKind::deviceUnavailable:
    case FailureKind::invalidSpec:
    case FailureKind::invalidArgument:
        if (auto argument = argumentErrorObject(error)) return *argument;
        break;
    case FailureKind::validationFailed:
    case FailureKind::stalePlan:
    case FailureKind::writeUnverified:
        if (facts.write) return writeErrorObject(*facts.write);
        if (facts.writeFailure) return writeErrorObject(WriteError::failed(*facts.writeFailure));
        break;
    case FailureKind::duplicateName:
        if (facts.savedLayout) object["name"] = facts.savedLayout->text();
        break;
    case FailureKind::savedLayoutNotFound:
    case FailureKind::staleRevision:
        if (facts.savedLayout) object["id"] = facts.savedLayout->id().uuidString();
        break;
    case FailureKind::snapshotDamaged:
        if (facts.snapshot) object["file"] = std::filesystem::path(facts.snapshot->payload()).filename().string();
        break;
    case FailureKind::usbmuxdUnavailable:
    case FailureKind::deviceUntrusted:
    case FailureKind::trustRefused:
    case FailureKind::linkLost:
    case FailureKind::dataFolderUnavailable:
    case FailureKind::savedLayoutUnavailable:
    case FailureKind::invalidName:
    case FailureKind::ending:
    case FailureKind::internal: break;
    }
    return object;
}

} // namespace

Json Failure::document() const {
    Json object = {{"error", code}, {"message", message}};
    for (auto it = facts.begin(); it != facts.end(); ++it)
        if (!object.contains(it.key())) object[it.key()] = it.value();
    if (!device.is_null() && !object.contains("device")) object["device"] = device;
    return object;
}

Failure failureOf(std::exception_ptr error) {
    Failure failure;
    try {
        if (error) std::rethrow_exception(error);
    } catch (const FailureOnDevice& e) {
        failure.device = e.device();
    } catch (...) {
        // Met on no device the call had chosen.
    }
    const std::exception_ptr cause = causeOf(error);
    try {
        Json object = errorObject(cause);
        failure.kind = factsOf(cause).kind;
        failure.code = object.at("error").get<std::string>();
        failure.message = object.at("message").get<std::string>();
        object.erase("error");
        object.erase("message");
        failure.facts = std::move(object);
    } catch (...) {
        // The last answer a call can get: reading the failure itself failed.
        failure.kind = FailureKind::internal;
        failure.code = failureCode(FailureKind::internal);
        failure.message = "unknown error";
        failure.facts = Json::object();
    }
    return failure;
}

Json failureDocument(std::exception_ptr error) { return failureOf(error).document(); }

} // namespace tessellon

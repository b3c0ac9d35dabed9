/*
 * Turns whatever an action threw into one failure record and its JSON document. failureOf rethrows
 * the exception to find the device it met, unwraps its cause, classifies it into a kind and wire
 * code, and takes the message from the error as met. readFacts then adds the members that kind
 * lists, reading the cause again. Each document writes the code and message first and merges facts
 * only under keys not yet present, so facts never overwrite them.
 */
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
    // Facts fill only keys that are still free, so a fact named "error", "message", "value" or
    // "candidates" is dropped rather than replacing the refusal's own.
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

// What a write's failure lists beside its code and words.
Json writeFacts(const WriteError& error) {
    // Validation and stale-plan refusals list their issues or their drift; only a failed write
    // falls through to the phase and snapshot details below.
    switch (error.kind()) {
    case WriteError::Kind::validationFailed: return Json{{"errors", issueObjects(error.issues())}};
    case WriteError::Kind::stalePlan: return Json{{"drift", diffObjects(error.differences())}};
    case WriteError::Kind::failed: break;
    }
    const WriteFailure& failure = *error.failure();
    return Json{{"phase", WriteFailure::rawValue(failure.phase())},
                {"writeSent", failure.writeWasSent()},
                {"cause", failure.causeDescription()},
                {"transport", transportText(failure.transport())},
                {"wireless", failure.transport().isWireless()},
                {"snapshot", failure.snapshot().filename()},
                {"snapshotPath", failure.snapshot().url.string()},
                {"recoveryAdvice", failure.recoveryAdvice()}};
}

// An argument error names its own code (unknown_snapshot, several_devices, ...), its words and
// what it refused; a device that cannot be chosen lists the devices attached.
bool readArgumentError(std::exception_ptr error, Failure& failure) {
    Json object;
    try {
        // Rethrown to pick the refusal's own JSON by its type; any other exception leaves the
        // failure's code and words as they were classified.
        std::rethrow_exception(error);
    } catch (const ArgumentError& e) {
        object = e.jsonObject();
    } catch (const DeviceChoiceError& e) {
        object = e.jsonObject();
    } catch (...) {
        // The library's own refusal of an argument carries no more than its text.
        return false;
    }
    // The code and words read here replace the ones failureOf set, and what is left, such as
    // "value" and "candidates", becomes the facts.
    failure.code = object.at("error").get<std::string>();
    failure.message = object.at("message").get<std::string>();
    object.erase("error");
    object.erase("message");
    failure.facts = std::move(object);
    return true;
}

// The members each kind lists beside its code and words, read from its facts.
void readFacts(std::exception_ptr error, const FailureFacts& facts, Failure& failure) {
    Json& object = failure.facts;
    // Each branch writes into the facts object; a kind whose facts pointer is absent leaves it as
    // it was.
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
    case FailureKind::invalidArgument: readArgumentError(error, failure); break;
    case FailureKind::validationFailed:
    case FailureKind::stalePlan:
    case FailureKind::writeUnverified:
        // A write's facts replace the whole object; a bare write failure is wrapped as a failed
        // WriteError so that it lists the same members.
        if (facts.write) object = writeFacts(*facts.write);
        else if (facts.writeFailure) object = writeFacts(WriteError::failed(*facts.writeFailure));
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
}

} // namespace

Json Failure::document() const {
    Json object = {{"error", code}, {"message", message}};
    for (auto it = facts.begin(); it != facts.end(); ++it)
        if (!object.contains(it.key())) object[it.key()] = it.value();
    // The device goes in last, and only when one was met and the facts did not already name one.
    if (!device.is_null() && !object.contains("device")) object["device"] = device;
    return object;
}

Failure failureOf(std::exception_ptr error) {
    Failure failure;
    try {
        try {
            // Rethrown only to read the device; a failure met before any device was chosen leaves
            // it null.
            if (error) std::rethrow_exception(error);
        } catch (const FailureOnDevice& e) {
            failure.device = e.device();
        } catch (...) {
            // Met on no device the call had chosen.
        }
        const std::exception_ptr cause = causeOf(error);
        // The kind and facts come from the unwrapped cause, while the message below comes from the
        // outer error.
        const FailureFacts facts = factsOf(cause);
        failure.kind = facts.kind;
        failure.code = failureCode(facts.kind);
        // Of the failure as met: first-run advice names the device it was met on.
        failure.message = failureMessage(error);
        readFacts(cause, facts, failure);
    } catch (...) {
        // The last answer a call can get: reading the failure itself failed.
        failure = Failure{};
        // Set on a freshly reset failure, so nothing half-read before the throw survives.
        failure.code = failureCode(FailureKind::internal);
        failure.message = "unknown error";
    }
    return failure;
}

Json failureDocument(std::exception_ptr error) { return failureOf(error).document(); }

} // namespace tessellon

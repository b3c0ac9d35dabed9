#include "tessellon/diagnostics/error_description.h"

#include "tessellon/diagnostics/failure_facts.h"

#include "tessellon/fileio/file_error.h"
#include "tessellon/model/codec_error.h"
#include "tessellon/model/device_metrics.h"
#include "tessellon/operations/entry_location.h"
#include "tessellon/saved_layouts/saved_layout.h"
#include "tessellon/snapshots/decoding_error.h"
#include "tessellon/snapshots/snapshot.h"
#include "tessellon/snapshots/write_lock.h"
#include "tessellon/transport/device_connection.h"
#include "tessellon/transport/transport_error.h"
#include "tessellon/verification/write_plan.h"

#include <filesystem>

namespace tessellon {

namespace {

const char* const unknownError = "unknown error";

// An unanswered write-path request closed its channel, which loses the link as surely.
bool isLinkLost(const TransportError& error) {
    return error.kind() == TransportError::Kind::connectionClosed || error.kind() == TransportError::Kind::unanswered;
}

template <class First, class... Rest>
std::string describeAs(const std::exception& error) {
    if (auto* typed = dynamic_cast<const First*>(&error)) return typed->description();
    if constexpr (sizeof...(Rest) > 0) {
        return describeAs<Rest...>(error);
    } else {
        return error.what();
    }
}

} // namespace

FailureOnDevice::FailureOnDevice(std::exception_ptr cause, nlohmann::json device)
    // NOLINTNEXTLINE(bugprone-throw-keyword-missing): keeps the cause, creates no exception
    : cause_(causeOf(std::move(cause))), device_(std::move(device)), what_(describe(cause_)),
      kind_(factsOf(cause_).kind) {}

std::exception_ptr causeOf(std::exception_ptr error) {
    if (!error) return error;
    try {
        std::rethrow_exception(error);
    } catch (const FailureOnDevice& e) {
        return e.cause();
    } catch (...) {
        // Any other failure is its own cause.
    }
    return error;
}

std::string describe(std::exception_ptr error) {
    error = causeOf(std::move(error));
    if (!error) return unknownError;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describeAs<WriteError, WriteFailure, DeviceConnectionError, TransportError, SnapshotError, DecodingError,
                          SavedLayoutError, EditError, CodecError, MetricsError, DeviceBusyError>(e);
    } catch (...) {
        // A pointer may hold a failure of any type, a foreign one too.
        return unknownError;
    }
}

namespace {

// The device a failure was met on, as the call named it: its name, else its identifier.
std::optional<std::string> deviceMetOn(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const FailureOnDevice& e) {
        for (const char* key : {"name", "udid"})
            if (const auto it = e.device().find(key); it != e.device().end() && it->is_string())
                return it->get<std::string>();
    } catch (...) {
        // Met on no device the call had chosen.
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> firstRunAdvice(std::exception_ptr error, std::string_view deviceName) {
    if (!error) return std::nullopt;
    const std::string name = deviceMetOn(error).value_or(std::string(deviceName));
    error = causeOf(std::move(error));
    FailureKind kind = FailureKind::internal;
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& e) {
        // Only the link's own error has the sentence to give; one that carries it along has said it.
        kind = e.failureKind();
    } catch (...) {
        // Only transport errors are first-run failures; any other type is not one.
        return std::nullopt;
    }
    switch (kind) {
    case FailureKind::usbmuxdUnavailable:
        return "Quorvane reaches iPhones and iPads through usbmuxd, which is not running. Install the "
               "usbmuxd package (it starts when a device is plugged in), then plug the device in again.";
    case FailureKind::deviceUntrusted:
        return name + " has not trusted this computer yet. Unlock it, tap Trust when it asks, then connect again.";
    case FailureKind::trustRefused:
        return name + " no longer trusts this computer. Unplug it, plug it in, unlock it and tap Trust.";
    default: return std::nullopt;
    }
}

std::string describeForPerson(std::exception_ptr error, std::string_view deviceName) {
    if (auto advice = firstRunAdvice(error, deviceName)) return *advice;
    return describe(error);
}

bool isConnectionClosed(std::exception_ptr error) { return factsOf(error).connectionClosed; }

namespace {

FailureKind failureKindOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ClassifiedFailure& e) {
        return e.failureKind();
    } catch (const std::filesystem::filesystem_error&) {
        // The standard library's own: only the data folder is reached through the file system.
        return FailureKind::dataFolderUnavailable;
    } catch (...) {
        // Any other type is a fault of the program.
    }
    return FailureKind::internal;
}

void readDataFolderFacts(std::exception_ptr error, FailureFacts& facts) {
    try {
        std::rethrow_exception(error);
    } catch (const fileio::FileError& e) {
        facts.dataFolderPath = e.path();
        facts.dataFolderCause = e.code().message();
    } catch (const std::filesystem::filesystem_error& e) {
        facts.dataFolderPath = e.path1();
        facts.dataFolderCause = e.code().message();
    } catch (...) {
        // Another kind of failure names no path: its description is the cause.
        facts.dataFolderCause = describe(error);
    }
}

} // namespace

FailureFacts factsOf(std::exception_ptr error) {
    FailureFacts facts;
    error = causeOf(std::move(error));
    if (!error) return facts;
    facts.kind = failureKindOf(error);
    if (facts.kind == FailureKind::dataFolderUnavailable) readDataFolderFacts(error, facts);
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& e) {
        facts.transport = e.kind();
        facts.connectionClosed = isLinkLost(e);
        if (e.kind() == TransportError::Kind::unanswered) facts.unansweredSeconds = e.seconds();
    } catch (const WriteError& e) {
        facts.write = e;
        if (e.failure()) facts.writeFailure = *e.failure();
        const FailureFacts cause = factsOf(e.underlyingError());
        facts.unansweredSeconds = cause.unansweredSeconds;
        // Only a transport cause counts: a write failing for another reason leaves the link as it was.
        facts.connectionClosed = e.kind() == WriteError::Kind::failed && cause.transport && cause.connectionClosed;
    } catch (const DeviceBusyError& e) {
        facts.deviceBusy = e;
    } catch (const SavedLayoutError& e) {
        facts.savedLayout = e;
    } catch (const SnapshotError& e) {
        facts.snapshot = e;
    } catch (...) {
        // A pointer may hold a failure of any type, a foreign one too: only the types above have facts.
    }
    return facts;
}

std::string failureMessage(std::exception_ptr error) {
    const FailureFacts facts = factsOf(error);
    switch (facts.kind) {
    case FailureKind::usbmuxdUnavailable:
    case FailureKind::deviceUntrusted:
    case FailureKind::trustRefused: return describeForPerson(error, "The device");
    case FailureKind::linkLost: return describe(error) + "; nothing was written";
    case FailureKind::dataFolderUnavailable: {
        std::string where = facts.dataFolderPath.string();
        if (!where.empty()) where += ": ";
        return "the data folder cannot be used (" + where + facts.dataFolderCause + "); nothing was written";
    }
    case FailureKind::validationFailed: return "validation found errors; nothing was written";
    case FailureKind::snapshotDamaged: return describe(error) + "; nothing was written";
    case FailureKind::writeUnverified:
        if (facts.writeFailure) return facts.writeFailure->outcomeSummary();
        break;
    case FailureKind::stalePlan:
        return "the device changed since the layout was planned; nothing was written and no snapshot was taken. Run "
               "the write again: it plans against the current state";
    case FailureKind::deviceUnavailable:
    case FailureKind::deviceBusy:
    case FailureKind::invalidSpec:
    case FailureKind::invalidArgument:
    case FailureKind::duplicateName:
    case FailureKind::savedLayoutNotFound:
    case FailureKind::staleRevision:
    case FailureKind::savedLayoutUnavailable:
    case FailureKind::invalidName:
    case FailureKind::ending:
    case FailureKind::internal: break;
    }
    return describe(error);
}

} // namespace tessellon

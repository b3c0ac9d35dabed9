#include "tessellon/diagnostics/error_description.h"

#include "tessellon/diagnostics/failure_facts.h"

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

#include <cerrno>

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

std::string describe(std::exception_ptr error) {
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

std::optional<FirstRunFailure> firstRunFailure(std::exception_ptr error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& e) {
        switch (e.kind()) {
        case TransportError::Kind::posix:
            // Only the multiplexer's own socket is reached with connect(<path>).
            if (e.operation().starts_with("connect(") && (e.errorNumber() == ENOENT || e.errorNumber() == ECONNREFUSED))
                return FirstRunFailure::usbmuxdUnavailable;
            break;
        case TransportError::Kind::muxError:
            if (e.operation() == "ReadPairRecord" && e.code() == 2) return FirstRunFailure::deviceUntrusted;
            break;
        case TransportError::Kind::lockdownError:
            if (e.request() == "StartSession" && e.error() == "InvalidHostID") return FirstRunFailure::trustRefused;
            break;
        default: break;
        }
    } catch (...) {
        // Only transport errors are first-run failures; any other type is not one.
    }
    return std::nullopt;
}

const char* firstRunFailureCode(FirstRunFailure failure) {
    switch (failure) {
    case FirstRunFailure::usbmuxdUnavailable: return "usbmuxd_unavailable";
    case FirstRunFailure::deviceUntrusted: return "device_untrusted";
    case FirstRunFailure::trustRefused: return "trust_refused";
    }
    return "";
}

std::optional<std::string> firstRunAdvice(std::exception_ptr error, std::string_view deviceName) {
    const auto failure = firstRunFailure(error);
    if (!failure) return std::nullopt;
    const std::string name(deviceName);
    switch (*failure) {
    case FirstRunFailure::usbmuxdUnavailable:
        return "Quorvane reaches iPhones and iPads through usbmuxd, which is not running. Install the "
               "usbmuxd package (it starts when a device is plugged in), then plug the device in again.";
    case FirstRunFailure::deviceUntrusted:
        return name + " has not trusted this computer yet. Unlock it, tap Trust when it asks, then connect again.";
    case FirstRunFailure::trustRefused:
        return name + " no longer trusts this computer. Unplug it, plug it in, unlock it and tap Trust.";
    }
    return std::nullopt;
}

std::string describeForPerson(std::exception_ptr error, std::string_view deviceName) {
    if (auto advice = firstRunAdvice(error, deviceName)) return *advice;
    return describe(error);
}

bool isConnectionClosed(std::exception_ptr error) { return factsOf(error).connectionClosed; }

FailureFacts factsOf(std::exception_ptr error) {
    FailureFacts facts;
    if (!error) return facts;
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& e) {
        facts.transport = e.kind();
        facts.connectionClosed = isLinkLost(e);
        if (e.kind() == TransportError::Kind::unanswered) facts.unansweredSeconds = e.seconds();
    } catch (const WriteError& e) {
        if (e.failure()) facts.writeFailure = *e.failure();
        const FailureFacts cause = factsOf(e.underlyingError());
        facts.unansweredSeconds = cause.unansweredSeconds;
        // Only a transport cause counts: a write failing for another reason leaves the link as it was.
        facts.connectionClosed = e.kind() == WriteError::Kind::failed && cause.transport && cause.connectionClosed;
    } catch (const DeviceBusyError& e) {
        facts.deviceBusy = e;
    } catch (...) {
        // A pointer may hold a failure of any type, a foreign one too: only the types above have facts.
    }
    return facts;
}

} // namespace tessellon

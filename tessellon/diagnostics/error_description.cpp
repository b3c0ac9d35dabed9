#include "tessellon/diagnostics/error_description.h"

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
        return describeAs<WriteError, WriteFailure, DeviceConnectionError, TransportError, SnapshotError,
                          DecodingError, SavedLayoutError, EditError, CodecError, MetricsError, DeviceBusyError>(e);
    } catch (...) {
        return unknownError;
    }
}

bool isConnectionClosed(std::exception_ptr error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& e) {
        return isLinkLost(e);
    } catch (const WriteError& e) {
        if (e.kind() != WriteError::Kind::failed) return false;
        std::exception_ptr cause = e.underlyingError();
        if (!cause) return false;
        try {
            std::rethrow_exception(cause);
        } catch (const TransportError& inner) {
            return isLinkLost(inner);
        } catch (...) {
            return false;
        }
    } catch (...) {
        return false;
    }
}

} // namespace tessellon

#pragma once

#include "tessellon/snapshots/write_lock.h"
#include "tessellon/transport/transport_error.h"
#include "tessellon/verification/write_plan.h"

#include <exception>
#include <optional>

namespace tessellon {

// What handlers of a failure tell apart besides its text, read from it once where it is
// caught; all empty for a null pointer and for a failure of any other type.
struct FailureFacts {
    // The failure's kind when it is a transport error.
    std::optional<TransportError::Kind> transport;
    // As isConnectionClosed: the link is gone, directly or as the transport cause of a failed write.
    bool connectionClosed = false;
    // How long a request went unanswered, itself or as the cause of a failed write.
    std::optional<double> unansweredSeconds;
    // A write that failed once it was sent or past it: the device may hold it.
    std::optional<WriteFailure> writeFailure;
    // Another write to the same device held its lock.
    std::optional<DeviceBusyError> deviceBusy;
};

FailureFacts factsOf(std::exception_ptr error);

} // namespace tessellon

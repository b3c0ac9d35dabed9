#pragma once

#include "tessellon/model/failure_kind.h"
#include "tessellon/saved_layouts/saved_layout.h"
#include "tessellon/snapshots/snapshot.h"
#include "tessellon/snapshots/write_lock.h"
#include "tessellon/transport/transport_error.h"
#include "tessellon/verification/write_plan.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

namespace tessellon {

// What handlers of a failure tell apart besides its text, read from it once where it is
// caught; all empty for a null pointer and for a failure of any other type.
struct FailureFacts {
    // Its own kind where its type carries one; a file-system error is the data folder's, any
    // other failure the program's. Internal for a null pointer.
    FailureKind kind = FailureKind::internal;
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
    // The refusal of the saved-layout library.
    std::optional<SavedLayoutError> savedLayout;
    // The snapshot store's, a damaged snapshot among them.
    std::optional<SnapshotError> snapshot;
    // A write refused or failed: its issues, its drift or its failure.
    std::optional<WriteError> write;
    // For a data folder that cannot be used: the path named, when one is, and why.
    std::filesystem::path dataFolderPath;
    std::string dataFolderCause;
};

// A failure met on a device the call had chosen, carrying the device as the call's answers name
// it, so that its answer names it too. Everything that reads a failure reads its cause.
class FailureOnDevice : public std::exception, public ClassifiedFailure {
public:
    FailureOnDevice(std::exception_ptr cause, nlohmann::json device);
    const std::exception_ptr& cause() const { return cause_; }
    const nlohmann::json& device() const { return device_; }
    const char* what() const noexcept override { return what_.c_str(); }
    FailureKind failureKind() const noexcept override { return kind_; }

private:
    std::exception_ptr cause_;
    nlohmann::json device_;
    std::string what_;
    FailureKind kind_;
};

// The failure itself: the cause of a FailureOnDevice, any other as it is.
std::exception_ptr causeOf(std::exception_ptr error);

FailureFacts factsOf(std::exception_ptr error);

// What the failure is, for the person or program that asked, in words every front end
// shows: a clause that says, where it holds, that nothing was written. A first-run
// failure names the device it was met on (FailureOnDevice), else "The device".
std::string failureMessage(std::exception_ptr error);

} // namespace tessellon

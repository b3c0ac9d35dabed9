#pragma once

#include "quorvane-mcp/server_context.h"
#include "quorvane-mcp/tool_result.h"

#include "tessellon/diagnostics/failure_facts.h"
#include "tessellon/transport/device_connection.h"

#include <functional>
#include <memory>
#include <string>

namespace quorvane::mcp {

// "USB", "Wi-Fi" or "unknown".
std::string transportText(tessellon::TransportKind kind);

// A device that could not be reached for a reason the person at the computer can fix, with
// the sentence that says how; its error object is the cause's with that sentence as message.
class AdvisedDeviceFailure : public std::exception, public tessellon::ClassifiedFailure {
public:
    AdvisedDeviceFailure(std::exception_ptr cause, std::string advice)
        // NOLINTNEXTLINE(bugprone-throw-keyword-missing): keeps the cause, creates no exception
        : cause_(std::move(cause)), advice_(std::move(advice)), kind_(tessellon::factsOf(cause_).kind) {}
    std::exception_ptr cause() const { return cause_; }
    const std::string& advice() const { return advice_; }
    const char* what() const noexcept override { return advice_.c_str(); }
    // The cause's.
    tessellon::FailureKind failureKind() const noexcept override { return kind_; }

private:
    std::exception_ptr cause_;
    std::string advice_;
    tessellon::FailureKind kind_;
};

// Opens the call's own connection from "udid" and "network", runs the body and
// closes the connection on every path. A connection that fails for a first-run reason (no
// usbmuxd, the device not trusting this computer) throws AdvisedDeviceFailure.
ToolResult withDeviceConnection(
    const ServerContext& context, const Json& arguments,
    const std::function<ToolResult(const std::shared_ptr<tessellon::DeviceConnection>&)>& body);

} // namespace quorvane::mcp

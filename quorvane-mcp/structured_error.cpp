#include "quorvane-mcp/device_session.h"
#include "quorvane-mcp/result_builders.h"
#include "quorvane-mcp/tool_result.h"

#include "tessellon/diagnostics/error_description.h"
#include "tessellon/fileio/data_folder_error.h"
#include "tessellon/snapshots/write_lock.h"
#include "tessellon/verification/write_plan.h"

#include <filesystem>

namespace quorvane::mcp {

using namespace tessellon;

// The saved-layout library's family; nothing for any other error.
std::optional<Json> savedLayoutErrorObject(std::exception_ptr error);

namespace {

Json writeErrorObject(const WriteError& error) {
    switch (error.kind()) {
    case WriteError::Kind::validationFailed:
        return Json{{"error", "validation_failed"},
                    {"message", "validation found errors; nothing was written"},
                    {"issues", issueObjects(error.issues())}};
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

Json errorObject(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const DeviceConnectionError&) {
        return Json{{"error", "device_unavailable"}, {"message", describe(error)}};
    } catch (const WriteError& e) {
        return writeErrorObject(e);
    } catch (const DeviceBusyError& e) {
        Json object{{"error", "device_busy"}, {"message", e.sentence(e.udid())}, {"udid", e.udid()}};
        if (const auto& holder = e.holder()) {
            object["holder"] = Json{{"processID", holder->processID},
                                    {"writer", holder->writerText()},
                                    {"since", isoDateText(holder->since)}};
        }
        return object;
    } catch (const ToolArgumentError& e) {
        return e.jsonObject();
    } catch (const AdvisedDeviceFailure& e) {
        Json object = errorObject(e.cause());
        object["message"] = e.advice();
        return object;
    } catch (const DataFolderError& e) {
        return Json{{"error", "data_folder_unavailable"},
                    {"message", "the data folder cannot be used (" + e.description() + "); nothing was written"}};
    } catch (const std::filesystem::filesystem_error& e) {
        // Only the data folder is reached through the file system; a failure after a
        // write was sent comes as a WriteError.
        std::string where = e.path1().string();
        if (!where.empty()) where += ": ";
        return Json{
            {"error", "data_folder_unavailable"},
            {"message", "the data folder cannot be used (" + where + e.code().message() + "); nothing was written"}};
    } catch (...) {
        // Any other type is sorted below.
    }
    if (auto object = savedLayoutErrorObject(error)) return *object;
    // usbmuxd not running reaches list_devices here, without a device to name.
    if (const auto failure = firstRunFailure(error))
        return Json{{"error", firstRunFailureCode(*failure)}, {"message", describeForPerson(error, "The device")}};
    return Json{{"error", "internal_error"}, {"message", describeForPerson(error, "The device")}};
}

} // namespace

ToolResult structuredError(std::exception_ptr error) {
    Json object;
    try {
        object = errorObject(error);
    } catch (...) {
        // The last answer a call can get: building the error object itself failed.
        object = Json{{"error", "internal_error"}, {"message", "unknown error"}};
    }
    return ToolResult::json(object, true);
}

} // namespace quorvane::mcp

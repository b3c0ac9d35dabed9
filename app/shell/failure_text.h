#pragma once

#include <QString>

#include <exception>
#include <string>

namespace quorvane {

// The sentence a failure shows (failureSentence), a first-run failure naming "The device".
QString failureText(std::exception_ptr error);
// The same, a first-run failure (usbmuxd not running, the device not trusting this
// computer) naming the device.
QString setupFailureText(std::exception_ptr error, const std::string& deviceName);

// True when the failure, or the cause of a failed write, is a closed device connection.
bool isClosedConnection(std::exception_ptr error);

}  // namespace quorvane

#pragma once

#include <QString>

#include <exception>
#include <string>

namespace quorvane {

// The text a failure shows: the error's own description where it has one, else what().
QString failureText(std::exception_ptr error);
// The same, except that the failures a first run with a real device meets (usbmuxd not
// running, the device not trusting this computer) say what to do, naming the device.
QString setupFailureText(std::exception_ptr error, const std::string& deviceName);

// True when the failure, or the cause of a failed write, is a closed device connection.
bool isClosedConnection(std::exception_ptr error);

}  // namespace quorvane

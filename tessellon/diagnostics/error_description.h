#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace tessellon {

// The text shown for a failure: the error's own description where its type has
// one, otherwise what(); "unknown error" for a null pointer or a non-standard error.
std::string describe(std::exception_ptr error);

// What a person setting up a real device is told to do, for the failures a first run meets:
// usbmuxd not running (no socket, or nothing listening on it), no pairing record for the
// device, or a pairing record the device refuses. `deviceName` names the device in the last
// two, unless the failure was met on a device (FailureOnDevice): that one is named as the call
// names it. Nothing for any other failure.
std::optional<std::string> firstRunAdvice(std::exception_ptr error, std::string_view deviceName);

// firstRunAdvice where it has a sentence, describe otherwise.
std::string describeForPerson(std::exception_ptr error, std::string_view deviceName);

// True for TransportError::connectionClosed and ::unanswered (whose channel was closed
// on time-out), whether thrown directly or as the cause of a failed write (WriteError
// of kind failed).
bool isConnectionClosed(std::exception_ptr error);

} // namespace tessellon

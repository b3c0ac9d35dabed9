#pragma once

#include <exception>
#include <string>

namespace tessellon {

// The text shown for a failure: the error's own description where its type has
// one, otherwise what(); "unknown error" for a null pointer or a non-standard error.
std::string describe(std::exception_ptr error);

// True for TransportError::connectionClosed and ::unanswered (whose channel was closed
// on time-out), whether thrown directly or as the cause of a failed write (WriteError
// of kind failed).
bool isConnectionClosed(std::exception_ptr error);

} // namespace tessellon

#pragma once

#include <QString>

#include <exception>

namespace quorvane {

// The text a failure shows: the error's own description where it has one, else what().
QString failureText(std::exception_ptr error);

// True when the failure, or the cause of a failed write, is a closed device connection.
bool isClosedConnection(std::exception_ptr error);

}  // namespace quorvane

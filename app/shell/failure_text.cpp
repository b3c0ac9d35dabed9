/*
 * Thin wrappers: both texts come from failureSentence, the plain one with an empty device name,
 * and the closed-connection test is the library's.
 */
#include "app/shell/failure_text.h"

#include "app/core/failure_sentence.h"
#include "tessellon/diagnostics/error_description.h"

namespace quorvane {

QString failureText(std::exception_ptr error) { return failureSentence(error, {}); }

QString setupFailureText(std::exception_ptr error, const std::string& deviceName) {
    return failureSentence(error, deviceName);
}

bool isClosedConnection(std::exception_ptr error) { return tessellon::isConnectionClosed(error); }

}  // namespace quorvane

#include "app/shell/failure_text.h"

#include "tessellon/diagnostics/error_description.h"

namespace quorvane {

QString failureText(std::exception_ptr error) { return QString::fromStdString(tessellon::describe(error)); }

QString setupFailureText(std::exception_ptr error, const std::string& deviceName) {
    return QString::fromStdString(tessellon::describeForPerson(error, deviceName));
}

bool isClosedConnection(std::exception_ptr error) { return tessellon::isConnectionClosed(error); }

}  // namespace quorvane

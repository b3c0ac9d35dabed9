#include "app/shell/failure_text.h"

#include "tessellon/transport/transport_error.h"
#include "tessellon/verification/write_plan.h"

#include <stdexcept>

namespace quorvane {

QString failureText(std::exception_ptr error) {
    if (!error) return QStringLiteral("unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // every library error prints its own description as what()
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

bool isClosedConnection(std::exception_ptr error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const tessellon::TransportError& e) {
        return e.kind() == tessellon::TransportError::Kind::connectionClosed;
    } catch (const tessellon::WriteError& e) {
        return e.kind() == tessellon::WriteError::Kind::failed && isClosedConnection(e.underlyingError());
    } catch (...) {
        return false;
    }
}

}  // namespace quorvane

#include "app/core/failure_sentence.h"

#include "tessellon/diagnostics/error_description.h"
#include "tessellon/diagnostics/failure_facts.h"

namespace quorvane {

namespace {

// "the data folder cannot be used (…); nothing was written" as a sentence of its own.
QString asSentence(const std::string& clause) {
    QString text = QString::fromStdString(clause);
    if (text.isEmpty()) return text;
    text[0] = text.at(0).toUpper();
    if (!text.endsWith(QLatin1Char('.')) && !text.endsWith(QLatin1Char('!')) && !text.endsWith(QLatin1Char('?')))
        text += QLatin1Char('.');
    return text;
}

}  // namespace

QString failureSentence(std::exception_ptr error, const std::string& deviceName) {
    using tessellon::FailureKind;
    switch (tessellon::factsOf(error).kind) {
    case FailureKind::usbmuxdUnavailable:
    case FailureKind::deviceUntrusted:
    case FailureKind::trustRefused:
        return QString::fromStdString(
            tessellon::describeForPerson(error, deviceName.empty() ? std::string("The device") : deviceName));
    case FailureKind::internal: return QString::fromStdString(tessellon::describe(error));
    case FailureKind::noDevice:
    case FailureKind::linkLost:
    case FailureKind::deviceBusy:
    case FailureKind::dataFolderUnavailable:
    case FailureKind::invalidSpec:
    case FailureKind::validationFailed:
    case FailureKind::invalidArgument:
    case FailureKind::stalePlan:
    case FailureKind::ending:
    case FailureKind::writeFailed:
    case FailureKind::duplicateName:
    case FailureKind::savedLayoutNotFound:
    case FailureKind::staleRevision:
    case FailureKind::savedLayoutUnavailable:
    case FailureKind::invalidName:
    case FailureKind::snapshotDamaged: break;
    }
    return asSentence(tessellon::failureMessage(error));
}

}  // namespace quorvane

#include "app/core/failure_sentence.h"

#include "app/core/bidi.h"
#include "app/core/shown_text.h"

#include "tessellon/actions/action_failure.h"
#include "tessellon/diagnostics/error_description.h"
#include "tessellon/diagnostics/failure_facts.h"
#include "tessellon/fileio/data_folder_error.h"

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

std::optional<tessellon::ActionFailure> refusalOf(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ActionRefusal& refusal) {
        return refusal.failure();
    } catch (...) {
        // Any other failure speaks through its facts.
    }
    return std::nullopt;
}

// After the plan was made, the record it came from was deleted, renamed or replaced, or
// could no longer be read.
QString savedLayoutChanged(const std::string& name, tessellon::FailureKind kind, const std::string& message) {
    std::string reason;
    if (kind == tessellon::FailureKind::savedLayoutNotFound) reason = "was deleted from the library";
    else if (kind == tessellon::FailureKind::staleRevision)
        reason = "was changed (renamed or replaced) by another window or an agent";
    else reason = "could not be read again (" + message + ")";
    return QString::fromStdString("Saved layout \"" + isolated(name) + "\" " + reason +
                                  " after this plan was made. Nothing was written. Open Saved Layouts again and plan "
                                  "it afresh.");
}

QString quoted(const std::string& name) {
    return QLatin1Char('"') + isolated(QString::fromStdString(name)) + QLatin1Char('"');
}

// A refusal of something in the data folder names it in its cause rather than as the path.
QString savedLayoutsFolder(const tessellon::FailureFacts& facts) {
    if (facts.dataFolderPath.empty()) return QStringLiteral("The saved layouts folder");
    return QStringLiteral("The saved layouts folder ") + QString::fromStdString(facts.dataFolderPath.string());
}

// The cause of a file-system failure in the middle of a sentence: "not a directory".
QString lowerCause(const std::string& message) {
    QString cause = QString::fromStdString(message);
    if (!cause.isEmpty()) cause[0] = cause[0].toLower();
    return cause;
}

// The path in the data folder a failure names, if any.
std::string namedPath(std::exception_ptr error, const tessellon::FailureFacts& facts) {
    if (!facts.dataFolderPath.empty()) return facts.dataFolderPath.string();
    try {
        if (auto cause = tessellon::causeOf(std::move(error))) std::rethrow_exception(cause);
    } catch (const tessellon::DataFolderError& e) {
        return e.path().string();
    } catch (...) {
        // Any other failure names no path of its own.
    }
    return {};
}

// The path a sentence names set off as a name is: heard as it is drawn, not reworded.
QString withPathSetOff(QString sentence, std::exception_ptr error) {
    const tessellon::FailureFacts facts = tessellon::factsOf(error);
    if (facts.kind != tessellon::FailureKind::dataFolderUnavailable) return sentence;
    const QString path = QString::fromStdString(namedPath(std::move(error), facts));
    if (const qsizetype at = path.isEmpty() ? -1 : sentence.indexOf(path); at >= 0)
        sentence.replace(at, path.size(), isolated(path));
    return sentence;
}

QString sentenceFor(std::exception_ptr error, const FailureSubject& subject) {
    using tessellon::FailureKind;
    // The failure as every front end reads it; the app's words are one switch over its kind.
    const tessellon::Failure failure = tessellon::failureOf(error);
    const std::optional<tessellon::ActionFailure> refusal = refusalOf(error);
    const std::string& message = refusal ? refusal->message : failure.message;
    const std::string& deviceName = subject.deviceName;
    const std::optional<SavedLayoutsCall>& call = subject.savedLayouts;
    // An empty name is no name: "already exists on ." helps nobody.
    const QString place =
        call && !call->device.empty() ? isolated(QString::fromStdString(call->device)) : QStringLiteral("this device");
    const QString layout = call && call->layout ? quoted(*call->layout) : QStringLiteral("This layout");
    switch (failure.kind) {
    case FailureKind::usbmuxdUnavailable:
    case FailureKind::deviceUntrusted:
    case FailureKind::trustRefused:
        return QString::fromStdString(
            tessellon::describeForPerson(error, deviceName.empty() ? std::string("The device") : deviceName));
    case FailureKind::deviceBusy:
        if (const auto busy = tessellon::factsOf(error).deviceBusy; busy && !deviceName.empty())
            return asSentence(busy->sentence(deviceName));
        break;
    case FailureKind::stalePlan:
        // A refusal of the state the plan was reviewed on names no states: the app's words
        // are the same either way.
        return QStringLiteral(
            "The device changed since the layout was planned; nothing was written and no snapshot was taken. Run "
            "the write again: it plans against the current state.");
    case FailureKind::savedLayoutNotFound:
        if (subject.savedLayout) return savedLayoutChanged(*subject.savedLayout, failure.kind, message);
        if (call)
            return layout + QStringLiteral(" is no longer in the library; another window or an agent may have "
                                           "deleted it. The list has been refreshed.");
        break;
    case FailureKind::staleRevision:
        if (subject.savedLayout) return savedLayoutChanged(*subject.savedLayout, failure.kind, message);
        if (call)
            return layout + QStringLiteral(" was changed by another window or an agent after this list was read. "
                                           "Nothing was done. The list has been refreshed; check it and try again.");
        break;
    case FailureKind::savedLayoutUnavailable:
        if (subject.savedLayout) return savedLayoutChanged(*subject.savedLayout, failure.kind, message);
        break;
    case FailureKind::duplicateName:
        if (call) {
            const auto facts = tessellon::factsOf(error);
            return QStringLiteral("A layout named ") + quoted(facts.savedLayout ? facts.savedLayout->text() : "") +
                   QStringLiteral(" already exists on ") + place +
                   QStringLiteral(". Names only need to be unique per device, so pick another name for this one.");
        }
        break;
    case FailureKind::dataFolderUnavailable:
        if (call) {
            const auto facts = tessellon::factsOf(error);
            if (call->listing)
                return savedLayoutsFolder(facts) + QStringLiteral(" cannot be read (") +
                       lowerCause(facts.dataFolderCause) + QStringLiteral(").");
            return savedLayoutsFolder(facts) + QStringLiteral(" cannot be used (") + lowerCause(facts.dataFolderCause) +
                   QStringLiteral("). Nothing was changed.");
        }
        break;
    case FailureKind::internal: return QString::fromStdString(tessellon::describe(error));
    case FailureKind::deviceUnavailable:
    case FailureKind::linkLost:
    case FailureKind::invalidSpec:
    case FailureKind::validationFailed:
    case FailureKind::invalidArgument:
    case FailureKind::ending:
    case FailureKind::writeUnverified:
    case FailureKind::invalidName:
    case FailureKind::snapshotDamaged: break;
    }
    return asSentence(message);
}

}  // namespace

QString failureSentenceFor(std::exception_ptr error, const FailureSubject& subject) {
    // Names, the library's words and a file's cause hold what a device, a file or an agent said:
    // the whole sentence is shown inert, as the CLI prints it, and is one line wherever it is
    // shown, spoken or logged.
    return shownName(withPathSetOff(sentenceFor(error, subject), error));
}

QString failureSentence(std::exception_ptr error, const std::string& deviceName) {
    return failureSentenceFor(error, FailureSubject{deviceName, std::nullopt, std::nullopt});
}

}  // namespace quorvane

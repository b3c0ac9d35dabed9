#include "app/review/saved_layouts_presentation.h"

#include "app/core/bidi.h"
#include "app/core/failure_sentence.h"
#include "tessellon/diagnostics/failure_facts.h"

#include <QStringList>

#include <filesystem>

namespace quorvane {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

QString quoted(const QString& value) { return QLatin1Char('"') + isolated(value) + QLatin1Char('"'); }

bool present(const std::optional<std::string>& value) { return value && !value->empty(); }

// The cause of a file-system failure in the middle of a sentence: "not a directory".
QString lowerCause(const std::string& message) {
    QString cause = text(message);
    if (!cause.isEmpty()) cause[0] = cause[0].toLower();
    return cause;
}

}  // namespace

SavedLayoutRow SavedLayoutRow::thisDevice(tessellon::SavedLayout layout) {
    return SavedLayoutRow(Kind::thisDevice, std::move(layout), {}, {});
}

SavedLayoutRow SavedLayoutRow::otherDevice(tessellon::SavedLayout layout, QString deviceLabel) {
    return SavedLayoutRow(Kind::otherDevice, std::move(layout), std::move(deviceLabel), {});
}

SavedLayoutRow SavedLayoutRow::noDevice(tessellon::SavedLayout layout, QString deviceLabel) {
    return SavedLayoutRow(Kind::noDevice, std::move(layout), std::move(deviceLabel), {});
}

SavedLayoutRow SavedLayoutRow::unavailable(std::filesystem::path url, QString reason) {
    return SavedLayoutRow(Kind::unavailable, std::nullopt, std::move(reason), std::move(url));
}

namespace SavedLayoutsPresentation {

SavedLayoutRow classify(const tessellon::SavedLayoutEntry& entry, const std::optional<QString>& connectedUDID) {
    if (const auto* file = entry.unavailableFile()) return SavedLayoutRow::unavailable(file->url, text(file->reason));
    const tessellon::SavedLayout& layout = *entry.layout();
    if (!connectedUDID) return SavedLayoutRow::noDevice(layout, deviceLabel(layout.source));
    if (*connectedUDID == text(layout.source.udid)) return SavedLayoutRow::thisDevice(layout);
    return SavedLayoutRow::otherDevice(layout, deviceLabel(layout.source));
}

bool isCrossDevice(const tessellon::WritePlan& plan) {
    for (const auto& issue : plan.issues) {
        if (issue.severity() == tessellon::ValidationSeverity::warning &&
            issue.rule() == tessellon::ValidationRule::crossDeviceLayout)
            return true;
    }
    return false;
}

// A refusal of something in the data folder names it in its cause rather than as the path.
QString savedLayoutsFolder(const tessellon::FailureFacts& facts) {
    if (facts.dataFolderPath.empty()) return QStringLiteral("The saved layouts folder");
    return QStringLiteral("The saved layouts folder ") + text(facts.dataFolderPath.string());
}

QString errorText(std::exception_ptr error) {
    const tessellon::FailureFacts facts = tessellon::factsOf(error);
    if (facts.kind == tessellon::FailureKind::dataFolderUnavailable)
        return savedLayoutsFolder(facts) + QStringLiteral(" cannot be read (") + lowerCause(facts.dataFolderCause) +
               QStringLiteral(").");
    return failureSentence(error, {});
}

QString message(std::exception_ptr error, const tessellon::SavedLayout* record,
                const std::optional<QString>& deviceName) {
    if (!error) return {};
    // An empty name is no name: "already exists on ." helps nobody.
    QString place;
    if (record) place = isolated(present(record->source.name) ? text(*record->source.name) : text(record->source.udid));
    else place = deviceName && !deviceName->isEmpty() ? isolated(*deviceName) : QStringLiteral("this device");
    const QString subject = record ? quoted(text(record->name)) : QStringLiteral("This layout");

    const tessellon::FailureFacts facts = tessellon::factsOf(error);
    using Kind = tessellon::FailureKind;
    switch (facts.kind) {
    case Kind::duplicateName:
        return QStringLiteral("A layout named ") + quoted(text(facts.savedLayout ? facts.savedLayout->text() : "")) +
               QStringLiteral(" already exists on ") + place +
               QStringLiteral(". Names only need to be unique per device, so pick another name for this one.");
    case Kind::savedLayoutNotFound:
        return subject + QStringLiteral(" is no longer in the library; another window or an agent may have deleted it. "
                                        "The list has been refreshed.");
    case Kind::staleRevision:
        return subject +
               QStringLiteral(" was changed by another window or an agent after this list was read. Nothing was "
                              "done. The list has been refreshed; check it and try again.");
    case Kind::dataFolderUnavailable:
        return savedLayoutsFolder(facts) + QStringLiteral(" cannot be used (") + lowerCause(facts.dataFolderCause) +
               QStringLiteral("). Nothing was changed.");
    case Kind::savedLayoutUnavailable:
    case Kind::invalidName:
    case Kind::snapshotDamaged:
    case Kind::usbmuxdUnavailable:
    case Kind::deviceUnavailable:
    case Kind::deviceUntrusted:
    case Kind::trustRefused:
    case Kind::linkLost:
    case Kind::deviceBusy:
    case Kind::invalidSpec:
    case Kind::validationFailed:
    case Kind::invalidArgument:
    case Kind::stalePlan:
    case Kind::ending:
    case Kind::writeUnverified:
    case Kind::internal: break;
    }
    return failureSentence(error, deviceName ? deviceName->toStdString() : std::string());
}

QString deviceLabel(const tessellon::SavedLayoutSource& source) {
    const QString base = isolated(present(source.name) ? text(*source.name) : text(source.udid));
    QStringList details;
    if (present(source.model)) details << text(*source.model);
    if (present(source.osVersion)) details << QStringLiteral("iOS ") + text(*source.osVersion);
    if (details.isEmpty()) return base;
    return base + QStringLiteral(" (") + details.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString captureLabel(const tessellon::SavedLayoutCapture& capture) {
    if (capture.kind() == tessellon::SavedLayoutCapture::Kind::snapshot)
        return QStringLiteral("copied from snapshot ") + text(capture.filename());
    return QStringLiteral("read from the device");
}

QString crossDeviceWarning(const QString& layoutName, const QString& sourceLabel, const QString& deviceName) {
    const QString device = isolated(deviceName);
    return quoted(layoutName) + QStringLiteral(" was captured on ") + sourceLabel + QStringLiteral(", not on ") +
           device + QStringLiteral(". Its app identifiers are real, but any app not installed on ") + device +
           QStringLiteral(
               " will be dropped by the phone and the entries after it will shift up. Widgets from the other "
               "device cannot be carried over. You will see the exact plan, the predicted drops and the read-back "
               "result before and after anything is written.");
}

}  // namespace SavedLayoutsPresentation

}  // namespace quorvane

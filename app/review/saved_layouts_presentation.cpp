/*
 * Turns library entries and failed calls into what the saved layouts window shows. classify sorts
 * each entry into a row by comparing its source UDID with the connected device. deviceLabel and
 * captureLabel word where a layout came from, and message and errorText pass a failed call to
 * failureSentenceFor with whatever is known of the layout and device. Names go into the text
 * through isolated, so a right-to-left name does not reorder the sentence around it. The row
 * factories keep a device label and an unreadable file's reason in the same text field.
 */
#include "app/review/saved_layouts_presentation.h"

#include "app/core/bidi.h"
#include "app/core/failure_sentence.h"
#include "app/core/shown_text.h"
#include "tessellon/diagnostics/failure_facts.h"

#include <QStringList>

#include <filesystem>

namespace quorvane {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

// The quotes stay outside the isolation, so they keep their places whichever way the name runs.
QString quoted(const QString& value) { return QLatin1Char('"') + isolated(value) + QLatin1Char('"'); }

// An empty string counts as absent, so a blank device name falls back to the UDID just as a
// missing one does.
bool present(const std::optional<std::string>& value) { return value && !value->empty(); }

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

// An unreadable file has no layout, and its reason goes in the same text slot that deviceLabel
// reads for the other kinds.
SavedLayoutRow SavedLayoutRow::unavailable(std::filesystem::path url, QString reason) {
    return SavedLayoutRow(Kind::unavailable, std::nullopt, std::move(reason), std::move(url));
}

namespace SavedLayoutsPresentation {

// An unreadable file is checked first, since only a readable entry has a layout to dereference.
// With no device connected the row is noDevice; otherwise the source UDID decides. For example, a
// layout captured on UDID A shows as thisDevice while A is connected, and as otherDevice with its
// source label while B is.
SavedLayoutRow classify(const tessellon::SavedLayoutEntry& entry, const std::optional<QString>& connectedUDID) {
    if (const auto* file = entry.unavailableFile()) return SavedLayoutRow::unavailable(file->url, text(file->reason));
    const tessellon::SavedLayout& layout = *entry.layout();
    if (!connectedUDID) return SavedLayoutRow::noDevice(layout, deviceLabel(layout.source));
    if (*connectedUDID == text(layout.source.udid)) return SavedLayoutRow::thisDevice(layout);
    return SavedLayoutRow::otherDevice(layout, deviceLabel(layout.source));
}

// Only a warning of the cross-device rule counts; the same rule at another severity does not.
bool isCrossDevice(const tessellon::WritePlan& plan) {
    for (const auto& issue : plan.issues) {
        if (issue.severity() == tessellon::ValidationSeverity::warning &&
            issue.rule() == tessellon::ValidationRule::crossDeviceLayout)
            return true;
    }
    return false;
}

QString errorText(std::exception_ptr error) {
    // The subject names no device and no layout, so the sentence rests on the error alone.
    return failureSentenceFor(error, FailureSubject{{}, std::nullopt, SavedLayoutsCall{std::nullopt, {}, true}});
}

QString message(std::exception_ptr error, const tessellon::SavedLayout* record,
                const std::optional<QString>& deviceName) {
    // No error gives an empty text rather than a sentence.
    if (!error) return {};
    SavedLayoutsCall call;
    // A record names both the layout and its source device, by its non-empty name or else by its
    // UDID. Without a record, only the given device name is used.
    if (record) {
        call.layout = record->name;
        call.device = present(record->source.name) ? *record->source.name : record->source.udid;
    } else if (deviceName) {
        call.device = deviceName->toStdString();
    }
    return failureSentenceFor(
        error, FailureSubject{deviceName ? deviceName->toStdString() : std::string(), std::nullopt, call});
}

QString deviceLabel(const tessellon::SavedLayoutSource& source) {
    // The name, or the UDID when there is none, is isolated as a whole. Model and version are
    // added only when present, so a source with neither gives the bare name. For example, name
    // "Desk phone", model "iPhone15,2" and version "17.1" give "Desk phone (iPhone15,2, iOS
    // 17.1)".
    const QString base = isolated(shownText(present(source.name) ? *source.name : source.udid));
    QStringList details;
    if (present(source.model)) details << shownText(*source.model);
    if (present(source.osVersion)) details << QStringLiteral("iOS ") + shownText(*source.osVersion);
    if (details.isEmpty()) return base;
    return base + QStringLiteral(" (") + details.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Any capture kind other than snapshot is worded as read from the device.
QString captureLabel(const tessellon::SavedLayoutCapture& capture) {
    if (capture.kind() == tessellon::SavedLayoutCapture::Kind::snapshot)
        return QStringLiteral("copied from snapshot ") + text(capture.filename());
    return QStringLiteral("read from the device");
}

QString crossDeviceWarning(const QString& layoutName, const QString& sourceLabel, const QString& deviceName) {
    // The device name is isolated once and used twice in the warning.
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

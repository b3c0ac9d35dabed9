#pragma once

#include "tessellon/saved_layouts/saved_layout.h"
#include "tessellon/verification/write_plan.h"

#include <QString>

#include <exception>
#include <filesystem>
#include <optional>

namespace quorvane {

// One library entry as the saved layouts window shows it, compared with the connected device.
class SavedLayoutRow {
public:
    enum class Kind { thisDevice, otherDevice, noDevice, unavailable };

    static SavedLayoutRow thisDevice(tessellon::SavedLayout layout);
    static SavedLayoutRow otherDevice(tessellon::SavedLayout layout, QString deviceLabel);
    static SavedLayoutRow noDevice(tessellon::SavedLayout layout, QString deviceLabel);
    static SavedLayoutRow unavailable(std::filesystem::path url, QString reason);

    Kind kind() const { return kind_; }
    // Null for an unreadable file.
    const tessellon::SavedLayout* layout() const { return layout_ ? &*layout_ : nullptr; }
    // otherDevice and noDevice only.
    const QString& deviceLabel() const { return text_; }
    // unavailable only.
    const std::filesystem::path& url() const { return url_; }
    const QString& reason() const { return text_; }

    friend bool operator==(const SavedLayoutRow&, const SavedLayoutRow&) = default;

private:
    SavedLayoutRow(Kind kind, std::optional<tessellon::SavedLayout> layout, QString text, std::filesystem::path url)
        : kind_(kind), layout_(std::move(layout)), text_(std::move(text)), url_(std::move(url)) {}

    Kind kind_;
    std::optional<tessellon::SavedLayout> layout_;
    QString text_;
    std::filesystem::path url_;
};

// How saved layouts are worded and classified for the user.
namespace SavedLayoutsPresentation {

SavedLayoutRow classify(const tessellon::SavedLayoutEntry& entry, const std::optional<QString>& connectedUDID);

// True when the plan applies a layout captured on another device.
bool isCrossDevice(const tessellon::WritePlan& plan);

// A failed library call as one or more sentences for the notice line.
QString message(std::exception_ptr error, const tessellon::SavedLayout* record,
                const std::optional<QString>& deviceName);

// "<name> (<model>, iOS <version>)", falling back to the UDID when there is no name.
QString deviceLabel(const tessellon::SavedLayoutSource& source);
QString captureLabel(const tessellon::SavedLayoutCapture& capture);
QString crossDeviceWarning(const QString& layoutName, const QString& sourceLabel, const QString& deviceName);

// A library call's error as text: the library's own description where it has one.
QString errorText(std::exception_ptr error);

}  // namespace SavedLayoutsPresentation

}  // namespace quorvane

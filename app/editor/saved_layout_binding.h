#pragma once

#include "tessellon/model/failure_kind.h"
#include "tessellon/saved_layouts/saved_layout.h"
#include "tessellon/saved_layouts/uuid.h"

#include <exception>
#include <optional>
#include <string>

namespace quorvane {

// Ties the plan under review to the saved-layout record it was made from, so applying
// can prove the record and the device are still what the plan was made against.
struct SavedLayoutBinding {
    tessellon::Uuid id;
    tessellon::Uuid revision;
    std::string payloadChecksum;
    std::string name;
    // The fingerprint of the device state the plan was made against.
    std::string baselineFingerprint;

    friend bool operator==(const SavedLayoutBinding&, const SavedLayoutBinding&) = default;
};

// Why a saved layout could not be planned, applied, saved beside a running operation,
// or staged here. Nothing was written in any of these cases.
class SavedLayoutApplyError : public std::exception, public tessellon::ClassifiedFailure {
public:
    enum class Kind { recordChanged, planMismatch, editorBusy, foreignStage };

    static SavedLayoutApplyError recordChanged(std::string name, tessellon::SavedLayoutError cause);
    static SavedLayoutApplyError planMismatch(std::string name);
    // Carries the running operation's busy message.
    static SavedLayoutApplyError editorBusy(std::string message);
    static SavedLayoutApplyError foreignStage(std::string name);

    Kind kind() const { return kind_; }
    // The record's name; the busy message for editorBusy.
    const std::string& text() const { return text_; }
    // recordChanged only.
    const std::optional<tessellon::SavedLayoutError>& cause() const { return cause_; }

    std::string description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }
    // recordChanged: its cause's; planMismatch and foreignStage refuse what the caller gave;
    // editorBusy waits for another operation.
    tessellon::FailureKind failureKind() const noexcept override;

    friend bool operator==(const SavedLayoutApplyError& a, const SavedLayoutApplyError& b) {
        return a.kind_ == b.kind_ && a.text_ == b.text_ && a.cause_ == b.cause_;
    }

private:
    SavedLayoutApplyError(Kind kind, std::string text, std::optional<tessellon::SavedLayoutError> cause);

    Kind kind_;
    std::string text_;
    std::optional<tessellon::SavedLayoutError> cause_;
    std::string description_;
};

}  // namespace quorvane

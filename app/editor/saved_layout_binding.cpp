#include "app/editor/saved_layout_binding.h"

#include "app/core/bidi.h"

namespace quorvane {

using tessellon::SavedLayoutError;

namespace {

std::string quoted(const std::string& name) { return "\"" + isolated(name) + "\""; }

std::string describe(SavedLayoutApplyError::Kind kind, const std::string& text,
                     const std::optional<SavedLayoutError>& cause) {
    switch (kind) {
    case SavedLayoutApplyError::Kind::recordChanged: {
        std::string reason;
        if (cause && cause->kind() == SavedLayoutError::Kind::notFound) reason = "was deleted from the library";
        else if (cause && cause->kind() == SavedLayoutError::Kind::staleRevision)
            reason = "was changed (renamed or replaced) by another window or an agent";
        else reason = "could not be read again (" + (cause ? cause->description() : std::string()) + ")";
        return "Saved layout " + quoted(text) + " " + reason +
               " after this plan was made. Nothing was written. Open Saved Layouts again and plan it afresh.";
    }
    case SavedLayoutApplyError::Kind::planMismatch:
        return "The plan being applied is not the one made for saved layout " + quoted(text) +
               ". Nothing was written. Plan it again.";
    case SavedLayoutApplyError::Kind::editorBusy:
        return "Wait for the current operation to finish (" + text + ") before saving a layout.";
    case SavedLayoutApplyError::Kind::foreignStage:
        return quoted(text) +
               " was captured on another device and cannot be edited here. Use Apply Anyway to plan it against "
               "this device.";
    }
    return {};
}

}  // namespace

SavedLayoutApplyError::SavedLayoutApplyError(Kind kind, std::string text, std::optional<SavedLayoutError> cause)
    : kind_(kind), text_(std::move(text)), cause_(std::move(cause)), description_(describe(kind_, text_, cause_)) {}

tessellon::FailureKind SavedLayoutApplyError::failureKind() const noexcept {
    switch (kind_) {
    case Kind::recordChanged: return cause_ ? cause_->failureKind() : tessellon::FailureKind::savedLayoutUnavailable;
    case Kind::planMismatch:
    case Kind::foreignStage: return tessellon::FailureKind::invalidArgument;
    case Kind::editorBusy: return tessellon::FailureKind::deviceBusy;
    }
    return tessellon::FailureKind::internal;
}

SavedLayoutApplyError SavedLayoutApplyError::recordChanged(std::string name, SavedLayoutError cause) {
    return SavedLayoutApplyError(Kind::recordChanged, std::move(name), std::move(cause));
}

SavedLayoutApplyError SavedLayoutApplyError::planMismatch(std::string name) {
    return SavedLayoutApplyError(Kind::planMismatch, std::move(name), std::nullopt);
}

SavedLayoutApplyError SavedLayoutApplyError::editorBusy(std::string message) {
    return SavedLayoutApplyError(Kind::editorBusy, std::move(message), std::nullopt);
}

SavedLayoutApplyError SavedLayoutApplyError::foreignStage(std::string name) {
    return SavedLayoutApplyError(Kind::foreignStage, std::move(name), std::nullopt);
}

}  // namespace quorvane

// The editing session's draft: its unapplied edits kept on disk, and the offer of one found.
#include "app/editor/editor_model.h"

#include "app/core/executors.h"

#include <QUndoStack>

namespace quorvane {

void EditorModel::keepDrafts(std::shared_ptr<const tessellon::DraftStore> store, std::optional<tessellon::Draft> found,
                             std::optional<QString> unreadable) {
    if (drafts_ || !host_) return;
    drafts_ = new DraftKeeper(*session_, udid_, std::move(store), host_->clock(), host_->executors().library(),
                              std::move(found), std::move(unreadable), this);
}

void EditorModel::restoreDraft() {
    if (!drafts_) return;
    auto draft = drafts_->acceptOffer();
    if (!draft) return;
    // Steps recorded against the read the session began with must not run on the draft's.
    session_->undoStack()->clear();
    staging_->setStagedLayout(std::nullopt);
    staging_->setSavedLayoutBinding(std::nullopt);
    session_->setBaseline(draft->baseline);
    applyLayout(draft->layout);
}

void EditorModel::discardDraft() {
    if (drafts_) drafts_->declineOffer();
}

void EditorModel::setAsideUnreadableDraft() {
    if (drafts_) drafts_->setAsideUnreadable();
}

void EditorModel::discardUnreadableDraft() {
    if (drafts_) drafts_->discardUnreadable();
}

void EditorModel::dismissDraftFailure() {
    if (drafts_) drafts_->dismissKeepFailure();
}

std::optional<QString> EditorModel::saveDraftNow() {
    if (!drafts_) return std::nullopt;
    return drafts_->saveNow();
}

void EditorModel::forgetDraft() {
    if (drafts_ && !drafts_->offer()) drafts_->discard();
}

}  // namespace quorvane

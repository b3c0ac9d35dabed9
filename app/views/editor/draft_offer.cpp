/*
 * Builds the three window-modal message boxes about the editor's draft of unapplied changes: the
 * offer to restore it, the choice to keep aside or discard one that cannot be read, and the notice
 * that the edits cannot be kept. Each box is opened without blocking and returned to the caller.
 * The answer reaches the EditorModel from the box's finished signal. A QPointer guards the editor,
 * so a box closed after the editor is gone does nothing.
 */
#include "app/views/editor/draft_offer.h"

#include "app/core/bidi.h"
#include "app/editor/editor_model.h"
#include "app/views/ui/alert.h"

#include <QPointer>
#include <QPushButton>

namespace quorvane {

QMessageBox* offerDraft(QWidget* parent, EditorModel& editor) {
    auto* box = ui::alert(
        parent, QMessageBox::Question, QStringLiteral("Unapplied changes"), editor.drafts()->offerQuestion(),
        QStringLiteral("Quorvane kept the changes to ") + isolated(editor.deviceName()) +
            QStringLiteral(" that were not applied when it last closed. Restored, they are checked against the "
                           "device before anything is written: a change made there since is named first. "
                           "Discarding them cannot be undone."));
    box->setObjectName(QStringLiteral("draft-offer"));
    auto* restore = box->addButton(QStringLiteral("Restore"), QMessageBox::AcceptRole);
    restore->setObjectName(QStringLiteral("restore"));
    auto* discard = box->addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    discard->setObjectName(QStringLiteral("discard"));
    // Restore is the default, so Enter restores; there is no cancel button.
    box->setDefaultButton(restore);
    QPointer<EditorModel> session(&editor);
    // The box is the connection's context, so the slot goes away with it; box, restore and discard
    // are captured as raw pointers since they live exactly as long as the box.
    QObject::connect(box, &QMessageBox::finished, box, [box, restore, discard, session] {
        if (!session) return;
        // Both buttons are compared, so a close with neither chosen calls nothing and leaves the
        // draft as it is.
        if (box->clickedButton() == restore) session->restoreDraft();
        else if (box->clickedButton() == discard) session->discardDraft();
    });
    box->open();
    return box;
}

QMessageBox* offerUnreadableDraft(QWidget* parent, EditorModel& editor) {
    // unreadableOffer() must hold a value when this is called, as it is dereferenced below.
    auto* box = ui::alert(
        parent, QMessageBox::Warning, QStringLiteral("Unreadable draft"),
        QStringLiteral("Quorvane cannot read the unapplied changes it kept for ") + isolated(editor.deviceName()),
        ui::sentence(*editor.drafts()->unreadableOffer()) +
            QStringLiteral("\n\nIt may have been written by a later version of Quorvane, or damaged. Keep Aside "
                           "leaves the file as it is, under another name beside the drafts; Discard deletes it, "
                           "which cannot be undone. Until you choose, nothing replaces it."));
    box->setObjectName(QStringLiteral("unreadable-draft"));
    auto* keep = box->addButton(QStringLiteral("Keep Aside"), QMessageBox::AcceptRole);
    keep->setObjectName(QStringLiteral("keep-aside"));
    auto* discard = box->addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    discard->setObjectName(QStringLiteral("discard"));
    // Keep Aside is the default, so Enter keeps the file rather than deleting it.
    box->setDefaultButton(keep);
    QPointer<EditorModel> session(&editor);
    QObject::connect(box, &QMessageBox::finished, box, [box, keep, discard, session] {
        if (!session) return;
        if (box->clickedButton() == keep) session->setAsideUnreadableDraft();
        else if (box->clickedButton() == discard) session->discardUnreadableDraft();
    });
    box->open();
    return box;
}

QMessageBox* tellDraftNotKept(QWidget* parent, EditorModel& editor) {
    auto* box =
        ui::notice(parent, QStringLiteral("Changes not kept as a draft"),
                   QStringLiteral("Quorvane cannot keep the unapplied changes to ") + isolated(editor.deviceName()) +
                       QStringLiteral(" as a draft, so they would be lost if it ended now. ") +
                       ui::sentence(*editor.drafts()->keepFailure()) +
                       QStringLiteral("\n\nApply the changes, or save them in Saved Layouts, before you quit."));
    box->setObjectName(QStringLiteral("draft-not-kept"));
    QPointer<EditorModel> session(&editor);
    // Runs on any close of the box, so the editor is told the failure was seen however the notice
    // goes away.
    QObject::connect(box, &QMessageBox::finished, box, [session] {
        if (session) session->dismissDraftFailure();
    });
    box->open();
    return box;
}

}  // namespace quorvane

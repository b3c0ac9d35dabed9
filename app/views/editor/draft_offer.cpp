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
    box->setDefaultButton(restore);
    QPointer<EditorModel> session(&editor);
    QObject::connect(box, &QMessageBox::finished, box, [box, restore, discard, session] {
        if (!session) return;
        if (box->clickedButton() == restore) session->restoreDraft();
        else if (box->clickedButton() == discard) session->discardDraft();
    });
    box->open();
    return box;
}

}  // namespace quorvane

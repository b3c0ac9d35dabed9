#include "app/views/editor/discard_prompt.h"

#include "app/core/bidi.h"
#include "app/editor/editor_model.h"
#include "app/editor/editor_session.h"
#include "app/views/ui/alert.h"

#include <QPointer>
#include <QPushButton>

namespace quorvane {

QString discardQuestion(const EditorModel& editor) {
    const std::optional<int> known = editor.session().knownChangeCount();
    if (!known) return QStringLiteral("Discard the unapplied changes to %1?").arg(isolated(editor.deviceName()));
    // Differing layouts may summarise to no listed change; they are still edits.
    const int count = std::max(1, *known);
    return QStringLiteral("Discard %1 unapplied %2 to %3?")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("change") : QStringLiteral("changes"))
        .arg(isolated(editor.deviceName()));
}

QMessageBox* askToDiscard(QWidget* parent, EditorModel& editor, std::function<void(DiscardAnswer)> answered) {
    auto* box = ui::alert(parent, QMessageBox::Warning, QStringLiteral("Unapplied changes"), discardQuestion(editor),
                          QStringLiteral("The changes are only in Quorvane, not on the device. Discarding them "
                                         "cannot be undone."));
    box->setObjectName(QStringLiteral("discard-prompt"));
    // Asked before the count is back, the question gets its number when it comes.
    QObject::connect(&editor.session(), &EditorSession::changeCountChanged, box,
                     [box, model = QPointer<EditorModel>(&editor)] {
                         if (model) ui::setAlertText(box, discardQuestion(*model));
                     });
    auto* apply = box->addButton(QStringLiteral("Apply Changes\u2026"), QMessageBox::AcceptRole);
    apply->setObjectName(QStringLiteral("apply"));
    auto* discard = box->addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    discard->setObjectName(QStringLiteral("discard"));
    auto* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    QPointer<EditorModel> session(&editor);
    QObject::connect(box, &QMessageBox::finished, box, [box, apply, discard, session, answered = std::move(answered)] {
        const auto* clicked = box->clickedButton();
        const DiscardAnswer answer = clicked == apply     ? DiscardAnswer::apply
                                     : clicked == discard ? DiscardAnswer::discard
                                                          : DiscardAnswer::cancel;
        if (answer == DiscardAnswer::apply && session) session->makePlan();
        if (answer == DiscardAnswer::discard && session) session->forgetDraft();
        if (answered) answered(answer);
    });
    box->open();
    return box;
}

}  // namespace quorvane

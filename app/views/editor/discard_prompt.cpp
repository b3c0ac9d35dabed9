/*
 * Builds the warning shown before quitting, disconnecting or reverting while the editor holds
 * unapplied changes. discardQuestion words the question from the session's change count.
 * askToDiscard wraps that question in an alert with Apply Changes…, Discard and Cancel, and
 * rewords it whenever the count changes. When the box finishes, the clicked button is mapped to a
 * DiscardAnswer, the editor is told to plan or to forget its draft, and then the caller's callback
 * gets the answer.
 */
#include "app/views/editor/discard_prompt.h"

#include "app/core/bidi.h"
#include "app/editor/editor_model.h"
#include "app/editor/editor_session.h"
#include "app/views/ui/alert.h"

#include <QPointer>
#include <QPushButton>

namespace quorvane {

namespace {

// The same verb opens the question and ends the destructive button, as in "Discard and Quit".
QString deedVerb(DiscardDeed deed) {
    switch (deed) {
    case DiscardDeed::quit: return QStringLiteral("Quit");
    case DiscardDeed::disconnect: return QStringLiteral("Disconnect");
    case DiscardDeed::revert: return QStringLiteral("Revert");
    }
    return QString();
}

// What Apply Changes… leaves as it was instead of the deed.
QString deedAvoided(DiscardDeed deed) {
    switch (deed) {
    case DiscardDeed::quit: return QStringLiteral("Apply Changes\u2026 reviews them instead, and Quorvane stays open.");
    case DiscardDeed::disconnect:
        return QStringLiteral("Apply Changes\u2026 reviews them instead, and the device stays connected.");
    case DiscardDeed::revert:
        return QStringLiteral("Revert reads the layout on the device again. Apply Changes\u2026 reviews the changes "
                              "instead.");
    }
    return QString();
}

}  // namespace

QString discardQuestion(const EditorModel& editor, DiscardDeed deed) {
    const QString verb = deedVerb(deed);
    const std::optional<int> known = editor.session().knownChangeCount();
    // With no count known yet, the question names no number.
    if (!known)
        return QStringLiteral("%1 and discard the unapplied changes to %2?").arg(verb, isolated(editor.deviceName()));
    // Differing layouts may summarise to no listed change; they are still edits.
    const int count = std::max(1, *known);
    return QStringLiteral("%1 and discard %2 unapplied %3 to %4?")
        .arg(verb)
        .arg(count)
        .arg(count == 1 ? QStringLiteral("change") : QStringLiteral("changes"))
        .arg(isolated(editor.deviceName()));
}

QMessageBox* askToDiscard(QWidget* parent, EditorModel& editor, DiscardDeed deed,
                          std::function<void(DiscardAnswer)> answered) {
    auto* box =
        ui::alert(parent, QMessageBox::Warning, QStringLiteral("Unapplied changes"), discardQuestion(editor, deed),
                  QStringLiteral("The changes are only in Quorvane, not on the device. Discarding them "
                                 "cannot be undone. ") +
                      deedAvoided(deed));
    box->setObjectName(QStringLiteral("discard-prompt"));
    // Asked before the count is back, the question gets its number when it comes.
    QObject::connect(&editor.session(), &EditorSession::changeCountChanged, box,
                     [box, deed, model = QPointer<EditorModel>(&editor)] {
                         if (model) ui::setAlertText(box, discardQuestion(*model, deed));
                     });
    auto* apply = box->addButton(QStringLiteral("Apply Changes\u2026"), QMessageBox::AcceptRole);
    apply->setObjectName(QStringLiteral("apply"));
    auto* discard = box->addButton(QStringLiteral("Discard and ") + deedVerb(deed), QMessageBox::DestructiveRole);
    discard->setObjectName(QStringLiteral("discard"));
    auto* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Cancel is both the default and the escape button, so Return or Escape never discards.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    QPointer<EditorModel> session(&editor);
    QObject::connect(box, &QMessageBox::finished, box, [box, apply, discard, session, answered = std::move(answered)] {
        const auto* clicked = box->clickedButton();
        // Any close without Apply or Discard clicked, including no clicked button at all, counts
        // as Cancel.
        const DiscardAnswer answer = clicked == apply     ? DiscardAnswer::apply
                                     : clicked == discard ? DiscardAnswer::discard
                                                          : DiscardAnswer::cancel;
        // The editor's own step runs first and only while the editor still exists; the callback
        // gets the answer either way.
        if (answer == DiscardAnswer::apply && session) session->makePlan();
        if (answer == DiscardAnswer::discard && session) session->forgetDraft();
        if (answered) answered(answer);
    });
    // open() returns at once; the answer arrives only through finished.
    box->open();
    return box;
}

}  // namespace quorvane

/*
 * Asks before a stage overwrites edits that have not been applied. With none, it runs the stage at
 * once and returns null. Otherwise it shows a destructive confirmation naming the device, passed
 * through isolated(), and what is staged, and runs the moved-in callback only when the person
 * confirms. A null stage callback is skipped on both paths.
 */
#include "app/views/review/replace_edits.h"

#include "app/core/bidi.h"
#include "app/views/ui/alert.h"

#include <QMessageBox>

namespace quorvane {

QMessageBox* stageOverEdits(QWidget* parent, StageOverEdits stage) {
    if (!stage.edited) {
        if (stage.stage) stage.stage();
        return nullptr;
    }
    const ui::Confirmation question{
        .question =
            QStringLiteral("Replace the unapplied changes to ") + isolated(stage.deviceName) + QStringLiteral("?"),
        .informative = QStringLiteral("Staging ") + stage.staged +
                       QStringLiteral(" puts it in the editor in place of your edits, which are only in Quorvane, not "
                                      "on the device. Undo brings them back."),
        .action = QStringLiteral("Stage"),
        .actionName = QStringLiteral("stage"),
        .destructive = true};
    QMessageBox* alert = ui::confirm(parent, question, [run = std::move(stage.stage)](bool confirmed) {
        if (confirmed && run) run();
    });
    alert->setObjectName(QStringLiteral("replaceEditsAlert"));
    return alert;
}

}  // namespace quorvane

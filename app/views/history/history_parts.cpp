/*
 * Makes the factories for the two history dialogs: the write history window opened from the root
 * view, and the snapshots sheet opened from an editor. Each factory makes a host that ties the
 * model to its sheet, then parents that host to the sheet so the host is deleted with it.
 */
#include "app/views/history/history_parts.h"

#include "app/editor/editor_model.h"
#include "app/history/app_write_history_host.h"
#include "app/history/editor_snapshots_host.h"
#include "app/shell/app_model.h"
#include "app/views/history/snapshots_sheet.h"
#include "app/views/history/write_history_sheet.h"
#include "app/views/ui/file_revealer.h"

#include "tessellon/snapshots/snapshot_store.h"

namespace quorvane {

RootSheetFactory writeHistorySheetFactory() {
    return [](const RootEnvironment& env, QWidget* window) -> QDialog* {
        ui::FileRevealer* revealer = env.revealer;
        // The revealer pointer is captured by value; when it is null, the request to reveal a file
        // is dropped.
        auto* host = new AppWriteHistoryHost(env.model, [revealer](const std::filesystem::path& file) {
            if (revealer) revealer->reveal(QString::fromStdString(file.string()));
        });
        // A new store each time: the window sees the folders as they are when it opens.
        auto store = std::make_shared<const tessellon::SnapshotStore>(env.model->snapshotsFolder(), 20);
        auto* sheet = new WriteHistorySheet(host, env.model->executors(), std::move(store),
                                            DateTexts::system(*env.clock), window);
        host->setParent(sheet);
        return sheet;
    };
}

EditorSheetFactory snapshotsSheetFactory() {
    return [](EditorModel& editor, QWidget* parent) -> QDialog* {
        auto* host = new EditorSnapshotsHost(&editor);
        EditorHost* app = editor.host();
        // Without an editor host there is no clock to date the rows. The host made above is freed
        // and the caller gets null instead of a sheet.
        if (!app) {
            delete host;
            return nullptr;
        }
        auto* sheet = new SnapshotsSheet(host, DateTexts::system(app->clock()), parent);
        host->setParent(sheet);
        return sheet;
    };
}

}  // namespace quorvane

/*
 * Turns the editor's write flow, and the root environment, into the dialogs the windows show. Each
 * editor factory returns nullptr when the flow holds no plan or no report. Otherwise it wraps the
 * editor in a new EditorReviewAdapter, builds the sheet over it, and reparents the adapter to the
 * sheet. Dates read the host's clock, or a function-local SystemClock when the editor has no host.
 * The saved layouts factory does the same with an AppSavedLayoutsHost over the environment's
 * model.
 */
#include "app/views/review/review_parts.h"

#include "app/editor/editor_host.h"
#include "app/editor/editor_model.h"
#include "app/review/app_saved_layouts_host.h"
#include "app/review/editor_review_adapter.h"
#include "app/review/write_outcome_presentation.h"
#include "app/shell/app_model.h"
#include "app/views/review/plan_sheet.h"
#include "app/views/review/report_sheet.h"
#include "app/views/review/saved_layouts_sheet.h"
#include "app/views/ui/file_revealer.h"

namespace quorvane {

EditorSheetFactory planSheetFactory() {
    return [](EditorModel& editor, QWidget* parent) -> QDialog* {
        // A null result tells the caller there is nothing to present; the plan is dereferenced
        // below only after this check.
        if (!editor.writeFlow().plan()) return nullptr;
        std::optional<QString> restores;
        if (const auto& snapshot = editor.writeFlow().planRestores()) {
            // A function-local static is built once on first use and lives for the rest of the
            // program, so it outlasts every sheet that reads it.
            static SystemClock systemClock;
            EditorHost* host = editor.host();
            restores = WriteOutcomePresentation::snapshotName(*snapshot,
                                                              DateTexts::system(host ? host->clock() : systemClock));
        }
        auto* adapter = new EditorReviewAdapter(&editor);
        // Only a preview plan opens the sheet for looking; every other purpose opens it for
        // applying.
        const auto opened = editor.writeFlow().planPurpose() == WriteFlow::PlanPurpose::preview
                                ? PlanSheet::Opened::toLook
                                : PlanSheet::Opened::toApply;
        auto* sheet = new PlanSheet(adapter, *editor.writeFlow().plan(), parent, restores, opened);
        // Reparenting after construction hands the adapter to the sheet, so Qt deletes it along
        // with the sheet.
        adapter->setParent(sheet);
        return sheet;
    };
}

EditorSheetFactory reportSheetFactory() {
    return [](EditorModel& editor, QWidget* parent) -> QDialog* {
        if (!editor.writeFlow().report()) return nullptr;
        // A report is shown whatever else is gone: without the host, dates read the system's clock.
        static SystemClock systemClock;
        EditorHost* host = editor.host();
        auto* adapter = new EditorReviewAdapter(&editor);
        auto* sheet = new ReportSheet(adapter, *editor.writeFlow().report(),
                                      DateTexts::system(host ? host->clock() : systemClock), parent);
        adapter->setParent(sheet);
        return sheet;
    };
}

RootSheetFactory savedLayoutsSheetFactory() {
    return [](const RootEnvironment& env, QWidget* window) -> QDialog* {
        auto* host = new AppSavedLayoutsHost(env.model);
        ui::FileRevealer* revealer = env.revealer;
        auto* sheet = new SavedLayoutsSheet(
            host, env.model->executors(), tessellon::SavedLayoutStore(env.model->savedLayoutsFolder()),
            DateTexts::system(*env.clock),
            [revealer](const std::filesystem::path& path) {
                // The revealer is captured by pointer and may be null; revealing then does
                // nothing.
                if (revealer) revealer->reveal(QString::fromStdString(path.string()));
            },
            window);
        host->setParent(sheet);
        return sheet;
    };
}

}  // namespace quorvane

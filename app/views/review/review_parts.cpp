#include "app/views/review/review_parts.h"

#include "app/editor/editor_model.h"
#include "app/review/editor_review_adapter.h"
#include "app/shell/app_model.h"
#include "app/views/editor/editor_view.h"
#include "app/views/review/plan_sheet.h"
#include "app/views/review/report_sheet.h"
#include "app/views/review/saved_layouts_sheet.h"
#include "app/views/shell/root_view.h"
#include "app/views/ui/file_revealer.h"

namespace quorvane {

void installReviewParts() {
    // Each presentation gets its own sheet and its own adapter, owned by the sheet.
    auto& sheets = EditorView::sheetFactories();
    sheets.plan = [](EditorModel& editor, QWidget* parent) -> QDialog* {
        if (!editor.plan()) return nullptr;
        auto* adapter = new EditorReviewAdapter(&editor);
        auto* sheet = new PlanSheet(adapter, *editor.plan(), parent);
        adapter->setParent(sheet);
        return sheet;
    };
    sheets.report = [](EditorModel& editor, QWidget* parent) -> QDialog* {
        if (!editor.report()) return nullptr;
        auto* adapter = new EditorReviewAdapter(&editor);
        auto* sheet = new ReportSheet(adapter, *editor.report(), parent);
        adapter->setParent(sheet);
        return sheet;
    };

    RootViewParts::installed().savedLayoutsSheet = [](const RootEnvironment& env, QWidget* window) -> QDialog* {
        auto* host = new AppSavedLayoutsHost(env.model);
        ui::FileRevealer* revealer = env.revealer;
        auto* sheet = new SavedLayoutsSheet(host, tessellon::SavedLayoutStore(env.model->savedLayoutsFolder()),
                                            DateTexts::system(*env.clock),
                                            [revealer](const std::filesystem::path& path) {
                                                if (revealer) revealer->reveal(QString::fromStdString(path.string()));
                                            },
                                            window);
        host->setParent(sheet);
        return sheet;
    };
}

}  // namespace quorvane

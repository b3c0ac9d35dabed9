#include "app/views/review/review_parts.h"

#include "app/review/editor_review_adapter.h"
#include "app/shell/app_model.h"
#include "app/views/review/saved_layouts_sheet.h"
#include "app/views/shell/root_view.h"
#include "app/views/ui/file_revealer.h"

namespace quorvane {

void installReviewParts() {
    RootViewParts::installed().savedLayoutsSheet = [](const RootEnvironment& env, QWidget* window) -> QDialog* {
        auto* host = new AppSavedLayoutsHost(env.model, env.undoStack);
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

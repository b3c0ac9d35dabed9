/*
 * The main window's root is a stacked layout holding either the device picker or the editor,
 * depending on whether the model has an editor. A sheet presenter over the window registers three
 * model-driven sheets. Each sheet gets a name, a predicate read from the model, a factory, and a
 * reset that clears the model's flag. The model's show-flag signals trigger the presenter's
 * update, and editorChanged rebuilds the content.
 */
#include "app/views/shell/root_view.h"

#include "app/editor/editor_model.h"
#include "app/shell/app_model.h"
#include "app/views/editor/editor_view.h"
#include "app/views/shell/device_picker_view.h"
#include "app/views/shell/mcp_setup_sheet.h"
#include "app/views/shell/neutral_background.h"
#include "app/views/ui/file_revealer.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/sheet_presenter.h"
#include "app/views/ui/spoken_text.h"

#include <QStackedLayout>
#include <QTimer>

namespace quorvane {

RootView::RootView(RootEnvironment env, QWidget* window, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
    // Every label, sheet and alert below speaks without isolation marks.
    ui::installSpokenText();
    setObjectName(QStringLiteral("root"));
    stack_ = new QStackedLayout(this);
    sheets_ = new ui::SheetPresenter(window);
    AppModel* model = env_.model;

    // The MCP sheet can always be built. The other two show only when their factory in parts is
    // non-empty, because their predicates also check it.
    sheets_->addSheet(
        {QStringLiteral("mcp-setup"), [model] { return model->showMCPSetup(); },
         [this](QWidget* w) -> QDialog* { return new MCPSetupSheet(env_.model, *env_.clock, env_.programFolder, w); },
         [model] { model->setShowMCPSetup(false); }});
    sheets_->addSheet({QStringLiteral("write-history"),
                       [this] { return env_.model->showWriteHistory() && bool(env_.parts.writeHistorySheet); },
                       [this](QWidget* w) { return env_.parts.writeHistorySheet(env_, w); },
                       [model] { model->setShowWriteHistory(false); }});
    sheets_->addSheet({QStringLiteral("saved-layouts"),
                       [this] { return env_.model->showSavedLayouts() && bool(env_.parts.savedLayoutsSheet); },
                       [this](QWidget* w) { return env_.parts.savedLayoutsSheet(env_, w); },
                       [model] { model->setShowSavedLayouts(false); }});
    connect(model, &AppModel::showMCPSetupChanged, sheets_, &ui::SheetPresenter::update);
    connect(model, &AppModel::showWriteHistoryChanged, sheets_, &ui::SheetPresenter::update);
    connect(model, &AppModel::showSavedLayoutsChanged, sheets_, &ui::SheetPresenter::update);
    connect(model, &AppModel::editorChanged, this, &RootView::showContent);
    // Both run once here because the signals above fire only on later changes. The initial content
    // and any sheet already requested need this explicit pass.
    showContent();
    sheets_->update();
}

void RootView::showContent() {
    // The old content is taken out of the stack and hidden now but deleted later, so a call still
    // running inside it can return first.
    if (content_) {
        stack_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    EditorModel* editor = env_.model->editor();
    QWidget* next = nullptr;
    if (!editor) {
        // The editor names its device in the title; without one the window is the app's again.
        ui::setWindowTitle(window(), QStringLiteral("Quorvane"));
        next = new DevicePickerView(env_.model, this);
    } else {
        ui::FileRevealer* revealer = env_.revealer;
        next = new EditorView(
            editor, env_.model,
            [revealer](const std::filesystem::path& file) {
                // The revealer may be null, in which case revealing a file does nothing.
                if (revealer) revealer->reveal(QString::fromStdString(file.string()));
            },
            env_.parts.editorSheets, this);
    }
    content_ = next;
    stack_->addWidget(next);
    stack_->setCurrentWidget(next);
    // The picker opens on its first Connect once devices are listed: at start, and after the
    // editor, whose focus went with it.
    if (auto* picker = qobject_cast<DevicePickerView*>(next))
        QTimer::singleShot(0, picker, &DevicePickerView::takeFocusWhenListed);
}

}  // namespace quorvane

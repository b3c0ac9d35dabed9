#pragma once

// What the app benchmarks share: generated home screens (scripts/gen-bench-screen.py, fixed
// seed per scale) and the program's own window set-up, as main.cpp does it.

#include "app/core/clock.h"
#include "app/shell/app_model.h"
#include "app/views/editor/editor_view.h"
#include "app/views/history/history_parts.h"
#include "app/views/review/review_parts.h"
#include "app/views/shell/main_window.h"
#include "app/views/shell/quit_guard.h"
#include "app/views/ui/app_style.h"
#include "app/views/ui/file_revealer.h"
#include "app/views/ui/symbols.h"

#include <QApplication>
#include <QSettings>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace quorvane::bench {

// The generated screen's device, as the generator names it.
inline const std::string kGeneratedUDID = "00008120-0000BE0C0000BE0C";

// The folder of the N× screen, generated on first use.
inline std::filesystem::path generatedScreen(int scale) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quorvane-app-bench-" + std::to_string(scale));
    if (!std::filesystem::exists(folder / "scenario.json") || !std::filesystem::exists(folder / "icons")) {
        const std::string command = "python3 '" QUORVANE_SOURCE_DIR "/scripts/gen-bench-screen.py' " +
                                    std::to_string(scale) + " '" + folder.string() + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("the screen generator failed");
    }
    return folder;
}

// The program's window over a model, set up the way main.cpp sets it up.
class ProgramWindow {
public:
    ProgramWindow(AppModel& model, Clock& clock, QSettings& settings) : guard_(clock) {
        static bool installed = false;
        if (!installed) {
            ui::installAppStyle();
            ui::Symbols::installIconTheme();
            installed = true;
        }
        qApp->installEventFilter(&guard_);
        RootViewParts parts{writeHistorySheetFactory(),
                            savedLayoutsSheetFactory(),
                            {planSheetFactory(), reportSheetFactory(), snapshotsSheetFactory()}};
        // clang-format off
        window_ = std::make_unique<MainWindow>(MainWindow::Services{
            &model, &clock, &settings, &guard_, &revealer_, {}, QCoreApplication::applicationDirPath(), std::move(parts)});
        // clang-format on
    }
    ~ProgramWindow() { qApp->removeEventFilter(&guard_); }

    MainWindow& window() { return *window_; }

    // The editor view when it is shown.
    EditorView* shownEditor() const {
        for (auto* view : window_->findChildren<EditorView*>())
            if (view->isVisible()) return view;
        return nullptr;
    }

private:
    QuitGuard guard_;
    ui::DesktopFileRevealer revealer_;
    std::unique_ptr<MainWindow> window_;
};

} // namespace quorvane::bench

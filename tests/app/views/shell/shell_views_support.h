#pragma once

#include "app/shell/app_updater.h"
#include "app/views/history/history_parts.h"
#include "app/views/review/review_parts.h"
#include "app/views/shell/main_window.h"
#include "app/views/shell/quit_guard.h"
#include "recording_file_revealer.h"
#include "sim_world.h"

#include <QSettings>

#include <memory>

namespace quorvane::testing {

// An update backend that never touches the network.
class QuietBackend : public UpdateBackend {
public:
    bool canCheck = true;
    bool automatic = true;
    int checks = 0;
    void setDelegate(UpdaterDelegate*) override {}
    void setSendsSystemProfile(bool) override {}
    bool sendsSystemProfile() const override { return false; }
    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override {
        automatic = on;
        emit automaticallyChecksForUpdatesChanged(on);
    }
    void start() override {}
    void checkForUpdates() override { ++checks; }
};

// The sheets of the history part alone: the write history window and the snapshots sheet.
inline RootViewParts historyParts() { return {writeHistorySheetFactory(), {}, {{}, {}, snapshotsSheetFactory()}}; }

// The sheets of the review part alone: review, report and saved layouts.
inline RootViewParts reviewParts() {
    return {{}, savedLayoutsSheetFactory(), {planSheetFactory(), reportSheetFactory(), {}}};
}

// The main window over a simulated world, with the quit and exit hooks recorded; it shows
// the sheets of `parts` only.
struct WindowWorld {
    // `socketPath`: where usbmuxd is looked for instead of the simulator's socket.
    explicit WindowWorld(std::vector<DeviceScenario> devices, RootViewParts parts = {},
                         std::optional<std::string> socketPath = std::nullopt)
        : world(std::move(devices)) {
        if (socketPath) world.options.socketPath = *socketPath;
        model = world.makeModel();
        guard = std::make_unique<QuitGuard>(world.clock);
        guard->quitHook = [this] { ++quits; };
        guard->exitHook = [this] { ++exits; };
        // clang-format off
        MainWindow::Services services{model.get(), &world.clock, &settings, guard.get(), &revealer,
                                      [this](QWidget*) {
                                          auto b = std::make_unique<QuietBackend>();
                                          // clang-format on
                                          backend = b.get();
                                          return std::unique_ptr<UpdateBackend>(std::move(b));
                                      },
                                      programFolder,
                                      std::move(parts)};
        window = std::make_unique<MainWindow>(services);
    }
    ~WindowWorld() {
        guard->setModel(nullptr);
        window.reset();
    }

    SimWorld world;
    std::unique_ptr<AppModel> model;
    QSettings settings{QString::fromStdString((world.data.path() / "settings.ini").string()), QSettings::IniFormat};
    std::unique_ptr<QuitGuard> guard;
    RecordingFileRevealer revealer;
    QString programFolder = QString::fromStdString(world.data.path().string());
    QuietBackend* backend = nullptr;
    std::unique_ptr<MainWindow> window;
    int quits = 0;
    int exits = 0;
};

}  // namespace quorvane::testing

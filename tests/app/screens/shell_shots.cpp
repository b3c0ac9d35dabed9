/*
 * Registers screenshots of the main window's shell: the device picker when listed, empty and
 * failing, first-run refusals, the agent setup sheet, a window on a scale-2 screen, and the
 * settings window. Each shot resets the single ShotWindow before building a new one, so only one
 * window and simulated world exist at a time, and the Cleanup drops the last. ShotWindow wires an
 * AppModel, a fixed clock, INI settings and a QuitGuard into MainWindow. Faults added to the
 * simulator decide which error the picker shows, and each shot awaits model state and visible
 * widgets before grabbing.
 */
#include "shots.h"

#include "app/shell/app_updater.h"
#include "app/views/shell/device_picker_view.h"
#include "app/views/shell/main_window.h"
#include "app/views/shell/mcp_setup_sheet.h"
#include "app/views/shell/quit_guard.h"
#include "app/views/shell/root_view.h"
#include "app/views/shell/settings_window.h"
#include "app/views/ui/content_unavailable_view.h"
#include "app/views/ui/sheet_presenter.h"
#include "recording_file_revealer.h"
#include "sim_world.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace {

using namespace quorvane;
using namespace quorvane::testing;

// An update backend whose start and checkForUpdates do nothing while its getters give fixed
// answers, so no update check runs during a shot.
class StillBackend : public UpdateBackend {
public:
    void setDelegate(UpdaterDelegate*) override {}
    void setSendsSystemProfile(bool) override {}
    bool sendsSystemProfile() const override { return false; }
    bool canCheckForUpdates() const override { return true; }
    bool automaticallyChecksForUpdates() const override { return true; }
    void setAutomaticallyChecksForUpdates(bool) override {}
    void start() override {}
    void checkForUpdates() override {}
};

// The main window over a simulated world, kept alive until the next shot replaces it.
struct ShotWindow {
    explicit ShotWindow(std::vector<DeviceScenario> devices, bool withServer = true, QScreen* screen = nullptr)
        : world(std::move(devices)), clock(screens::fixedNow()) {
        model = std::make_unique<AppModel>(world.options, world.data.path(), clock);
        programFolder = world.data.path() / "Quorvane" / "bin";
        std::filesystem::create_directories(programFolder);
        if (withServer) {
            // A stub script marked executable, so the setup sheet finds a server; with withServer
            // false the folder stays empty and the sheet shows the missing state.
            std::ofstream(programFolder / "quorvane-mcp") << "#!/bin/sh\n";
            std::filesystem::permissions(programFolder / "quorvane-mcp", std::filesystem::perms::owner_all);
        }
        // Keeps settings in an INI file in the world's data folder rather than the platform's
        // default location.
        settings = std::make_unique<QSettings>(QString::fromStdString((world.data.path() / "settings.ini").string()),
                                               QSettings::IniFormat);
        guard = std::make_unique<QuitGuard>(clock);
        // The empty hooks keep the guard from quitting or exiting the tool process.
        guard->quitHook = [] {};
        guard->exitHook = [] {};
        // clang-format off
        window = std::make_unique<MainWindow>(MainWindow::Services{
            model.get(), &clock, settings.get(), guard.get(), &revealer,
            [](QWidget*) { return std::unique_ptr<UpdateBackend>(new StillBackend); },
            QString::fromStdString(programFolder.string()), {}});
        // clang-format on
        if (screen) {
            // A window is shown on the screen its position lies on.
            window->setScreen(screen);
            window->move(screen->availableGeometry().topLeft());
        }
        window->show();
    }
    // Clears the guard's model before destroying the window; the remaining members are then
    // destroyed in reverse declaration order.
    ~ShotWindow() {
        guard->setModel(nullptr);
        window.reset();
    }

    // Declared first, so it is destroyed last and outlives the model and window built over it.
    SimWorld world;
    ManualClock clock;
    std::unique_ptr<AppModel> model;
    std::filesystem::path programFolder;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<QuitGuard> guard;
    quorvane::testing::RecordingFileRevealer revealer;
    std::unique_ptr<MainWindow> window;
};

std::unique_ptr<ShotWindow> current;
const screens::Cleanup dropWindow([] { current.reset(); });

DeviceScenario kitchenIPad() {
    // Linked by both USB and network, this iPad takes two picker rows, so with the phone the
    // picker expects three.
    auto pad = simIPad("00008103-000A1B2C3D4E5F60", {Link::usb, Link::network});
    pad.name = "Kitchen iPad";
    pad.productVersion = "18.1";
    return pad;
}

DeviceScenario pocketPhone() {
    auto phone = simPhone("00008110-001234567890801E");
    phone.name = "Pocket iPhone";
    phone.productType = "iPhone15,2";
    phone.productVersion = "18.0";
    return phone;
}

// The device picker shown in the window.
DevicePickerView* picker(ShotWindow& w) { return qobject_cast<DevicePickerView*>(w.window->root()->content()); }

// The picker's "no devices" notice, shown once a listing has come back empty.
void awaitEmptyPicker(ShotWindow& w) {
    screens::await("the picker's notice of no devices", [&] {
        // The ListDevices count shows a listing reply has come back, so a picker that simply
        // hasn't listed yet isn't taken for the empty state.
        return w.world.count(Channel::usbmux, "ListDevices") >= 1 && picker(w) && picker(w)->emptyState()->isVisible();
    });
}

QUORVANE_SHOT("device-picker") {
    current.reset();
    current = std::make_unique<ShotWindow>(std::vector<DeviceScenario>{kitchenIPad(), pocketPhone()});
    auto& w = *current;
    screens::await("three rows of two devices", [&] {
        return w.model->rows().size() == 3 && w.model->info().size() == 2 && picker(w) &&
               picker(w)->rowViews().size() == 3;
    });
    return screens::grab(w.window.get());
}

QUORVANE_SHOT("device-picker-empty") {
    current.reset();
    current = std::make_unique<ShotWindow>(std::vector<DeviceScenario>{});
    auto& w = *current;
    awaitEmptyPicker(w);
    return screens::grab(w.window.get());
}

QUORVANE_SHOT("device-picker-list-error") {
    current.reset();
    current = std::make_unique<ShotWindow>(std::vector<DeviceScenario>{});
    auto& w = *current;
    // The fault closes the connection before ListDevices replies, so the model records a listing
    // error.
    w.world.sim.addFault(simFault(Channel::usbmux, "ListDevices", Fault::Action::closeBeforeReply, -1));
    screens::await("the listing error", [&] { return w.model->listError().has_value(); });
    return screens::grab(w.window.get());
}

// The first states a real setup meets, as the picker words them.
QUORVANE_SHOT("first-run-no-usbmuxd") {
    current.reset();
    current = std::make_unique<ShotWindow>(std::vector<DeviceScenario>{});
    auto& w = *current;
    awaitEmptyPicker(w);
    // Stopping the simulator after the first empty listing makes the refresh fail as though
    // nothing were answering.
    w.world.sim.stop();
    w.model->refreshDevices();
    screens::await("the error of no usbmuxd", [&] { return w.model->listError().has_value(); });
    return screens::grab(w.window.get());
}

// Installs the refusal before listing and connecting, so the connect attempt meets it; the wait
// needs both the model's error and the visible label.
QImage refusedConnectShot(const std::function<void(SimWorld&, const std::string&)>& refuse) {
    current.reset();
    const DeviceScenario phone = pocketPhone();
    current = std::make_unique<ShotWindow>(std::vector<DeviceScenario>{phone});
    auto& w = *current;
    refuse(w.world, phone.udid);
    screens::await("the phone listed", [&] { return w.model->rows().size() == 1 && w.model->info().size() == 1; });
    w.model->connect(phone.udid, false);
    screens::await("the connection's refusal", [&] {
        return w.model->connectError().has_value() && picker(w) && picker(w)->connectErrorLabel()->isVisible();
    });
    return screens::grab(w.window.get());
}

QUORVANE_SHOT("first-run-not-trusted") {
    return refusedConnectShot([](SimWorld& world, const std::string& udid) {
        auto untrusted = simFault(Channel::usbmux, "ReadPairRecord", Fault::Action::refuse, -1);
        untrusted.udid = udid;
        untrusted.resultCode = 2;  // what usbmuxd answers for a device it holds no record of
        world.sim.addFault(untrusted);
    });
}

QUORVANE_SHOT("first-run-trust-refused") {
    return refusedConnectShot([](SimWorld& world, const std::string& udid) {
        // Unlike the untrusted case, the pair record read succeeds, and the session start itself
        // answers with an error.
        auto refused = simFault(Channel::lockdown, "StartSession", Fault::Action::errorReply, -1);
        refused.udid = udid;
        refused.errorText = "InvalidHostID";
        world.sim.addFault(refused);
    });
}

QImage sheetShot(bool withServer) {
    current.reset();
    current = std::make_unique<ShotWindow>(std::vector<DeviceScenario>{}, withServer);
    auto& w = *current;
    // Waits for the empty picker first, so the sheet opens over a settled window.
    awaitEmptyPicker(w);
    w.model->setShowMCPSetup(true);
    screens::await("the agent setup sheet", [&] { return w.window->root()->sheets()->current() != nullptr; });
    auto* sheet = qobject_cast<MCPSetupSheet*>(w.window->root()->sheets()->current());
    // serverFound must match withServer, which decided whether ShotWindow wrote the stub script.
    screens::require(withServer ? "the setup sheet with the server found" : "the setup sheet with the server missing",
                     sheet && sheet->serverFound() == withServer);
    return screens::grab(sheet);
}

QUORVANE_SHOT("mcp-setup-sheet") { return sheetShot(true); }

QUORVANE_SHOT("mcp-setup-sheet-missing") { return sheetShot(false); }

// The window on a 1600-pixel panel at scale 2: it fits the panel's 800 logical pixels.
QUORVANE_SHOT("window-scale-2") {
    QScreen* panel = nullptr;
    // The tool must provide a screen named "scale2"; otherwise require fails the shot.
    for (QScreen* s : QGuiApplication::screens())
        if (s->name() == "scale2") panel = s;
    screens::require("the screen \"scale2\"", panel != nullptr);
    current.reset();
    current = std::make_unique<ShotWindow>(std::vector<DeviceScenario>{kitchenIPad()}, true, panel);
    auto& w = *current;
    // One iPad on two links gives two rows but one device info.
    screens::await("the iPad listed", [&] { return w.model->rows().size() == 2 && w.model->info().size() == 1; });
    w.model->connect(kitchenIPad().udid, false);
    screens::await("the editor connected", [&] { return w.model->editor() != nullptr && !w.model->connectingUDID(); });
    screens::require("the window on the panel", w.window->screen() == panel);
    // Settles 1.5 s with a never-true predicate so the connected editor finishes drawing.
    screens::settle([&] { return false; }, 1.5);
    return screens::grab(w.window.get());
}

QUORVANE_SHOT("settings-updates") {
    current.reset();
    current = std::make_unique<ShotWindow>(std::vector<DeviceScenario>{});
    auto& w = *current;
    w.window->openSettings();
    screens::await("the settings window",
                   [&] { return w.window->settingsWindow() && w.window->settingsWindow()->isVisible(); });
    return screens::grab(w.window->settingsWindow());
}

}  // namespace

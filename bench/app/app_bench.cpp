// The desktop app on generated screens at 1x, 16x and 64x (scripts/gen-bench-screen.py),
// served by the simulated device in this process:
//
//   BM_IconEvent_Model   one icon (120x120, as the device sends it) arriving from the disk
//                        cache into the session: the store's load, its signals and the
//                        model's reaction, no window
//   BM_IconEvent_View    one icon arriving from the device for an app whose tile the editor
//                        window shows: every view's reaction and the repaint
//   BM_ConnectToEditor   Connect to the editor shown in the program's window
//   BM_Drop              one drop of a tile onto another page with the editor window shown:
//                        the edit, its undo step, every view's reaction and the repaint
//   BM_SearchKeystroke   one more letter typed into the search field, from an empty field
//                        ("s") or onto a longer query, with every view's reaction
//   BM_Startup_*         the program's start-up to its first window beside a hello-world
//                        (spawned processes of bench/app/app_probe; wall time)
//
// With QUORVANE_BENCH_ITERATIONS set, the icon events, drops and keystrokes run exactly that
// many times, so that callgrind --toggle-collect='*measuredIconEvent*' (measuredDrop,
// measuredKeystroke) gives the instructions of one.
#include "app_scene.h"

#include "simdevice/simdevice.h"

#include "app/editor/drag_token.h"
#include "app/views/editor/search_views.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QSettings>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <map>

extern char** environ;

namespace quorvane::bench {
namespace {

// The session of one generated screen: the simulator, the model and, on demand, the window.
struct World {
    explicit World(int scale) : folder(generatedScreen(scale)) {
        sim.addDevice(simdevice::loadScenario((folder / "scenario.json").string()).at(0));
        sim.start();
        tessellon::DeviceLinkOptions options;
        options.socketPath = sim.socketPath();
        options.sleeper = [](double) {};
        data = std::filesystem::temp_directory_path() / ("quorvane-app-bench-data-" + std::to_string(scale));
        std::filesystem::remove_all(data);
        model = std::make_unique<AppModel>(options, data, clock);
        settings =
            std::make_unique<QSettings>(QString::fromStdString((data / "settings.ini").string()), QSettings::IniFormat);
    }
    ~World() {
        program.reset();
        model.reset();
        sim.stop();
        std::filesystem::remove_all(data);
    }

    bool connectAndShow() {
        if (!program) {
            program = std::make_unique<ProgramWindow>(*model, clock, *settings);
            program->window().resize(1100, 860);
            program->window().show();
        }
        model->connect(kGeneratedUDID, false);
        while (!program->shownEditor()) {
            if (model->connectError()) return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        QCoreApplication::processEvents();
        return true;
    }

    void disconnect() {
        model->disconnect();
        while (model->editor()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        QCoreApplication::processEvents();
    }

    std::filesystem::path folder;
    std::filesystem::path data;
    ManualClock clock;
    simdevice::Simulator sim;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<ProgramWindow> program;
    int nextIcon = 0;
};

World& world(int scale) {
    static std::map<int, std::unique_ptr<World>> worlds;
    auto& w = worlds[scale];
    if (!w) w = std::make_unique<World>(scale);
    return *w;
}

// The bytes the generated device sends for an app: a 120x120 PNG of 3-4 KB, its rows
// filtered with Paeth.
tessellon::Bytes deviceIcon(const World& w, const std::string& id) {
    std::ifstream in(w.folder / "icons" / (id + ".png"), std::ios::binary);
    return tessellon::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeCached(World& w, const std::string& id, const tessellon::Bytes& png) {
    std::ofstream(w.model->editor()->icons().cacheFile(id), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

// The apps the first page shows as tiles of their own.
std::vector<std::string> firstPageApps(World& w) {
    std::vector<std::string> ids;
    for (const auto& entry : w.model->editor()->session().layout().pages.at(0).entries)
        if (const auto* app = entry.app()) ids.push_back(app->displayIdentifier);
    return ids;
}

// Every icon the editor shows with the first page: its apps, its folders' and the dock's.
std::vector<std::string> shownIcons(World& w) {
    const auto& layout = w.model->editor()->session().layout();
    std::vector<std::string> ids;
    for (const auto* list : {&layout.dock, &layout.pages.at(0)})
        for (const auto& entry : list->entries) {
            if (const auto* app = entry.app()) ids.push_back(app->displayIdentifier);
            if (const auto* folder = entry.folder())
                for (const auto& page : folder->pages)
                    for (const auto& app : page) ids.push_back(app.displayIdentifier);
        }
    return ids;
}

// One icon event without a window: an app's icon read from the disk cache (the store's
// load, its signals and the model's reaction).
[[gnu::noinline]] void measuredIconEvent(EditorModel& editor, const std::string& id) {
    editor.icon(id);
    // Waits asleep for the store's threads, so that the time they take adds no turns here: the
    // overload with a time limit ignores WaitForMoreEvents and would spin, each turn counted.
    while (!editor.icon(id)) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
}

// One icon event with the window: the device's reply for an app whose tile the page shows,
// its first attempt having failed (the retry, the fetch, the reply kept, the views' reaction
// and the repaint).
[[gnu::noinline]] void measuredIconEvent(ManualClock& clock, EditorModel& editor, const std::string& id) {
    clock.advance(IconStore::loadPolicy().retryDelays.front());
    while (!editor.icon(id)) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
}

// Every app of the layout, wherever it is.
std::vector<std::string> everyApp(World& w) {
    const auto& layout = w.model->editor()->session().layout();
    std::vector<std::string> ids;
    auto add = [&](const tessellon::LayoutEntry& entry) {
        if (const auto* app = entry.app()) ids.push_back(app->displayIdentifier);
        if (const auto* folder = entry.folder())
            for (const auto& page : folder->pages)
                for (const auto& app : page) ids.push_back(app.displayIdentifier);
    };
    for (const auto& entry : layout.dock.entries) add(entry);
    for (const auto& page : layout.pages)
        for (const auto& entry : page.entries) add(entry);
    return ids;
}

// The shown icons are loaded and the one waited for waits for its retry, and no other icon is
// on its way (none asked for, loaded or given up), so that an event measured is that icon's alone.
bool settled(World& w, const std::vector<std::string>& shown, const std::string& waiting) {
    const IconStore& icons = w.model->editor()->icons();
    using Kind = tessellon::IconLoadState::Kind;
    for (const auto& id : shown) {
        const auto s = icons.tracker()[id];
        if (!s || s->kind() != (id == waiting ? Kind::retrying : Kind::loaded)) return false;
    }
    for (const auto& id : everyApp(w)) {
        const auto s = icons.tracker()[id];
        if (s && id != waiting && s->kind() != Kind::loaded && s->kind() != Kind::missed) return false;
    }
    return true;
}

void BM_IconEvent_Model(benchmark::State& state) {
    World& w = world(int(state.range(0)));
    if (!w.model->editor()) {
        w.model->connect(kGeneratedUDID, false);
        while (!w.model->editor() && !w.model->connectError())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        if (!w.model->editor()) return state.SkipWithError("connect failed");
    }
    EditorModel& editor = *w.model->editor();
    std::vector<std::string> ids;
    for (const auto& page : w.model->editor()->session().layout().pages)
        for (const auto& entry : page.entries)
            if (const auto* app = entry.app()) ids.push_back(app->displayIdentifier);
    for (auto _ : state) {
        state.PauseTiming();
        const std::string id = ids.at(std::size_t(w.nextIcon++) % ids.size());
        writeCached(w, id, deviceIcon(w, id));
        state.ResumeTiming();
        measuredIconEvent(editor, id);
    }
    w.disconnect();
}

// Each event reconnects first (not timed), the page's other icons already in the disk cache
// and the device failing the one fetch made, for the next app of the first page.
void BM_IconEvent_View(benchmark::State& state) {
    World& w = world(int(state.range(0)));
    if (!w.model->editor() && !w.connectAndShow()) return state.SkipWithError("connect failed");
    const auto ids = firstPageApps(w);
    const auto shown = shownIcons(w);
    // The first connection's fetches fill the disk cache.
    while (!settled(w, shown, {})) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // And every other app's, so that after a reconnect the one fetch made, which fails once, is
    // that of the app measured.
    for (const auto& id : everyApp(w)) writeCached(w, id, deviceIcon(w, id));
    for (auto _ : state) {
        state.PauseTiming();
        const std::string id = ids.at(std::size_t(w.nextIcon++) % ids.size());
        std::filesystem::remove(w.model->editor()->icons().cacheFile(id));
        w.disconnect();
        simdevice::Fault failOnce;
        failOnce.channel = simdevice::Channel::springboard;
        failOnce.request = "getIconPNGData";
        failOnce.action = simdevice::Fault::Action::errorReply;
        failOnce.errorText = "Busy";
        w.sim.addFault(failOnce);
        if (!w.connectAndShow()) return state.SkipWithError("connect failed");
        EditorModel& editor = *w.model->editor();
        while (!settled(w, shown, id)) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // Every frame the reconnect asked for painted, each one whole: under valgrind a turn cut
        // short after 5 ms leaves repaints of the page for the measured event.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        state.ResumeTiming();
        measuredIconEvent(w.clock, editor, id);
    }
    w.disconnect();
}

void BM_ConnectToEditor(benchmark::State& state) {
    World& w = world(int(state.range(0)));
    for (auto _ : state) {
        if (!w.connectAndShow()) return state.SkipWithError("connect failed");
        state.PauseTiming();
        w.disconnect();
        state.ResumeTiming();
    }
}

// One drop as the canvas makes it: a tile taken from one page to the front of another.
[[gnu::noinline]] void measuredDrop(EditorModel& editor, const tessellon::EntryLocation& from,
                                    const tessellon::EntryLocation& to) {
    editor.handleDrop(QString::fromStdString(DragToken::encode(from)), to, editor.session().undoStack());
    QCoreApplication::processEvents();
}

// Each drop leaves a different layout behind, so every one is counted against the baseline
// afresh; the pages taken from take turns, so none runs out of tiles.
void BM_Drop(benchmark::State& state) {
    World& w = world(int(state.range(0)));
    if (!w.model->editor() && !w.connectAndShow()) return state.SkipWithError("connect failed");
    EditorModel& editor = *w.model->editor();
    std::int64_t n = 0;
    for (auto _ : state) {
        const std::int64_t page = n++ % 4;
        measuredDrop(editor, tessellon::EntryLocation::page(page, 0), tessellon::EntryLocation::page(page + 1, 0));
    }
    w.disconnect();
}

[[gnu::noinline]] void measuredKeystroke(QLineEdit& field, const QString& text) {
    field.setText(text);
    QCoreApplication::processEvents();
}

// Typing "s", or "se" after "s" (range(1) letters already typed).
void BM_SearchKeystroke(benchmark::State& state) {
    World& w = world(int(state.range(0)));
    if (!w.model->editor() && !w.connectAndShow()) return state.SkipWithError("connect failed");
    auto* bar = w.program->shownEditor()->findChild<SearchBar*>();
    auto* field = bar ? bar->findChild<QLineEdit*>() : nullptr;
    if (!field) return state.SkipWithError("no search field");
    const QString typed = QStringLiteral("sett").left(int(state.range(1)) + 1);
    for (auto _ : state) {
        state.PauseTiming();
        field->setText(typed.left(typed.size() - 1));
        QCoreApplication::processEvents();
        state.ResumeTiming();
        measuredKeystroke(*field, typed);
    }
    field->clear();
    QCoreApplication::processEvents();
    w.disconnect();
}

// Spawns app_probe in MODE and waits for it.
void spawnProbe(benchmark::State& state, const char* mode) {
    const std::string probe = QUORVANE_APP_PROBE;
    for (auto _ : state) {
        pid_t pid = 0;
        char* argv[] = {const_cast<char*>(probe.c_str()), const_cast<char*>(mode), nullptr};
        if (posix_spawn(&pid, probe.c_str(), nullptr, nullptr, argv, environ) != 0)
            return state.SkipWithError("spawn failed");
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return state.SkipWithError("the probe failed");
    }
}

void BM_Startup_FirstWindow(benchmark::State& state) { spawnProbe(state, "first-window"); }
void BM_Startup_HelloWorld(benchmark::State& state) { spawnProbe(state, "hello"); }

void registerAll() {
    const char* fixed = std::getenv("QUORVANE_BENCH_ITERATIONS");
    for (auto* b : {benchmark::RegisterBenchmark("BM_IconEvent_Model", BM_IconEvent_Model),
                    benchmark::RegisterBenchmark("BM_IconEvent_View", BM_IconEvent_View)}) {
        b->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);
        if (fixed) b->Iterations(std::atoi(fixed));
    }
    for (auto* b : {benchmark::RegisterBenchmark("BM_Drop", BM_Drop)}) {
        b->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);
        if (fixed) b->Iterations(std::atoi(fixed));
    }
    for (auto* b : {benchmark::RegisterBenchmark("BM_SearchKeystroke", BM_SearchKeystroke)}) {
        b->Args({1, 0})->Args({64, 0})->Args({64, 1})->Unit(benchmark::kMicrosecond);
        if (fixed) b->Iterations(std::atoi(fixed));
    }
    // clang-format off
    benchmark::RegisterBenchmark("BM_ConnectToEditor", BM_ConnectToEditor)
        ->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
    // clang-format on
    benchmark::RegisterBenchmark("BM_Startup_FirstWindow", BM_Startup_FirstWindow)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_Startup_HelloWorld", BM_Startup_HelloWorld)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

} // namespace
} // namespace quorvane::bench

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    quorvane::bench::registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);
    // The device queue may still be finishing a job; do not wait for it.
    _exit(0);
}

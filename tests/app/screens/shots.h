#pragma once

// The screenshot tool's registry. Each file of this folder registers its own shots:
//
//     QUORVANE_SHOT("device-picker") { ... build and show the window ...; return grab(window); }
//
// The tool runs every shot (or the ones named on its command line) on the offscreen platform
// at device pixel ratio 2 with Fusion, en_US, UTC and a fixed "now", and saves <name>.png.

#include "app/views/shell/root_view.h"
#include "recording_file_revealer.h"
#include "sim_world.h"

#include <QImage>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class QWidget;

namespace quorvane::screens {

using Shot = std::function<QImage()>;

std::map<std::string, Shot>& registry();

struct ShotRegistration {
    ShotRegistration(const char* name, Shot shot) { registry().emplace(name, std::move(shot)); }
};

// Runs before the application ends: shots that keep windows alive between calls drop them here.
std::vector<std::function<void()>>& cleanups();
struct Cleanup {
    explicit Cleanup(std::function<void()> fn) { cleanups().push_back(std::move(fn)); }
};

// The "now" every shot sees: Monday 7 December 2026, 13:24 UTC.
std::chrono::system_clock::time_point fixedNow();

// Shows `window` (if hidden), lets layouts and queued work settle, and grabs it at the
// screen's device pixel ratio; measures the contrast of what it shows (contrast_check.h).
QImage grab(QWidget* window);
// What grab() found short of contrast in the windows of the shot under way.
std::vector<std::string>& contrastFaults();
// Runs the event loop until `done` holds or `seconds` pass.
bool settle(const std::function<bool()>& done, double seconds = 20.0);

// A shot taken without the state it shows: the tool fails it, naming the shot and `what()`.
class ShotFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// Runs the event loop until `state` holds; throws a ShotFailure naming `what` when `seconds`
// pass first.
void await(const std::string& what, const std::function<bool()>& state, double seconds = 20.0);
// Throws a ShotFailure naming `what` unless `holds`.
void require(const std::string& what, bool holds);
// Why `picture` shows nothing (no picture, or one of a single colour); nothing when it shows
// something.
std::optional<std::string> pictureFault(const QImage& picture);

// The root view in a bare window over a simulated world, showing the sheets of `parts`;
// `settleSeconds` is the time the shown window gets.
struct RootShot {
    RootShot(std::vector<testing::DeviceScenario> devices, RootViewParts parts, double settleSeconds);

    testing::SimWorld world;
    ManualClock clock;
    testing::RecordingFileRevealer revealer;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<QWidget> window;
    RootView* root = nullptr;
};

}  // namespace quorvane::screens

#define QUORVANE_SHOT_CONCAT2(a, b) a##b
#define QUORVANE_SHOT_CONCAT(a, b) QUORVANE_SHOT_CONCAT2(a, b)
#define QUORVANE_SHOT(name)                                                                                            \
    static QImage QUORVANE_SHOT_CONCAT(shotBody, __LINE__)();                                                          \
    static const ::quorvane::screens::ShotRegistration QUORVANE_SHOT_CONCAT(shotRegistration, __LINE__)(               \
        name, &QUORVANE_SHOT_CONCAT(shotBody, __LINE__));                                                              \
    static QImage QUORVANE_SHOT_CONCAT(shotBody, __LINE__)()

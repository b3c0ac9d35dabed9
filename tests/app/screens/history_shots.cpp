/*
 * Captures the write-history and snapshots sheets of the root view on a simulated phone, whose
 * snapshot folder can be filled beforehand with five saved writes. open builds a HistoryShot,
 * which is a RootShot with the history parts. It can then write the history through a
 * SnapshotStore on the model's snapshots folder and connect the phone so the editor is up. The
 * HistoryShot helpers open a sheet, wait for it to load and hand it back for the shot to act on
 * and grab. Only one shot lives at a time; the next open or the registered cleanup drops it.
 */
#include "shots.h"

#include "app/editor/editor_model.h"
#include "app/shell/app_model.h"
#include "app/views/editor/editor_view.h"
#include "app/views/history/snapshots_sheet.h"
#include "app/views/history/write_history_row.h"
#include "app/views/history/write_history_sheet.h"
#include "app/views/shell/root_view.h"
#include "app/views/ui/disclosure.h"
#include "app/views/ui/file_revealer.h"
#include "app/views/ui/name_prompt.h"
#include "app/views/ui/sheet_presenter.h"
#include "history/history_test_support.h"
#include "sim_world.h"
#include "views/shell/shell_views_support.h"

#include "tessellon/snapshots/snapshot_store.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <filesystem>
#include <memory>

namespace {

using namespace quorvane;
using namespace quorvane::testing;
using history_test::iconState;
using tessellon::Date;
using tessellon::SnapshotProvenance;

const std::string kUdid = "00008110-00DE0A0C0FFEE001";

// Six icon states, each one move from the one before: 0 to 1 swaps calc and maps in the second
// list, 1 to 2 moves weather into the first, and so on. Any n of 5 or more gives the last.
tessellon::PlistValue state(int n) {
    const char* safari = "com.apple.mobilesafari";
    const char* notes = "com.apple.mobilenotes";
    const char* calc = "com.apple.calculator";
    const char* maps = "com.apple.Maps";
    const char* weather = "com.apple.weather";
    switch (n) {
    case 0: return iconState({{safari, notes}, {calc, maps, weather}});
    case 1: return iconState({{safari, notes}, {maps, calc, weather}});
    case 2: return iconState({{safari, notes, weather}, {maps, calc}});
    case 3: return iconState({{safari, notes, weather}, {calc, maps}});
    case 4: return iconState({{notes, safari, weather}, {calc, maps}});
    default: return iconState({{notes, safari}, {calc, maps, weather}});
    }
}

// The device starts in state 5, the state that the last write in fillHistory leaves. Each
// installed app gets one of the five colours in turn.
DeviceScenario kitchenPhone() {
    auto d = simPhone(kUdid);
    d.name = "Kitchen iPhone";
    d.productType = "iPhone15,2";
    d.productVersion = "18.1";
    d.iconState = state(5);
    const std::uint32_t colours[] = {0x3B82F6FF, 0xF59E0BFF, 0x6B7280FF, 0x10B981FF, 0x38BDF8FF};
    int i = 0;
    for (const auto& a : d.installedApps) d.iconPNGs[a.bundleIdentifier] = simdevice::makePNG(60, 60, colours[i++ % 5]);
    return d;
}

// 7 December 2026 at hh:mm UTC.
Date at(int hours, int minutes) { return Date::fromUnixSeconds(1796601600.0 + hours * 3600 + minutes * 60 + 17.25); }

// Five writes by four kinds of writer, one without a lasting change, the agent's read back
// with two surprises.
void fillHistory(const tessellon::SnapshotStore& store) {
    // Each save stores the state a write started from. saveReport is then given that snapshot
    // along with the states before and after the write.
    const auto s1 = store.save(state(0), kUdid, std::string("gui-apply"), at(9, 2), SnapshotProvenance::app());
    history_test::saveReport(store, s1, state(0), state(1));
    const auto s2 = store.save(state(1), kUdid, std::string("ladder"), at(10, 15), SnapshotProvenance::cli("ladder"));
    history_test::saveReport(store, s2, state(1), state(2));
    // The next write starts from the same state: this one left no lasting change.
    store.save(state(3), kUdid, std::string("home-sync"), at(11, 48), SnapshotProvenance::unrecognized("home-sync"));
    const auto s4 = store.save(state(3), kUdid, std::string("mcp-apply"), at(12, 40), SnapshotProvenance::agent());
    history_test::saveReport(store, s4, state(3), state(4),
                             {{"buttonBar[1]", "expected com.apple.mobilesafari, found com.apple.mobilenotes"},
                              {"iconLists[0][2]", "unexpected entry com.apple.weather"}});
    const auto s5 = store.save(state(4), kUdid, std::string("gui-apply"), at(13, 10), SnapshotProvenance::app());
    history_test::saveReport(store, s5, state(4), state(5));
}

// The root view with the history sheets, kept until the next shot.
struct HistoryShot : screens::RootShot {
    // The root view is built with historyParts and settled for one second.
    explicit HistoryShot(std::vector<DeviceScenario> devices) : RootShot(std::move(devices), historyParts(), 1.0) {}

    WriteHistorySheet* openHistory() {
        // Turning the flag on presents the sheet; the current sheet must then be the write history
        // one.
        model->setShowWriteHistory(true);
        auto* sheet = qobject_cast<WriteHistorySheet*>(root->sheets()->current());
        screens::require("the write history sheet", sheet != nullptr);
        sheet->resize(820, 1000);
        // opened() must turn true before any rows are read; the half-second settle after it lets
        // further events run.
        screens::await("the write history loaded", [&] { return sheet->opened(); });
        screens::settle([&] { return false; }, 0.5);
        return sheet;
    }

    // Opens the snapshots sheet and asks to keep its second row as a layout; the sheet once
    // the name prompt is up.
    SnapshotsSheet* promptToSaveSnapshot() {
        auto* view = qobject_cast<EditorView*>(root->content());
        screens::require("the editor", view != nullptr);
        view->snapshotsAction()->trigger();
        auto sheetOf = [&] { return qobject_cast<SnapshotsSheet*>(view->currentSheet()); };
        // Five rows match the five saves of fillHistory, so the shot must have been opened with
        // fill.
        screens::await("the snapshots sheet with five rows",
                       [&] { return sheetOf() && sheetOf()->rows().size() == 5; });
        auto* sheet = sheetOf();
        sheet->resize(700, 560);
        // The button is found by its object name, saveAsLayout, within the row.
        auto* save = sheet->rows()[1]->findChild<QPushButton*>(QStringLiteral("saveAsLayout"));
        screens::require("the second row's Save as Layout button", save != nullptr);
        save->click();
        screens::await(
            "the name prompt", [&] { return sheet->prompt() != nullptr; }, 2);
        return sheet;
    }
};

std::unique_ptr<HistoryShot> current;
const screens::Cleanup dropHistory([] { current.reset(); });

HistoryShot& open(bool connect, bool fill) {
    current.reset();
    current = std::make_unique<HistoryShot>(std::vector<DeviceScenario>{kitchenPhone()});
    // The history is written before connecting and before any sheet opens, so it is already on
    // disk when the sheet loads it.
    if (fill) fillHistory(tessellon::SnapshotStore(current->model->snapshotsFolder()));
    if (connect) {
        current->model->connect(kUdid, false);
        screens::await("the editor connected",
                       [&] { return current->model->editor() != nullptr && !current->model->connectingUDID(); });
        screens::settle([&] { return false; }, 1.0);
    }
    return *current;
}

}  // namespace

QUORVANE_SHOT("write-history") {
    auto& shot = open(true, true);
    auto* sheet = shot.openHistory();
    screens::require("five writes listed", sheet->rows().size() == 5);
    return screens::grab(sheet);
}

QUORVANE_SHOT("write-history-unclean-detail") {
    auto& shot = open(true, true);
    auto* sheet = shot.openHistory();
    screens::require("five writes listed", sheet->rows().size() == 5);
    // The agent's write is expected second, after the newest app write.
    auto* agent = sheet->rows()[1];
    screens::require("the agent's write second", agent->disclosure() != nullptr);
    agent->disclosure()->toggle()->click();
    screens::await("the agent's write disclosed",
                   [&] { return agent->disclosure()->expanded() && agent->disclosure()->body()->isVisible(); });
    screens::settle([&] { return false; }, 0.3);
    // When the main area scrolls, the disclosed row is scrolled into view with no margins.
    if (auto* scroll = sheet->mainArea()->findChild<QScrollArea*>())
        scroll->ensureWidgetVisible(sheet->rows()[1], 0, 0);
    screens::settle([&] { return false; }, 0.3);
    return screens::grab(sheet);
}

// With the phone away, the newest write lists the changes its report recorded.
QUORVANE_SHOT("write-history-offline") {
    auto& shot = open(false, true);
    auto* sheet = shot.openHistory();
    screens::require("five writes listed", sheet->rows().size() == 5);
    // With no device connected, the changes come from the saved report; labels named
    // recordedChange must exist on the newest row.
    screens::require("the newest write's recorded changes",
                     !sheet->rows()[0]->findChildren<QLabel*>(QStringLiteral("recordedChange")).isEmpty());
    return screens::grab(sheet);
}

QUORVANE_SHOT("write-history-empty") {
    auto& shot = open(false, false);
    auto* sheet = shot.openHistory();
    // With no history written, the sheet must show no rows, no error and no loading.
    screens::require("an empty history read without error",
                     sheet->rows().isEmpty() && !sheet->history()->loadError() && !sheet->history()->loading());
    sheet->resize(780, 560);
    return screens::grab(sheet);
}

QUORVANE_SHOT("write-history-error") {
    auto& shot = open(false, false);
    // A regular file where the snapshot folder belongs.
    std::filesystem::create_directories(shot.model->snapshotsFolder().parent_path());
    // Only the parent folder is created, so this write puts a file, not a folder, at the snapshots
    // path.
    history_test::writeFile(shot.model->snapshotsFolder(), "not a folder");
    auto* sheet = shot.openHistory();
    screens::require("the history's read error", sheet->history()->loadError().has_value());
    sheet->resize(780, 560);
    return screens::grab(sheet);
}

QUORVANE_SHOT("snapshots-sheet-save-prompt") {
    auto* sheet = open(true, true).promptToSaveSnapshot();
    auto* prompt = sheet->prompt();
    prompt->nameField()->setText(QStringLiteral("Before the agent"));
    screens::settle([&] { return false; }, 0.3);
    // The prompt drawn over the sheet, as a window-modal dialog appears on it.
    const QImage under = screens::grab(sheet);
    const QImage over = screens::grab(prompt);
    // Draws the prompt over a copy of the sheet picture: a light black wash over the whole sheet,
    // then the prompt centred across and 60 logical pixels down, inside a thin border. Pixel sizes
    // are divided by the ratio to get logical units: at ratio 2 the 700-wide sheet is 1400 pixels,
    // so an 800-pixel prompt starts at (1400 - 800) / 2 / 2 = 150.
    QImage out = under;
    QPainter painter(&out);
    const qreal ratio = under.devicePixelRatio();
    painter.fillRect(QRectF(0, 0, under.width() / ratio, under.height() / ratio), QColor(0, 0, 0, 40));
    const QPointF origin((under.width() - over.width()) / 2.0 / ratio, 60);
    painter.setPen(QPen(QColor(0, 0, 0, 90), 1));
    // The half-pixel outset puts the 1-pixel border just outside the prompt's picture.
    painter.drawRect(
        QRectF(origin, QSizeF(over.width() / ratio, over.height() / ratio)).adjusted(-0.5, -0.5, 0.5, 0.5));
    painter.drawImage(origin, over);
    painter.end();
    return out;
}

QUORVANE_SHOT("snapshots-sheet") {
    // A snapshot kept as a named layout: the notice says where it went.
    auto* sheet = open(true, true).promptToSaveSnapshot();
    sheet->prompt()->nameField()->setText(QStringLiteral("Before the agent"));
    sheet->prompt()->confirmButton()->click();
    // The notice is set once the layout is saved; the sheet is grabbed with the notice showing.
    screens::await("the notice of the saved layout", [&] { return sheet->notice().has_value(); });
    return screens::grab(sheet);
}

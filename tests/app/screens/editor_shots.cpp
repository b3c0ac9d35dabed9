/*
 * Builds simulated devices with known home-screen layouts and captures the editor window in set
 * states, one registered shot each. Each shot calls open, which drops the previous EditorShot and
 * builds a new one: a SimWorld holding the device, an AppModel on a ManualClock connected to it,
 * and an EditorView whose icons have loaded. Shots then drive the editor through its model,
 * through EditorTestAccess setters or by sending Qt events straight to widgets. They wait for the
 * view to show that state and return the grabbed image. The current shot stays alive until the
 * next open, and both it and the badge strip stay until the registered cleanup, which frees the
 * strip before the editor its badges point at.
 */
#include "shots.h"

#include "app/editor/drag_token.h"
#include "app/editor/editor_model.h"
#include "app/shell/app_model.h"
#include "app/views/editor/canvas_chrome.h"
#include "app/views/editor/connection_badge.h"
#include "app/views/editor/editor_toolbar.h"
#include "app/views/editor/editor_view.h"
#include "app/views/editor/entry_tile_view.h"
#include "app/views/editor/folder_sheet.h"
#include "app/views/editor/page_grid_view.h"
#include "app/views/editor/search_views.h"
#include "app/views/ui/box_layout.h"
#include "sim_world.h"

#include "editor_test_access.h"
#include "support/layout_builder.h"
#include "tessellon/codec/layout_codec.h"
#include "tessellon/snapshots/write_lock.h"
#include "tessellon/verification/verified_writer.h"
#include "tessellon/verification/write_plan.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <set>

namespace {

using namespace quorvane;
using namespace quorvane::testing;
using namespace tessellon::build;

tessellon::App named(const std::string& id, const std::string& name) { return app(id, name); }

// Lists every app the layout places, the dock first and then the pages in order, taking apps from
// every page of each folder. Entries for which neither app() nor folder() yields a value add
// nothing, and an app placed twice is listed twice. Each result carries std::nullopt as its third
// value.
std::vector<simdevice::InstalledApp> installed(const tessellon::HomeScreenLayout& l) {
    std::vector<simdevice::InstalledApp> out;
    auto add = [&](const tessellon::App& a) { out.push_back({a.displayIdentifier, a.displayName, std::nullopt}); };
    for (const auto& e : l.dock.entries) {
        if (e.app()) add(*e.app());
        if (e.folder())
            for (const auto& fp : e.folder()->pages)
                for (const auto& a : fp) add(a);
    }
    for (const auto& p : l.pages)
        for (const auto& e : p.entries) {
            if (e.app()) add(*e.app());
            if (e.folder())
                for (const auto& fp : e.folder()->pages)
                    for (const auto& a : fp) add(a);
        }
    return out;
}

// Distinct flat colours, one per app; the apps listed in `placeholders` get the device's
// shared default picture, which the icon store recognises and never shows.
void paintIcons(DeviceScenario& d, const tessellon::HomeScreenLayout& l, const std::set<std::string>& placeholders) {
    // The hue steps 47 degrees per painted app and wraps at 360, so neighbouring apps differ: the
    // first three get 0, 47 and 94, and the ninth gets 376 % 360 = 16. Skipped placeholders do not
    // advance it.
    std::uint32_t hue = 0;
    for (const auto& a : installed(l)) {
        if (placeholders.count(a.bundleIdentifier)) continue;
        const QColor c = QColor::fromHsv(int(hue % 360), 140, 235);
        hue += 47;
        // Packs red, green and blue from the top byte down, with 0xFF in the lowest byte, into one
        // 32-bit value for a 60 × 60 picture.
        d.iconPNGs[a.bundleIdentifier] = simdevice::makePNG(
            60, 60,
            (std::uint32_t(c.red()) << 24) | (std::uint32_t(c.green()) << 16) | (std::uint32_t(c.blue()) << 8) | 0xFF);
    }
    d.defaultIconPNG = simdevice::makePNG(60, 60, 0xC8C8CCFF);
}

// Two pages plus a four-app dock. Shots rely on the positions on page 0: Notes at 1 and Reminders
// at 2 are swapped by edits, the Games folder at 3 is opened, and Maps at 4 is the drop target.
// Games spans two folder pages, and the names include markup and a long string.
tessellon::HomeScreenLayout phoneLayout() {
    auto l = layout(
        dock{named("com.apple.mobilephone", "Phone"), named("com.apple.mobilesafari", "Safari"),
             named("com.apple.MobileSMS", "Messages"), named("com.apple.Music", "Music")},
        pages{{widget("medium", "widget.calendar", "com.apple.mobilecal.widget", std::string("com.apple.mobilecal")),
               named("com.apple.mobilenotes", "Notes"), named("com.apple.reminders", "Reminders"),
               folder("Games", {{named("com.example.chess", "Chess"), named("com.example.checkers", "Checkers"),
                                 named("com.example.go", "Go")},
                                {named("com.example.sudoku", "Sudoku")}}),
               named("com.apple.Maps", "Maps"),
               widget("large", "widget.weather", "com.apple.weather.widget", std::string("com.apple.weather")),
               named("com.example.kitchen", "<b>Kitchen</b> Timer"),
               named("com.example.long", "A Remarkably Long Application Name")},
              {named("com.apple.calculator", "Calculator"), named("com.apple.mobilecal", "Calendar"),
               named("com.apple.weather", "Weather")}});
    // Appended last, so the indices above stay put; the entry is built with unknown() and holds
    // only an iconType of "mystery".
    l.pages[0].entries.push_back(unknown(dict({{"iconType", str("mystery")}})));
    return l;
}

// dockCount apps fill the dock, with names cycling through the nine below, and dockFolder appends
// a Work folder after them. The first page holds a large widget and nine more entries, with Notes
// and Reminders again at 1 and 2; a second page holds one app.
tessellon::HomeScreenLayout iPadLayout(int dockCount, bool dockFolder = false) {
    std::vector<tessellon::LayoutEntry> dockApps;
    const char* dockNames[] = {"Safari", "Mail", "Messages", "Music", "Photos", "Camera", "Files", "Books", "Podcasts"};
    for (int i = 0; i < dockCount; ++i) dockApps.push_back(named("com.dock." + std::to_string(i), dockNames[i % 9]));
    if (dockFolder)
        dockApps.push_back(
            folder("Work", {{named("com.example.slides", "Slides"), named("com.example.sheets", "Sheets"),
                             named("com.example.docs", "Docs")}}));
    std::vector<tessellon::LayoutEntry> page{
        widget("large", "widget.weather", "com.apple.weather.widget", std::string("com.apple.weather")),
        named("com.apple.mobilenotes", "Notes"),
        named("com.apple.reminders", "Reminders"),
        named("com.apple.Maps", "Maps"),
        named("com.apple.mobilecal", "Calendar"),
        folder("Games", {{named("com.example.chess", "Chess"), named("com.example.checkers", "Checkers")},
                         {named("com.example.sudoku", "Sudoku")}}),
        named("com.apple.weather", "Weather"),
        named("com.apple.calculator", "Calculator"),
        named("com.apple.freeform", "Freeform"),
        named("com.apple.stocks", "Stocks")};
    return layout(dock(dockApps), pages{page, {named("com.apple.tv", "TV")}});
}

// The layout is encoded as the device's icon state and its apps as installed, so the editor reads
// back what the caller built. The three game apps are left without pictures of their own.
DeviceScenario phone(const tessellon::HomeScreenLayout& l) {
    auto d = simPhone("00008110-00DE0A0C0FFEE001");
    d.name = "Demo iPhone";
    d.iconState = tessellon::LayoutCodec::encode(l);
    d.installedApps = installed(l);
    paintIcons(d, l, {"com.example.go", "com.example.sudoku", "com.example.checkers"});
    return d;
}

DeviceScenario iPad(const tessellon::HomeScreenLayout& l, bool landscape = false) {
    auto d = simIPad("00008103-000A1B2C3D4E5F60");
    d.name = "Studio iPad";
    d.iconState = tessellon::LayoutCodec::encode(l);
    d.installedApps = installed(l);
    // landscape selects orientation value 3, otherwise 1; the landscape shot checks that the
    // canvas reads this as landscape.
    d.orientation = landscape ? 3 : 1;
    // A soft two-tone wallpaper.
    d.wallpaperPNG = simdevice::makePNG(4, 6, 0x3A5F9BFF);
    // No placeholders here, so every app gets its own colour.
    paintIcons(d, l, {});
    return d;
}

// An editor window connected to the simulated device, kept until the next shot.
struct EditorShot {
    // world and clock are declared before model and view, so they exist when the body builds the
    // model from them. Members are destroyed in reverse, which takes the view down before the
    // model whose editor it shows.
    explicit EditorShot(DeviceScenario device) : world({device}), clock(screens::fixedNow()) {
        // Only apps with a picture of their own are recorded; awaitShownIcons waits for those
        // alone, so placeholders never hold it up.
        for (const auto& [identifier, png] : device.iconPNGs) painted.insert(identifier);
        model = std::make_unique<AppModel>(world.options, world.data.path(), clock);
        model->setWallpaperTimeout(5);
        model->connect(device.udid, false);
        screens::await("the editor connected to " + device.name,
                       [&] { return model->editor() != nullptr && !model->connectingUDID(); });
        view = std::make_unique<EditorView>(
            model->editor(), model.get(), [](const std::filesystem::path&) {}, EditorSheetFactories{});
        // The same 1100 × 792 as RootShot's window, inside the 1400 × 1100 screen that main
        // configures.
        view->resize(1100, 792);
        view->show();
        awaitShownIcons();
        // Let the placeholders be recognised.
        screens::settle([&] { return false; }, 0.5);
    }
    EditorModel& editor() { return *model->editor(); }

    // Every icon the device paints for the dock and the page shown is in memory.
    void awaitShownIcons() {
        // Gathers the identifiers that the dock and the current page display, counting only the
        // first page of each folder. It passes once each of those with a painted picture has an
        // icon in the editor. The page index is checked against the page count first, so a current
        // page past the end checks the dock alone.
        screens::await("the icons of page " + std::to_string(editor().session().currentPage() + 1) + " and the dock",
                       [&] {
                           std::vector<std::string> shown;
                           auto add = [&](const tessellon::LayoutEntry& e) {
                               if (e.app()) shown.push_back(e.app()->displayIdentifier);
                               if (e.folder() && !e.folder()->pages.empty())
                                   for (const auto& a : e.folder()->pages.front()) shown.push_back(a.displayIdentifier);
                           };
                           for (const auto& e : editor().session().layout().dock.entries) add(e);
                           const auto& pages = editor().session().layout().pages;
                           if (std::size_t(editor().session().currentPage()) < pages.size())
                               for (const auto& e : pages[std::size_t(editor().session().currentPage())].entries)
                                   add(e);
                           bool all = true;
                           for (const auto& identifier : shown)
                               if (painted.count(identifier) && !editor().icon(identifier)) all = false;
                           return all;
                       });
    }
    // The placeholder icons given up after their retries.
    void awaitGivenUpIcons(int count) {
        // Each poll moves the manual clock a minute forward, so retry delays elapse without real
        // waiting. It passes once the tracker's miss count reaches count.
        screens::await(
            std::to_string(count) + " placeholder icons given up",
            [&] {
                clock.advance(60);
                return editor().icons().tracker().missCount() >= count;
            },
            10);
    }

    // Identifiers that have their own picture on the device.
    std::set<std::string> painted;

    SimWorld world;
    ManualClock clock;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<EditorView> view;
};

// At most one editor shot lives at a time; open replaces it.
std::unique_ptr<EditorShot> current;
// Holds the strip made by editor-badge-states, whose badges keep a pointer to the current editor.
std::unique_ptr<QWidget> badgeStrip;
// Run by main after every shot. The strip goes first because its badges point at the editor that
// current owns.
const screens::Cleanup dropEditor([] {
    badgeStrip.reset();
    current.reset();
});

EditorShot& open(DeviceScenario device) {
    // The old shot, its window and its model are freed before the new one is built, so two editors
    // never exist together.
    current.reset();
    current = std::make_unique<EditorShot>(std::move(device));
    return *current;
}

}  // namespace

// Search text "re" with its list dismissed: the require checks that hits exist yet the overlay is
// hidden, so the picture shows the toolbar field without the dropdown.
QUORVANE_SHOT("editor-plain") {
    auto& shot = open(phone(phoneLayout()));
    shot.editor().searchFor("re");
    EditorTestAccess::search(shot.editor()).setDropdownDismissed(true);
    screens::require("hits for \"re\" with the list dismissed",
                     !shot.editor().search().result().hits.empty() && !shot.view->searchOverlay()->isVisible());
    return screens::grab(shot.view.get());
}

// A refusal quoting device data, shown as it is: quotes, ampersands, an arrow and a tag.
QUORVANE_SHOT("alert-edit-refused") {
    auto& shot = open(phone(phoneLayout()));
    // The error is set straight on the session; the view shows it as an alert, which is grabbed on
    // its own.
    EditorTestAccess::session(shot.editor())
        .setEditError(QStringLiteral(
            "the plan is stale: state[1][0].bundleIdentifier: \"com.apple.mobilenotes\" -> \"com.apple.reminders\"; "
            "Tom & Jerry's <b>Kitchen</b> Timer moved. Plan again."));
    screens::await(
        "the refusal alert", [&] { return shot.view->editAlert() != nullptr; }, 5);
    return screens::grab(shot.view->editAlert());
}

// A home screen of 384 pages (the benchmarks' largest): the tab strip scrolls, its current
// page in view.
QUORVANE_SHOT("editor-plain-384-pages") {
    // Each app n is named after words[n % 11] and numbered. n counts from 1, so the dock holds
    // apps 1 to 4 and page 0 starts with "Books 5". 384 pages of 22 apps give 8448 page apps.
    const char* words[] = {"Mail",  "Notes", "Maps",   "Clock",   "Weather", "Books",
                           "Files", "Café",  "Zürich", "Notizen", "Radio"};
    int n = 0;
    auto next = [&] {
        ++n;
        return named("com.bench.app" + std::to_string(n), std::string(words[n % 11]) + " " + std::to_string(n));
    };
    std::vector<tessellon::LayoutEntry> dockApps;
    for (int i = 0; i < 4; ++i) dockApps.push_back(next());
    std::vector<std::vector<tessellon::LayoutEntry>> all;
    for (int p = 0; p < 384; ++p) {
        std::vector<tessellon::LayoutEntry> entries;
        for (int i = 0; i < 22; ++i) entries.push_back(next());
        all.push_back(std::move(entries));
    }
    auto& shot = open(phone(layout(dock(dockApps), pages(all))));
    // Indices are zero-based: 199 is the page shown as 200.
    shot.editor().setCurrentPage(199);
    screens::require("page 200 shown", shot.view->pageGrid()->pageIndex() == 199);
    // The constructor waited only for the first page; the icons of the page now shown are awaited
    // before the grab.
    shot.awaitShownIcons();
    screens::settle([&] { return false; }, 0.5);
    return screens::grab(shot.view.get());
}

QUORVANE_SHOT("editor-ipad-portrait") {
    // Four dock apps plus the Work folder, on a portrait canvas.
    auto& shot = open(iPad(iPadLayout(4, true)));
    return screens::grab(shot.view.get());
}

QUORVANE_SHOT("editor-ipad-landscape") {
    auto& shot = open(iPad(iPadLayout(4, true), true));
    screens::require("the landscape canvas", shot.editor().canvas().orientation() == CanvasOrientation::landscape);
    return screens::grab(shot.view.get());
}

QUORVANE_SHOT("editor-ipad-dock-nine") {
    // Nine dock apps, each of the nine names once, and no folder.
    auto& shot = open(iPad(iPadLayout(9)));
    return screens::grab(shot.view.get());
}

QUORVANE_SHOT("editor-folder-sheet") {
    auto& shot = open(phone(phoneLayout()));
    // Waits until at least two placeholder icons are given up before the folder is opened.
    shot.awaitGivenUpIcons(2);
    // Index 3 of page 0 is the Games folder in phoneLayout.
    shot.editor().showFolder(tessellon::EntryLocation::page(0, 3));
    screens::await(
        "the sheet of the folder Games", [&] { return shot.view->currentSheet() != nullptr; }, 2);
    screens::settle([&] { return false; }, 0.3);
    return screens::grab(shot.view->currentSheet());
}

QUORVANE_SHOT("editor-search") {
    // A third page of twelve "Note Pad" apps; together with Notes on page 0, "note" matches at
    // least twelve apps.
    auto l = phoneLayout();
    std::vector<tessellon::LayoutEntry> many;
    for (int i = 1; i <= 12; ++i)
        many.push_back(named("com.example.note" + std::to_string(i), "Note Pad " + std::to_string(i)));
    l.pages.push_back(tessellon::Page{many});
    auto& shot = open(phone(l));
    shot.editor().searchFor("note");
    screens::await("the list of hits for \"note\"", [&] {
        return shot.editor().search().result().hits.size() >= 12 && shot.view->searchOverlay()->isVisible();
    });
    screens::settle([&] { return false; }, 0.3);
    return screens::grab(shot.view.get());
}

QUORVANE_SHOT("editor-insertion-indicator") {
    auto& shot = open(phone(phoneLayout()));
    // Notes is dragged; the pointer rests on the left edge of Maps: the bar stands in the gap.
    const auto source = tessellon::EntryLocation::page(0, 1);
    shot.editor().beginDrag(source);
    EntryTileView* target = nullptr;
    // Finds the tile at page 0, index 4, which is Maps.
    for (auto* tile : shot.view->pageGrid()->tiles())
        if (tile->location() == tessellon::EntryLocation::page(0, 4)) target = tile;
    screens::require("the tile of Maps", target != nullptr);
    QMimeData mime;
    // The drag carries DragToken's text encoding of the source location.
    mime.setText(QString::fromStdString(DragToken::encode(source)));
    // One tenth across the tile and halfway down, near its left edge, which the require below
    // expects to fall in the before zone. On a 60-pixel-wide tile that is x = 6.
    const QPoint at(target->width() / 10, target->height() / 2);
    // Enter and then move are sent straight to the tile; no real drag loop runs.
    QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    screens::require("the insertion bar before Maps", target->hoverZone() == tessellon::DropTargeting::Zone::before &&
                                                          target->insertionIndicator() &&
                                                          target->insertionIndicator()->isVisible());
    const QImage picture = screens::grab(shot.view.get());
    // Leaving and ending the drag after the grab leaves no drag under way for teardown or later
    // shots.
    QDragLeaveEvent leave;
    QApplication::sendEvent(target, &leave);
    shot.editor().endDrag();
    return picture;
}

QUORVANE_SHOT("editor-nine-pages") {
    auto l = phoneLayout();
    // phoneLayout has two pages; the loop adds seven more, pages 2 to 8, named Page 3 to Page 9,
    // for nine in all.
    for (int page = 2; page < 9; ++page)
        l.pages.push_back(
            tessellon::Page{{named("com.example.page" + std::to_string(page), "Page " + std::to_string(page + 1))}});
    auto& shot = open(phone(l));
    screens::require("nine page tabs",
                     shot.editor().session().layout().pages.size() == 9 && shot.view->pageTabs()->isVisible());
    return screens::grab(shot.view.get());
}

QUORVANE_SHOT("editor-busy") {
    auto& shot = open(phone(phoneLayout()));
    // Sets the busy state directly through test access; no plan actually runs.
    EditorTestAccess::writeFlow(shot.editor()).setBusy(true);
    EditorTestAccess::writeFlow(shot.editor()).setBusyMessage(EditorModel::planningMessage);
    screens::await("the planning message", [&] {
        return shot.view->busyBox()->isVisible() && shot.view->busyLabel()->text() == EditorModel::planningMessage;
    });
    return screens::grab(shot.view.get());
}

// A write two seconds into its settle: the step it is in and the seconds it has taken.
QUORVANE_SHOT("editor-busy-settling") {
    auto& shot = open(phone(phoneLayout()));
    EditorTestAccess::writeFlow(shot.editor()).setBusy(true);
    // The message for the settling step with 2 elapsed seconds, formatted with the device name;
    // the label must show exactly this text.
    const QString message = WriteFlow::writeStepMessage(tessellon::WriteStep::settling, shot.editor().deviceName(), 2);
    EditorTestAccess::writeFlow(shot.editor()).setBusyMessage(message);
    screens::await("the settling message",
                   [&] { return shot.view->busyBox()->isVisible() && shot.view->busyLabel()->text() == message; });
    return screens::grab(shot.view.get());
}

QUORVANE_SHOT("editor-device-busy") {
    auto& shot = open(phone(phoneLayout()));
    // A write lock held by another writer, given an id, a provenance and a time. The refusal
    // combines it with the value 90.0 into a sentence naming the device.
    const tessellon::WriteLockHolder holder{4242, tessellon::SnapshotProvenance::app(),
                                            tessellon::Date::fromUnixSeconds(1797257001.0)};
    const tessellon::DeviceBusyError refusal(shot.editor().udid(), holder, 90.0);
    EditorTestAccess::writeFlow(shot.editor())
        .setWriteRefusal(QString::fromStdString(refusal.sentence(shot.editor().deviceName().toStdString())));
    screens::await(
        "the device-busy alert", [&] { return shot.view->writeRefusalAlert() != nullptr; }, 2);
    screens::settle([&] { return false; }, 0.3);
    return screens::grab(shot.view->writeRefusalAlert());
}

QUORVANE_SHOT("editor-write-not-verified") {
    auto& shot = open(phone(phoneLayout()));
    // Only the snapshot's url is set.
    tessellon::Snapshot snapshot;
    snapshot.url = "/home/demo/.local/share/Quorvane/Snapshots/00008110-00DE0A0C0FFEE001/"
                   "2026-12-07T13-20-11Z-gui-apply.plist";
    // A failure in the read-back phase with an empty plan, caused by a closed connection over USB.
    EditorTestAccess::writeFlow(shot.editor())
        .setWriteFailure(tessellon::WriteFailure(
            tessellon::WriteFailure::Phase::readBack, tessellon::WritePlan{}, snapshot,
            std::make_exception_ptr(tessellon::TransportError::connectionClosed()), tessellon::TransportKind::usb));
    screens::await(
        "the write failure alert", [&] { return shot.view->writeFailureAlert() != nullptr; }, 2);
    screens::settle([&] { return false; }, 0.3);
    return screens::grab(shot.view->writeFailureAlert());
}

// Every toolbar item at once at the window's minimum size: the iPad's rotate button, an
// edit, icons given up, the link lost with Reconnect, and search text.
QUORVANE_SHOT("editor-minimum-size") {
    const auto l = iPadLayout(4);
    auto d = iPad(l);
    // The device's shared default picture is known as a placeholder once three apps show it.
    for (const char* identifier : {"com.apple.stocks", "com.apple.freeform", "com.apple.calculator"})
        d.iconPNGs.erase(identifier);
    auto& shot = open(d);
    // The three apps stripped of their pictures above are the placeholders, so three misses are
    // awaited.
    shot.awaitGivenUpIcons(3);
    // Swapping Notes and Reminders on page 0 marks the session edited, which the await checks.
    shot.editor().edit(shot.editor().session().undoStack(),
                       [](tessellon::HomeScreenLayout& x) { std::swap(x.pages[0].entries[1], x.pages[0].entries[2]); });
    shot.model->noteConnectionLost("Studio iPad closed the connection");
    shot.editor().searchFor("ca");
    EditorTestAccess::search(shot.editor()).setDropdownDismissed(true);
    // Only the height shrinks, and the size is part of the await, so the grab waits for the resize
    // too.
    shot.view->resize(1100, 560);
    screens::await("an edit, the link lost and the search text in the toolbar", [&] {
        return shot.editor().session().edited() && shot.view->badge()->isVisible() &&
               shot.view->retryButton()->isVisible() && shot.view->rotateAction()->isVisible() &&
               shot.view->size() == QSize(1100, 560);
    });
    screens::settle([&] { return false; }, 0.3);
    return screens::grab(shot.view.get());
}

// A toolbar button reached with Tab shows its focus.
QUORVANE_SHOT("editor-focused-button") {
    auto& shot = open(phone(phoneLayout()));
    shot.editor().edit(shot.editor().session().undoStack(),
                       [](tessellon::HomeScreenLayout& x) { std::swap(x.pages[0].entries[1], x.pages[0].entries[2]); });
    // Focus is only held within the active window, so activation is awaited before focusing.
    shot.view->activateWindow();
    screens::await(
        "the editor window active", [&] { return shot.view->isActiveWindow(); }, 2);
    // The toolbar button of the history action, focused with TabFocusReason as keyboard navigation
    // would do.
    QWidget* history = shot.view->toolbar()->buttonFor(shot.view->historyAction());
    history->setFocus(Qt::TabFocusReason);
    screens::await(
        "the focus on the history button", [&] { return history->hasFocus(); }, 2);
    screens::settle([&] { return false; }, 0.3);
    return screens::grab(shot.view.get());
}

QUORVANE_SHOT("editor-badge-states") {
    auto& shot = open(phone(phoneLayout()));
    // A free-standing strip holding two badges, each rendered in one state; being parented to the
    // strip, they are deleted with it.
    auto* strip = new QWidget;
    auto* reconnecting = new ConnectionBadge(&shot.editor(), nullptr, strip);
    reconnecting->render(ConnectionState::reconnecting(2));
    auto* lost = new ConnectionBadge(&shot.editor(), nullptr, strip);
    lost->render(ConnectionState::lost("Demo iPhone closed the connection during: Reloading from device\u2026"));
    ui::column(strip, {reconnecting, lost});
    strip->resize(360, 100);
    // From here badgeStrip owns the strip, so the cleanup deletes it.
    badgeStrip.reset(strip);
    // The titles must differ, and only the lost badge shows its reconnect button.
    screens::require("the reconnecting and lost badges", reconnecting->title() != lost->title() &&
                                                             !reconnecting->reconnectButton()->isVisibleTo(strip) &&
                                                             lost->reconnectButton()->isVisibleTo(strip));
    return screens::grab(strip);
}

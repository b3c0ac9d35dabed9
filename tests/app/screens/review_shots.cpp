/*
 * Registers screenshots of the review flow: the plan sheet, the report sheet and the saved-layouts
 * library, each taken over a simulated world of one or two devices. Every shot calls open(), which
 * drops the previous ReviewShot and builds a fresh root view. It then connects to the kitchen
 * phone, drives the editor until a sheet appears, checks with require that the sheet shows the
 * intended state, and grabs it. ReviewShot's helpers each wait for their own state before
 * returning, so shots call them in order: connect, then review, then write. The device scenarios
 * build on one another: the unruly phone starts from the kitchen phone, and the Hebrew phone from
 * the unruly one.
 */
#include "shots.h"

#include "app/editor/editor_model.h"
#include "app/shell/app_model.h"
#include "app/views/editor/editor_view.h"
#include "app/views/review/plan_sheet.h"
#include "app/views/review/report_sheet.h"
#include "app/views/review/saved_layouts_sheet.h"
#include "app/views/shell/root_view.h"
#include "app/views/ui/file_revealer.h"
#include "app/views/ui/sheet_presenter.h"
#include "sim_world.h"
#include "views/shell/shell_views_support.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/saved_layouts/saved_layout_store.h"
#include "tessellon/snapshots/snapshot_store.h"

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace {

using namespace quorvane;
using namespace quorvane::testing;
using tessellon::Date;

// The phone scenarios and connect() share this udid; unrulyPhone and hebrewPhone inherit it from
// kitchenPhone, which is why every shot connects with kKitchen.
const std::string kKitchen = "00008110-00DE0A0C0FFEE001";
const std::string kStudio = "00008103-001C2D3E4F5A6B01";

// Eight icon fill colours; paintIcons picks them by index modulo 8, so a ninth app would reuse the
// first colour.
const std::uint32_t kColours[] = {0x3B82F6FF, 0xF59E0BFF, 0x6B7280FF, 0x10B981FF,
                                  0x38BDF8FF, 0xEF4444FF, 0x8B5CF6FF, 0xEC4899FF};

// Gives each installed app a 60×60 single-colour PNG keyed by bundle identifier, with colours
// taken in installation order (the third app gets kColours[2]). It must run once installedApps is
// final; hebrewPhone only renames apps, so the icons painted by kitchenPhone still match their
// keys.
void paintIcons(DeviceScenario& d) {
    int i = 0;
    for (const auto& a : d.installedApps)
        d.iconPNGs[a.bundleIdentifier] = simdevice::makePNG(60, 60, kColours[i++ % 8]);
}

// Starts from the simulator's default phone and overrides only the identity fields that source()
// copies into saved-layout records.
DeviceScenario kitchenPhone() {
    auto d = simPhone(kKitchen);
    d.name = "Kitchen iPhone";
    d.productType = "iPhone15,2";
    d.productVersion = "18.1";
    paintIcons(d);
    return d;
}

// An iPad with apps the phone does not have, laid out in a folder and on its first page.
DeviceScenario studioPad() {
    auto d = simPhone(kStudio);
    d.name = "Studio iPad";
    d.productType = "iPad13,4";
    d.productVersion = "18.0";
    // These apps are installed before the icon state below names them, so every app that state
    // lists is also installed.
    d.installedApps.push_back({"com.procreate.app", "Procreate", std::nullopt});
    d.installedApps.push_back({"com.figma.mirror", "Figma", std::nullopt});
    d.installedApps.push_back({"com.apple.garageband", "GarageBand", std::nullopt});
    // Replaces the default icon state entirely; the cross-device shot saves exactly this state as
    // the "Studio" record.
    d.iconState = PlistValue::array(
        {PlistValue::array({simApp("com.apple.mobilesafari", "Safari"), simApp("com.procreate.app", "Procreate")}),
         PlistValue::array({simApp("com.figma.mirror", "Figma"), simApp("com.apple.weather", "Weather"),
                            simApp("com.apple.garageband", "GarageBand"), simApp("com.apple.Maps", "Maps"),
                            simApp("com.apple.calculator", "Calculator")})});
    // Runs after the pushes above so the three added apps also get icons, coloured by the
    // positions where they were appended.
    paintIcons(d);
    return d;
}

// A phone whose read-back swaps two apps of its first page after every write.
DeviceScenario unrulyPhone() {
    auto d = kitchenPhone();
    // Because the read-back differs from what was written, a write to this phone yields a report
    // that is not verified clean, which uncleanReport requires.
    simdevice::WritePerturbation::Swap swap;
    swap.list = 1;
    swap.first = 1;
    swap.second = 2;
    d.perturbation.swap = swap;
    return d;
}

// The unruly phone with Hebrew names: Maps is "מפות", Weather "מזג אוויר", Calculator "מחשבון".
DeviceScenario hebrewPhone() {
    // Builds on the unruly phone so the Hebrew shots also get an unclean read-back, and renames
    // three installed apps by bundle identifier.
    auto d = unrulyPhone();
    const std::map<std::string, std::string> names{
        {"com.apple.Maps", "\u05DE\u05E4\u05D5\u05EA"},
        {"com.apple.weather", "\u05DE\u05D6\u05D2 \u05D0\u05D5\u05D5\u05D9\u05E8"},
        {"com.apple.calculator", "\u05DE\u05D7\u05E9\u05D1\u05D5\u05DF"}};
    // Only apps found in the map are renamed; all others keep their names.
    for (auto& a : d.installedApps)
        if (const auto it = names.find(a.bundleIdentifier); it != names.end()) a.displayName = it->second;
    // The labels come from names.at, which throws on a missing key, so the layout's labels always
    // match the renamed installed apps.
    d.iconState = PlistValue::array(
        {PlistValue::array({simApp("com.apple.mobilesafari", "Safari"), simApp("com.apple.mobilenotes", "Notes")}),
         PlistValue::array({simApp("com.apple.calculator", names.at("com.apple.calculator")),
                            simApp("com.apple.Maps", names.at("com.apple.Maps")),
                            simApp("com.apple.weather", names.at("com.apple.weather"))})});
    return d;
}

// 7 December 2026 at hh:mm UTC.
Date at(int day, int hours, int minutes) {
    // The offsets are in seconds from the base; for example, at(5, 8, 12) adds (5 − 7) × 86400 + 8
    // × 3600 + 12 × 60 = −143280 s, which gives 5 December 08:12 UTC.
    return Date::fromUnixSeconds(1796601600.0 + (day - 7) * 86400.0 + hours * 3600 + minutes * 60);
}

// Copies the device identity into a record's source, so a record saved from a scenario names the
// same udid and model the simulator lists.
tessellon::SavedLayoutSource source(const DeviceScenario& d) {
    tessellon::SavedLayoutSource s;
    s.udid = d.udid;
    s.name = d.name;
    s.model = d.productType;
    s.osVersion = d.productVersion;
    return s;
}

// The root view with the review sheets, kept until the next shot.
struct ReviewShot : screens::RootShot {
    // reviewParts() chooses which sheets the root view can present, and 0.5 is the settle time
    // RootShot gives the shown window.
    explicit ReviewShot(std::vector<DeviceScenario> devices) : RootShot(std::move(devices), reviewParts(), 0.5) {}

    // Waits in stages: first for an editor to exist with no connection pending, then for its write
    // flow to go idle. Checking busy() before the editor exists would dereference null. The final
    // settle uses a predicate that never holds, so it always pumps events for the full second.
    void connect(const std::string& udid) {
        model->connect(udid, false);
        screens::await("the editor connected to " + udid,
                       [&] { return model->editor() != nullptr && !model->connectingUDID(); });
        screens::await("the editor idle", [&] { return !model->editor()->writeFlow().busy(); });
        // Icons arrive from the device.
        screens::settle([&] { return false; }, 1.0);
    }

    // Dereferences without a check, so it is valid only after connect() has returned.
    EditorModel& editor() { return *model->editor(); }
    // Null while the root shows something other than the editor; sheet() tests for this before
    // using the view.
    EditorView* view() { return qobject_cast<EditorView*>(root->content()); }
    template <class Sheet>
    Sheet* sheet(const std::string& what) {
        // Waits until the current sheet has type Sheet (throwing ShotFailure after the default 20
        // s), then looks it up again because the predicate's result is not kept.
        screens::await(what, [&] { return view() && dynamic_cast<Sheet*>(view()->currentSheet()); });
        auto* found = dynamic_cast<Sheet*>(view()->currentSheet());
        // Icons the sheet asked for arrive.
        screens::settle([&] { return false; }, 1.0);
        return found;
    }

    // Plans the edited layout through Apply Changes.
    PlanSheet* review(const std::function<void(tessellon::HomeScreenLayout&)>& change) {
        // The change goes through the session's undo stack like a user edit, so Apply has an
        // edited layout to plan.
        editor().edit(editor().session().undoStack(), change);
        // The review sheet does not exist yet when the click returns; sheet<PlanSheet> waits for
        // it to appear.
        view()->applyButton()->click();
        return sheet<PlanSheet>("the review sheet");
    }

    ReportSheet* write(PlanSheet* plan) {
        // The plan sheet's own Apply writes the planned layout to the simulated device; the wait
        // below lasts until a ReportSheet becomes current.
        plan->applyButton()->click();
        return sheet<ReportSheet>("the report sheet");
    }

    SavedLayoutsSheet* library() {
        // Opens the library through the model flag; the root's sheet presenter holds the sheet, so
        // it is looked up there, and require fails the shot when it is absent.
        model->setShowSavedLayouts(true);
        auto* found = dynamic_cast<SavedLayoutsSheet*>(root->sheets()->current());
        screens::require("the saved layouts sheet", found != nullptr);
        found->resize(760, 560);
        // Waits for loading to end with at least one entry, so an empty library makes this wait
        // time out; fillLibrary or a save must come first.
        screens::await("the saved layouts listed",
                       [&] { return !found->library().loading() && !found->library().entries().empty(); });
        screens::settle([&] { return false; }, 0.3);
        return found;
    }

    // Builds a new store over the model's folder on each call; the library sees records saved
    // through it when it loads.
    tessellon::SavedLayoutStore store() const { return tessellon::SavedLayoutStore(model->savedLayoutsFolder()); }
};

// Only one shot is alive at a time: open() replaces it, and the cleanup drops the last one before
// the application ends.
std::unique_ptr<ReviewShot> current;
const screens::Cleanup dropReview([] { current.reset(); });

ReviewShot& open(std::vector<DeviceScenario> devices) {
    // Resetting first destroys the old world and window before the new ones are built, so two are
    // never alive together.
    current.reset();
    current = std::make_unique<ReviewShot>(std::move(devices));
    return *current;
}

// Four kinds of record: two of the phone's (one copied from a snapshot), one of the iPad's,
// and a file the library cannot read.
void fillLibrary(ReviewShot& shot) {
    const auto store = shot.store();
    const auto phone = kitchenPhone();
    store.save(phone.iconState, "Morning", source(phone), at(5, 8, 12), at(5, 8, 12));
    // The snapshot saved here is the source that store.copy turns into the second phone record.
    tessellon::SnapshotStore snapshots(shot.model->snapshotsFolder(), 20);
    const auto snapshot = snapshots.save(phone.iconState, phone.udid, std::string("gui-apply"), at(6, 18, 40),
                                         tessellon::SnapshotProvenance::app());
    // The copy needs both the snapshot and the store that holds it, and it takes its own time, 22
    // minutes after the snapshot's.
    store.copy(snapshot, snapshots, "Before the agent", source(phone), at(6, 19, 2));
    const auto pad = studioPad();
    store.save(pad.iconState, "Studio", source(pad), at(4, 16, 30), at(4, 16, 30));
    // The JSON stops after a key with no value, so the file cannot be parsed; it sits in the
    // store's root with the record extension.
    std::ofstream(store.root() / "0F6A1C2E-5B7D-4E8F-9A0B-1C2D3E4F5A6B.qvlayout") << "{\"version\": 1, \"payload\"";
}

// The report of a write to `phone`, whose read-back swaps two apps the write did not move.
QImage uncleanReport(DeviceScenario phone) {
    // Applies swapFirstTwo to the given phone; the perturbed read-back then differs from what was
    // written, and require checks for that.
    auto& shot = open({std::move(phone)});
    shot.connect(kKitchen);
    auto* sheet = shot.write(shot.review(swapFirstTwo));
    screens::require("a report with unexpected differences", !sheet->report().verifiedClean());
    // The resize comes before the settle, so the grab shows the sheet laid out at this size.
    sheet->resize(680, 560);
    screens::settle([&] { return false; }, 0.3);
    return screens::grab(sheet);
}

}  // namespace

QUORVANE_SHOT("review-sheet-cross-device") {
    auto& shot = open({kitchenPhone(), studioPad()});
    // A second studioPad() yields the same icon state as the one handed to open().
    const auto pad = studioPad();
    const auto record = shot.store().save(pad.iconState, "Studio", source(pad), at(4, 16, 30), at(4, 16, 30));
    shot.connect(kKitchen);
    // Plans the saved record directly, skipping Apply; require then checks that the plan carries
    // the record's name.
    shot.editor().planSavedLayout(record);
    auto* sheet = shot.sheet<PlanSheet>("the review sheet");
    screens::require("the plan of the iPad's saved layout \"Studio\"", sheet->plan().savedLayoutName == "Studio");
    sheet->resize(760, 900);
    screens::settle([&] { return false; }, 0.3);
    return screens::grab(sheet);
}

QUORVANE_SHOT("review-sheet-errors") {
    auto& shot = open({kitchenPhone()});
    shot.connect(kKitchen);
    // The first page again after the last: every app on it twice. (A dock past its limit is
    // refused as it is edited, so it never reaches the review.)
    auto* sheet = shot.review([](tessellon::HomeScreenLayout& layout) {
        // Copying page 0 and appending the copy places every app of that page on two pages, which
        // the plan reports among its errors.
        tessellon::Page again = layout.pages.at(0);
        layout.pages.push_back(std::move(again));
    });
    screens::require("a plan with errors", !sheet->plan().errors().empty());
    sheet->resize(720, 620);
    screens::settle([&] { return false; }, 0.3);
    return screens::grab(sheet);
}

QUORVANE_SHOT("report-sheet-clean") {
    auto& shot = open({kitchenPhone()});
    shot.connect(kKitchen);
    // The kitchen phone has no perturbation, so its read-back matches the write and the report is
    // verified clean.
    auto* sheet = shot.write(shot.review(swapFirstTwo));
    screens::require("a report verified clean", sheet->report().verifiedClean());
    sheet->resize(640, 300);
    screens::settle([&] { return false; }, 0.3);
    return screens::grab(sheet);
}

QUORVANE_SHOT("report-sheet-unclean") { return uncleanReport(unrulyPhone()); }

// Right-to-left names inside English sentences, and thirteen added pages told in one line.
QUORVANE_SHOT("review-sheet-right-to-left") {
    auto& shot = open({hebrewPhone()});
    shot.connect(kKitchen);
    auto* sheet = shot.review([](tessellon::HomeScreenLayout& layout) {
        auto& page = layout.pages.at(0).entries;
        // Swapping two entries gives the plan a change to describe; the thirteen appended empty
        // pages are what require expects to raise warnings.
        std::swap(page.at(0), page.at(1));
        for (int i = 0; i < 13; ++i) layout.pages.emplace_back();
    });
    screens::require("a plan warning of empty pages", !sheet->plan().warnings().empty());
    sheet->resize(720, 560);
    screens::settle([&] { return false; }, 0.3);
    return screens::grab(sheet);
}

QUORVANE_SHOT("report-sheet-unclean-right-to-left") { return uncleanReport(hebrewPhone()); }

QUORVANE_SHOT("saved-layouts") {
    auto& shot = open({kitchenPhone(), studioPad()});
    fillLibrary(shot);
    shot.connect(kKitchen);
    auto* sheet = shot.library();
    // Saving under a name the phone already uses leaves the notice.
    sheet->saveButton()->click();
    // Allows 2 s here instead of the default 20.
    screens::await(
        "the name prompt", [&] { return sheet->promptDialog() != nullptr; }, 2);
    // The widgets are found by object name; require fails the shot if either is missing.
    auto* name = sheet->promptDialog()->findChild<QLineEdit*>("name");
    auto* confirm = sheet->promptDialog()->findChild<QPushButton*>("confirm");
    screens::require("the prompt's name field and Save button", name && confirm);
    // fillLibrary saved "Morning" with this phone's udid, which makes the chosen name collide.
    name->setText("Morning");
    confirm->click();
    screens::await("the notice of the name in use",
                   [&] { return sheet->library().notice().has_value() && !sheet->library().loading(); });
    screens::settle([&] { return false; }, 0.3);
    return screens::grab(sheet);
}

QUORVANE_SHOT("saved-layouts-no-device") {
    auto& shot = open({kitchenPhone(), studioPad()});
    fillLibrary(shot);
    auto* sheet = shot.library();
    // With no connect call the editor stays null, and require confirms that nothing connected on
    // its own.
    screens::require("no device connected", shot.model->editor() == nullptr);
    return screens::grab(sheet);
}

// The app's data folder is "Quorvane" in the data home it is given: a data home reached through
// a link (~/.local/share linked by a dotfile manager) is the person's own, and is followed; a
// link in the data folder is refused.
#include "app/core/clock.h"
#include "app/shell/app_model.h"
#include "support/layout_builder.h"
#include "support/temp_folder.h"
#include "tessellon/codec/layout_codec.h"
#include "tessellon/drafts/draft_store.h"
#include "tessellon/fileio/data_folder_error.h"
#include "tessellon/saved_layouts/saved_layout_store.h"
#include "tessellon/snapshots/snapshot_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace tessellon::build;

// One fixed timestamp is used for every save, so nothing in this test depends on the clock.
const tessellon::Date march4 = tessellon::Date::fromUnixSeconds(1741082400.0);

// What refused the call, or why it was not refused.
std::string refusal(const std::function<void()>& call) {
    // Turns each outcome into one comparable string: the DataFolderError's description, any other
    // exception prefixed with "another failure: ", or "not refused" when the call returns.
    try {
        call();
    } catch (const tessellon::DataFolderError& error) {
        return error.description();
    } catch (const std::exception& error) {
        return std::string("another failure: ") + error.what();
    }
    return "not refused";
}

// Each case saves through one of the three stores into its own folder. This is done first through
// a data home that is itself a link, and then again after that folder has been replaced by a link.
TEST(AppModelDataFolder, ADataHomeThatIsALinkIsFollowedAndALinkInTheDataFolderRefused) {
    const tessellon::HomeScreenLayout home =
        layout(dock{tessellon::build::app("com.a")}, pages{{tessellon::build::app("com.b")}});
    struct Case {
        const char* folder;
        std::function<void(const AppModel&)> save;
    };
    const Case cases[] = {
        {"Snapshots",
         [&](const AppModel& model) {
             model.makeSnapshotStore()->save(tessellon::LayoutCodec::encode(home), "U", std::string("x"), march4,
                                             tessellon::SnapshotProvenance::app());
         }},
        {"SavedLayouts",
         [&](const AppModel& model) {
             model.makeSavedLayoutStore()->save(tessellon::LayoutCodec::encode(home), "Home",
                                                {"U", "Phone", "iPhone15,2", "17.4", {4, 6, 4, 15, 3, 3, 15}}, march4,
                                                march4);
         }},
        {"Drafts",
         [&](const AppModel& model) {
             model.makeDraftStore()->save({"U", march4, home, home});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        test_support::TempFolder temp;
        ManualClock clock;
        const fs::path real = temp.path() / "real";
        const fs::path outside = temp.path() / "outside";
        fs::create_directories(real);
        fs::create_directories(outside);
        // "share" links to "real", and the model is given "share" as its data home.
        fs::create_symlink(real, temp.path() / "share");
        const AppModel model(tessellon::DeviceLinkOptions{}, temp.path() / "share", clock);

        ASSERT_EQ(refusal([&] { c.save(model); }), "not refused");
        // A folder that is not empty inside "real" proves the link was followed.
        EXPECT_FALSE(fs::is_empty(real / "Quorvane" / c.folder));

        fs::remove_all(real / "Quorvane" / c.folder);
        // The store's folder becomes a link pointing outside. The error names the path as the
        // model sees it, through "share", and "outside" stays empty, so nothing was written
        // through the link.
        fs::create_symlink(outside, real / "Quorvane" / c.folder);
        EXPECT_EQ(refusal([&] { c.save(model); }),
                  (temp.path() / "share" / "Quorvane" / c.folder).string() + " is a symbolic link");
        EXPECT_TRUE(fs::is_empty(outside));
    }
}

}  // namespace
}  // namespace quorvane

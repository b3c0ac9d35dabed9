// The data folder a front end names is guarded by the stores made of it, in a process that has
// guarded nothing before: another test's guard of the same folder would hide a store that does not.
#include "support/temp_folder.h"

#include "tessellon/actions/action_context.h"
#include "tessellon/fileio/data_folder_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

#include <unistd.h>

namespace {

using namespace tessellon;
namespace fs = std::filesystem;

// Ends the process: 0 when the call was refused, saying why; 1 otherwise. Its own temporary
// folder goes first, as no destructor runs.
[[noreturn]] void exitWithRefusal(const std::function<void()>& call, const fs::path& temporary) {
    int status = 1;
    try {
        call();
        std::cerr << "not refused\n";
    } catch (const DataFolderError& error) {
        std::cerr << error.description() << "\n";
        status = 0;
    } catch (const std::exception& error) {
        std::cerr << "another failure: " << error.what() << "\n";
    }
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
    ::_exit(status);
}

TEST(ActionContextDeathTest, EachStoreGuardsTheDataFolderInAFreshProcess) {
    // Each death test runs again from the start in a process of its own, under any test runner.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* folder;
        std::function<void(const ActionContext&)> use;
    };
    const Case cases[] = {
        {"Snapshots", [](const ActionContext& context) { context.snapshotStore()->deviceIdentifiers(); }},
        {"SavedLayouts", [](const ActionContext& context) { context.savedLayoutStore().list(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        test_support::TempFolder temp;
        ActionContext context;
        context.dataRoot = temp.path() / "Quorvane";
        fs::create_directories(context.dataRoot);
        fs::create_directories(temp.path() / "outside");
        fs::create_symlink(temp.path() / "outside", context.dataRoot / c.folder);
        EXPECT_EXIT(exitWithRefusal([&] { c.use(context); }, temp.path()), ::testing::ExitedWithCode(0),
                    "is a symbolic link");
    }
}

} // namespace

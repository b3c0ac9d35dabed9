/*
 * Exercises SavedLayoutsModel against a real SavedLayoutStore kept in a temporary folder. Records
 * are written to disk through the store, then the model's refresh, rename and remove coroutines
 * run on the shared Executors. The tests wait for completion by polling flags that the collect
 * helpers fill in. They check list order, the load-error and notice texts, stale or refused edits
 * made after another store changed the folder, that signals fire only when a value changes, and
 * that a result arriving after the model is deleted is dropped.
 */
#include "app/review/saved_layouts_model.h"
#include "app/review/saved_layouts_presentation.h"

#include "app_test_support.h"
#include "support/layout_builder.h"
#include "support/temp_folder.h"
#include "tessellon/codec/layout_codec.h"
#include "tessellon/fileio/file_io.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fstream>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace tessellon::build;
using quorvane::testing::waitUntil;
using tessellon::Date;
using tessellon::SavedLayout;
using tessellon::SavedLayoutStore;

// Passing an empty name makes refusal notices fall back to the UDID, as
// RefusedRenamesNameTheRecordsOwnDevice checks for "UDID-N".
tessellon::SavedLayoutSource modelSource(const std::string& udid, std::optional<std::string> name = "Ann's iPhone") {
    return {udid, std::move(name), "iPhone15,2", "17.4", {4, 6, 4, 15, 3, 3, 15}};
}

// Only the dock app varies, so each name passed in gives a record with its own content, while the
// single page always holds "com.x".
tessellon::PlistValue state(const std::string& app) {
    return tessellon::LayoutCodec::encode(
        layout(dock{tessellon::build::app(app)}, pages{{tessellon::build::app("com.x")}}));
}

// Each overload is a fire-and-forget Job that writes into a caller-owned variable once the task
// resumes, so that variable must outlive the task; if the task is never resumed, the variable is
// never touched.
Job collect(Task<bool> task, std::optional<bool>& out) { out = co_await std::move(task); }
Job collect(Task<> task, bool& done) {
    co_await std::move(task);
    done = true;
}

class SavedLayoutsModelTest : public ::testing::Test {
protected:
    // Each store() call builds a fresh store over the same folder, so every read goes back to disk
    // instead of to cached state.
    fs::path root() const { return temp.path() / "Library"; }
    SavedLayoutStore store() const { return SavedLayoutStore(root()); }

    // The two dates are five apart: created 30 gives Date(25) and Date(30), and the newest-first
    // order checked in the first test follows these values.
    SavedLayout save(const std::string& name, double created, const std::string& udid = "UDID-A") {
        return store().save(state("com." + name), name, modelSource(udid), Date(created - 5), Date(created));
    }

    // ASSERT_TRUE inside a void helper only returns from the helper, so callers carry on even if
    // the refresh never finished.
    void refresh(SavedLayoutsModel& model) {
        bool done = false;
        collect(model.refresh(), done);
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }
    // If the task never completes, the failed EXPECT is recorded and false is returned, which
    // cannot be told apart from a refusal.
    bool run(Task<bool> task) {
        std::optional<bool> result;
        collect(std::move(task), result);
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(false);
    }

    // Goes through records() rather than entries(), so unreadable entries are left out; the first
    // test shows four entries but only three names.
    static std::vector<std::string> names(const SavedLayoutsModel& model) {
        std::vector<std::string> out;
        for (const auto& r : model.records()) out.push_back(r.name);
        return out;
    }

    test_support::TempFolder temp;
    Executors executors;
};

TEST_F(SavedLayoutsModelTest, StartsEmptyAndListsInTheStoresOrder) {
    save("Old", 10);
    save("Newest", 30);
    save("Middle", 20, "UDID-B");
    fs::create_directories(root());
    // The file is named like a record but holds no valid content, so it is listed as an
    // unavailable entry, sorted last.
    std::ofstream(root() / "0000.qvlayout") << "not a record";

    SavedLayoutsModel model(executors, store());
    EXPECT_TRUE(model.entries().empty());
    EXPECT_FALSE(model.loading());
    EXPECT_FALSE(model.loadError());
    EXPECT_FALSE(model.notice());
    EXPECT_EQ(model.store().root(), root());

    QSignalSpy loading(&model, &SavedLayoutsModel::loadingChanged);
    bool done = false;
    collect(model.refresh(), done);
    // Loading is already true as soon as refresh() returns, before any background work finishes,
    // so the spy sees exactly one rise and one fall.
    EXPECT_TRUE(model.loading());
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(model.loading());
    EXPECT_EQ(loading.count(), 2);

    EXPECT_EQ(model.entries(), store().list());
    ASSERT_EQ(model.entries().size(), 4u);
    EXPECT_FALSE(model.entries().back().isAvailable());
    EXPECT_EQ(names(model), (std::vector<std::string>{"Newest", "Middle", "Old"}));
    EXPECT_FALSE(model.loadError());
}

TEST_F(SavedLayoutsModelTest, FailedListingEmptiesTheEntriesAndSetsTheError) {
    save("Kept", 10);
    SavedLayoutsModel model(executors, store());
    refresh(model);
    ASSERT_EQ(model.entries().size(), 1u);

    // A regular file where the library folder should be.
    fs::remove_all(root());
    // Replacing the library folder with a regular file makes the listing itself fail, rather than
    // returning no records.
    std::ofstream(root()) << "in the way";
    QSignalSpy entries(&model, &SavedLayoutsModel::entriesChanged);
    refresh(model);
    EXPECT_TRUE(model.entries().empty());
    // Only one entriesChanged signal, for the drop from one record to none; setting the error must
    // not emit it a second time.
    EXPECT_EQ(entries.count(), 1);
    ASSERT_TRUE(model.loadError());
    EXPECT_FALSE(model.loadError()->isEmpty());
    EXPECT_FALSE(model.loading());

    // The next good listing clears the error.
    fs::remove(root());
    save("Back", 20);
    refresh(model);
    EXPECT_FALSE(model.loadError());
    EXPECT_EQ(names(model), std::vector<std::string>{"Back"});
}

TEST_F(SavedLayoutsModelTest, ADataFolderThatIsAFileIsAnErrorStateAndASentence) {
    // The data folder itself is a file: the library folder cannot exist, which is not "none yet".
    const fs::path data = temp.path() / "Quorvane";
    // The data folder is guarded first and only then replaced by a file, so the later save hits a
    // file where the guard expects a folder.
    tessellon::fileio::guardDataFolder(data);  // as the app guards its own
    { std::ofstream(data) << "in the way"; }
    const fs::path library = data / "SavedLayouts";
    SavedLayoutsModel model{executors, SavedLayoutStore(library)};
    refresh(model);
    EXPECT_TRUE(model.entries().empty());
    ASSERT_TRUE(model.loadError());
    // U+2068 and U+2069 are the Unicode first-strong-isolate and pop-directional-isolate marks,
    // which keep the path's text direction apart from the sentence around it.
    EXPECT_EQ(*model.loadError(), "The saved layouts folder \u2068" + QString::fromStdString(library.string()) +
                                      "\u2069 cannot be read (not a directory).");

    // Saving there fails with a sentence, not the raw file-system text.
    std::exception_ptr failure;
    try {
        SavedLayoutStore(library).save(state("com.a"), "Home", modelSource("UDID-A"), Date(1), Date(1));
    } catch (...) {
        failure = std::current_exception();
    }
    ASSERT_TRUE(failure);
    // The data folder refuses what stands in the way, by name.
    EXPECT_EQ(SavedLayoutsPresentation::message(failure, nullptr, QStringLiteral("Ann's iPhone")).toStdString(),
              "The saved layouts folder cannot be used (\u2068" + data.string() +
                  "\u2069 is not a folder). Nothing was changed.");
}

TEST_F(SavedLayoutsModelTest, RenameSucceedsAndTheListIsReadBeforeItReturns) {
    const SavedLayout layout = save("Morning", 10);
    // The injected clock fixes the rename time at Date(777), so updatedAt can be compared exactly.
    SavedLayoutsModel model(executors, store(), [] { return Date(777); });
    refresh(model);
    model.setNotice(QString("an older notice"));

    std::optional<bool> result;
    QString noticeAtStart = "unset";
    // Records the notice value only at the first change, which shows the old notice is cleared as
    // soon as rename() starts.
    QObject::connect(&model, &SavedLayoutsModel::noticeChanged, [&] {
        if (noticeAtStart == "unset") noticeAtStart = model.notice().value_or("cleared");
    });
    collect(model.rename(layout, "Evening"), result);
    // This is checked before the wait, so the clearing must happen synchronously inside the
    // rename() call.
    EXPECT_EQ(noticeAtStart, "cleared");
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
    // The caller finds the list already brought up to date.
    EXPECT_EQ(names(model), std::vector<std::string>{"Evening"});
    EXPECT_EQ(model.records().front().updatedAt, Date(777));
    EXPECT_NE(model.records().front().revision, layout.revision);
    EXPECT_FALSE(model.notice());
}

TEST_F(SavedLayoutsModelTest, RenameRefusedAsStaleAfterAnotherProgramRenamedFirst) {
    const SavedLayout layout = save("Morning", 10);
    SavedLayoutsModel model(executors, store());
    refresh(model);

    // Another process renames the record after the window listed it.
    const SavedLayout theirs = SavedLayoutStore(root()).rename(layout.id, layout.revision, "Theirs", Date(50));

    EXPECT_FALSE(run(model.rename(layout, "Mine")));
    ASSERT_TRUE(model.notice());
    EXPECT_EQ(model.notice()->toStdString(), "\"\u2068Morning\u2069\" was changed by another window or an agent after "
                                             "this list was read. Nothing was done. The "
                                             "list has been refreshed; check it and try again.");
    ASSERT_EQ(model.records().size(), 1u);
    // After the refusal, the model has listed again and holds the other program's record exactly.
    EXPECT_EQ(model.records().front(), theirs);
    EXPECT_EQ(store().load(layout.id).name, "Theirs");
}

TEST_F(SavedLayoutsModelTest, DeleteOfARecordAnotherProgramRemoved) {
    const SavedLayout gone = save("Gone", 10);
    save("Stays", 20);
    SavedLayoutsModel model(executors, store());
    refresh(model);
    ASSERT_EQ(model.records().size(), 2u);

    // The revision passed here matches the one on disk, so the removal succeeds and the model's
    // later delete finds nothing.
    SavedLayoutStore(root()).remove(gone.id, gone.revision);

    EXPECT_FALSE(run(model.remove(gone)));
    ASSERT_TRUE(model.notice());
    EXPECT_EQ(model.notice()->toStdString(), "\"\u2068Gone\u2069\" is no longer in the library; another window or an "
                                             "agent may have deleted it. The list has "
                                             "been refreshed.");
    EXPECT_EQ(names(model), std::vector<std::string>{"Stays"});
}

TEST_F(SavedLayoutsModelTest, DeleteRemovesTheRecordAndClearsTheNotice) {
    const SavedLayout doomed = save("Doomed", 10);
    SavedLayoutsModel model(executors, store());
    refresh(model);
    model.setNotice(QString("earlier"));
    EXPECT_TRUE(run(model.remove(doomed)));
    EXPECT_TRUE(model.entries().empty());
    EXPECT_FALSE(model.notice());
    EXPECT_FALSE(fs::exists(root() / doomed.filename()));
}

TEST_F(SavedLayoutsModelTest, RefusedRenamesNameTheRecordsOwnDevice) {
    const SavedLayout first = save("Work", 10);
    const SavedLayout second = save("Play", 20);
    const SavedLayout nameless = store().save(state("com.n"), "Quiet", modelSource("UDID-N", ""), Date(1), Date(30));
    store().save(state("com.m"), "Loud", modelSource("UDID-N", ""), Date(1), Date(40));
    SavedLayoutsModel model(executors, store());
    refresh(model);

    // Surrounding spaces are trimmed, and "work" is refused against the existing "Work" on the
    // same device, so the comparison ignores case.
    EXPECT_FALSE(run(model.rename(second, "  work ")));
    EXPECT_EQ(model.notice()->toStdString(), "A layout named \"\u2068work\u2069\" already exists on \u2068Ann's "
                                             "iPhone\u2069. Names only need to be unique per device, so "
                                             "pick another name for this one.");
    EXPECT_EQ(store().load(second.id), second);

    EXPECT_FALSE(run(model.rename(nameless, "Loud")));
    EXPECT_EQ(model.notice()->toStdString(), "A layout named \"\u2068Loud\u2069\" already exists on "
                                             "\u2068UDID-N\u2069. Names only need to be unique per device, so pick "
                                             "another name for this one.");

    // 201 characters is one over the limit of 200, so the name is refused before the store is
    // touched.
    EXPECT_FALSE(run(model.rename(first, QString(201, QChar('x')))));
    EXPECT_EQ(model.notice()->toStdString(),
              "Layout names must contain 1 to 200 characters and no control characters.");
    EXPECT_EQ(store().load(first.id), first);
}

TEST_F(SavedLayoutsModelTest, EqualValuesAreSilent) {
    save("One", 10);
    SavedLayoutsModel model(executors, store());
    QSignalSpy notice(&model, &SavedLayoutsModel::noticeChanged);
    QSignalSpy entries(&model, &SavedLayoutsModel::entriesChanged);
    QSignalSpy error(&model, &SavedLayoutsModel::loadErrorChanged);

    model.setNotice(QString("Busy"));
    model.setNotice(QString("Busy"));
    EXPECT_EQ(notice.count(), 1);
    model.setNotice(std::nullopt);
    model.setNotice(std::nullopt);
    EXPECT_EQ(notice.count(), 2);

    // The second refresh lists the same records, so it emits no entriesChanged signal.
    refresh(model);
    refresh(model);
    EXPECT_EQ(entries.count(), 1);
    EXPECT_EQ(error.count(), 0);
}

// The model is deleted while its refresh is still in flight, so the store work may finish after
// the model is gone.
TEST_F(SavedLayoutsModelTest, AResultAfterTheModelIsGoneIsDropped) {
    save("One", 10);
    auto* model = new SavedLayoutsModel(executors, store());
    bool continued = false;
    collect(model->refresh(), continued);
    delete model;
    // Waiting for the store executor and then pumping the event loop twice delivers any queued
    // continuation; the flag staying false shows that the continuation never ran.
    executors.store().waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(continued);
}

}  // namespace
}  // namespace quorvane

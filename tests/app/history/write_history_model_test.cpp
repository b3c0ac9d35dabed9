/*
 * Tests how WriteHistoryModel lists devices, picks one, and loads its write history in two phases.
 * In the first phase the loader builds entries from the snapshots alone. Then the reader is asked
 * for the device's current layout, and only a fresh answer starts a second load measured against
 * that layout. Each test builds a Fixture that shares one temporary snapshot folder, a recording
 * loader and a gated reader with the model. Tests drive the model's coroutine tasks either to the
 * end with run, or step by step by holding gates and answering the reader, to check what is shown
 * in between, how superseded loads are dropped, how errors are worded and which signals fire.
 */
#include "history_test_support.h"

#include "app_test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace history_test;
using quorvane::CurrentLayout;
using quorvane::Executors;
using quorvane::WriteHistoryModel;
using quorvane::testing::waitUntil;
using tessellon::Date;
using tessellon::SnapshotProvenance;
using tessellon::SnapshotStore;
using tessellon::WriteHistoryEntry;
namespace fs = std::filesystem;

namespace {

// Shared setup for one test: a snapshot store rooted in a temp folder, a loader that records and
// can hold calls, a reader whose answers the test gives, and the model under test.
struct Fixture {
    test_support::TempFolder temp;
    // The root folder is not created here; it appears only once something is saved into it or a
    // test writes it, so a bare Fixture has a store without a root.
    fs::path root = temp.path() / "Snapshots";
    // Shared so the model and the test read and write the same snapshots.
    std::shared_ptr<SnapshotStore> store = std::make_shared<SnapshotStore>(root);
    RecordingLoader loader;
    GatedReader reader;
    Executors executors;
    std::unique_ptr<WriteHistoryModel> model;

    Fixture() { makeModel(); }
    // Also called again mid-test to replace the model with a new one on the same store, loader and
    // reader.
    void makeModel() {
        model = std::make_unique<WriteHistoryModel>(executors, store);
        model->setEntriesLoader(loader.loader());
        // The probe captures the fixture, not the model, so it reads whichever model is current
        // when the reader is called; this lets tests see whether loading was still on at that
        // moment.
        reader.loadingProbe = [this] { return model->loading(); };
    }
    // From the tests below this yields devices AAA and BBB: two writes for AAA, newest by an agent
    // and older by the app, and one write for BBB.
    void fill() { saveThreeWrites(*store); }
    // Returns false if the task has not finished by the time waitUntil gives up, so callers wrap
    // it in ASSERT_TRUE.
    bool run(quorvane::Task<void> task) {
        auto done = start(std::move(task));
        return waitUntil([&] { return *done; });
    }
};

// Keeps the entries' order, so a comparison also checks that the newest snapshot comes first.
std::vector<std::string> filenames(const WriteHistoryModel::Entries& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.snapshot.filename());
    return out;
}

const CurrentLayout notConnected = CurrentLayout::notConnected();

}  // namespace

// A new model has no devices, no selection, no entries and no current layout, is not loading, and
// its store keeps the default retention of 20.
TEST(WriteHistoryModelTest, StartsEmpty) {
    Fixture f;
    EXPECT_TRUE(f.model->deviceIdentifiers().empty());
    EXPECT_FALSE(f.model->selectedUDID());
    EXPECT_TRUE(f.model->entries().empty());
    EXPECT_FALSE(f.model->loading());
    EXPECT_FALSE(f.model->loadError());
    EXPECT_FALSE(f.model->current());
    EXPECT_EQ(f.model->store().retention(), 20);
}

// The root was never created: opening finds no devices, selects nothing even though AAA is
// preferred, and never calls the loader or the reader; current stays unset rather than becoming
// not connected.
TEST(WriteHistoryModelTest, StoreWithoutRootShowsNothingAndAsksNoDevice) {
    Fixture f;
    ASSERT_TRUE(f.run(f.model->open(std::string("AAA"), f.reader.reader(f.model.get()))));
    EXPECT_TRUE(f.model->deviceIdentifiers().empty());
    EXPECT_FALSE(f.model->selectedUDID());
    EXPECT_TRUE(f.model->entries().empty());
    EXPECT_FALSE(f.model->loadError());
    EXPECT_FALSE(f.model->loading());
    EXPECT_FALSE(f.model->current());
    EXPECT_TRUE(f.reader.udids.empty());
    EXPECT_EQ(f.loader.count(), 0u);
}

// A root that cannot be listed is reported, not shown as an empty history.
TEST(WriteHistoryModelTest, UnreadableRootIsAnError) {
    // A regular file stands where the root folder should be, so listing it fails.
    Fixture f;
    writeFile(f.root, "not a folder");
    ASSERT_TRUE(f.run(f.model->open(std::nullopt, f.reader.reader(f.model.get()))));
    EXPECT_TRUE(f.model->deviceIdentifiers().empty());
    EXPECT_FALSE(f.model->selectedUDID());
    EXPECT_TRUE(f.model->entries().empty());
    // Said as every other data-folder failure is, not as the exception's own text.
    EXPECT_EQ(f.model->loadError(), "The data folder cannot be used (\u2068" + f.root.string() +
                                        "\u2069: Not a directory); nothing was written.");
    EXPECT_FALSE(f.model->current());
    EXPECT_TRUE(f.reader.udids.empty());

    // Opening again once the folder is there clears the error.
    fs::remove(f.root);
    f.fill();
    f.makeModel();
    ASSERT_TRUE(f.run(f.model->open(std::nullopt, {})));
    EXPECT_FALSE(f.model->loadError());
    EXPECT_EQ(f.model->entries().size(), 2u);
}

// A preferred device that exists is selected; a missing one (ZZZ) or no preference falls back to
// the first listed device, and the loaded entries belong to the selected device.
TEST(WriteHistoryModelTest, SelectsThePreferredDeviceOrTheFirst) {
    struct Case {
        std::optional<std::string> preferring;
        std::string selected;
    };
    for (const Case& c :
         {Case{std::string("BBB"), "BBB"}, Case{std::string("ZZZ"), "AAA"}, Case{std::nullopt, "AAA"}}) {
        Fixture f;
        f.fill();
        ASSERT_TRUE(f.run(f.model->open(c.preferring, {})));
        EXPECT_EQ(f.model->deviceIdentifiers(), (std::vector<std::string>{"AAA", "BBB"}));
        EXPECT_EQ(f.model->selectedUDID(), c.selected) << c.preferring.value_or("none");
        EXPECT_EQ(f.model->entriesUDID(), c.selected);
    }
}

// With no reader the newest write has no later snapshot to compare against, so its outcome stays
// not recorded; the older one is compared with the newest and shows changes. Only the first phase
// runs, so the loader is called once.
TEST(WriteHistoryModelTest, WithoutReaderTheNewestStaysNotRecorded) {
    Fixture f;
    f.fill();
    ASSERT_TRUE(f.run(f.model->open(std::string("AAA"), {})));
    ASSERT_EQ(f.model->entries().size(), 2u);
    EXPECT_EQ(f.model->entries()[0].outcome, WriteHistoryEntry::Outcome::notRecorded());
    EXPECT_EQ(f.model->entries()[0].provenance, SnapshotProvenance::agent());
    EXPECT_EQ(f.model->entries()[1].provenance, SnapshotProvenance::app());
    EXPECT_EQ(f.model->entries()[1].outcome.kind(), WriteHistoryEntry::Outcome::Kind::changes);
    EXPECT_EQ(f.model->current(), notConnected);
    EXPECT_EQ(f.loader.count(), 1u);
}

// The device folder exists but holds no snapshots, so there is nothing to check and current
// becomes not connected without asking the reader.
TEST(WriteHistoryModelTest, EmptyDeviceFolderAsksNoDevice) {
    Fixture f;
    fs::create_directories(f.root / "AAA");
    ASSERT_TRUE(f.run(f.model->open(std::string("AAA"), f.reader.reader(f.model.get()))));
    EXPECT_EQ(f.model->selectedUDID(), "AAA");
    EXPECT_TRUE(f.model->entries().empty());
    EXPECT_FALSE(f.model->loadError());
    EXPECT_EQ(f.model->current(), notConnected);
    EXPECT_TRUE(f.reader.udids.empty());
}

// Busy, failed and not connected answers are all kept as current, but none of them starts a second
// phase: the loader runs once and the newest entry stays not recorded.
TEST(WriteHistoryModelTest, AnswersOtherThanFreshKeepTheFirstPhase) {
    for (const CurrentLayout& answer : {CurrentLayout::editorBusy(QString::fromUtf8("Applying…")),
                                        CurrentLayout::readFailed(QString::fromUtf8("socket closed")), notConnected}) {
        Fixture f;
        f.fill();
        f.reader.answer(answer);
        ASSERT_TRUE(f.run(f.model->open(std::string("AAA"), f.reader.reader(f.model.get()))));
        EXPECT_EQ(f.reader.udids, std::vector<std::string>{"AAA"});
        EXPECT_EQ(f.model->current(), answer);
        EXPECT_EQ(f.loader.count(), 1u);
        ASSERT_EQ(f.model->entries().size(), 2u);
        EXPECT_EQ(f.model->entries()[0].outcome, WriteHistoryEntry::Outcome::notRecorded());
    }
}

// Holding AAA's load with current (the second phase) lets the test stop the model after the reader
// answered but before the final list arrives.
TEST(WriteHistoryModelTest, FreshReadBuildsTheHistoryAgainAgainstTheDevice) {
    Fixture f;
    f.fill();
    const auto second = f.loader.hold("AAA", true);
    auto done = start(f.model->open(std::string("AAA"), f.reader.reader(f.model.get())));
    ASSERT_TRUE(waitUntil([&] { return f.reader.udids.size() == 1; }));
    // Between the phases the snapshots' list is shown and loading is over.
    EXPECT_EQ(f.reader.loadingWhenCalled, std::vector<bool>{false});
    EXPECT_FALSE(f.model->current());
    ASSERT_EQ(f.model->entries().size(), 2u);
    EXPECT_EQ(f.model->entries()[0].outcome, WriteHistoryEntry::Outcome::notRecorded());

    const auto live = layoutOf(stateC);
    f.reader.answer(CurrentLayout::fresh(live));
    // The second phase runs with loading already off and the fresh answer already set as current.
    ASSERT_TRUE(waitUntil([&] { return second->waiting() == 1; }));
    EXPECT_FALSE(f.model->loading());
    EXPECT_EQ(f.model->current(), CurrentLayout::fresh(live));
    second->open();
    ASSERT_TRUE(waitUntil([&] { return *done; }));

    // The expected list is built straight from the store with the live layout, so the model's
    // second phase must equal it exactly, newest entry measured against the device.
    const auto expected = tessellon::WriteHistory::entries(*f.store, "AAA", live);
    EXPECT_EQ(f.model->entries(), expected);
    EXPECT_EQ(f.model->entries()[0].outcome.comparedTo(), WriteHistoryEntry::Comparand::device());
    ASSERT_EQ(f.loader.calls().size(), 2u);
    EXPECT_FALSE(f.loader.calls()[0].withCurrent);
    EXPECT_TRUE(f.loader.calls()[1].withCurrent);
    EXPECT_FALSE(f.model->loadError());
}

// The second-phase load for AAA fails with a permission error: the first-phase list is emptied
// rather than kept, the error uses the data-folder wording, and current keeps the fresh answer.
TEST(WriteHistoryModelTest, SecondPhaseFailureEmptiesTheList) {
    Fixture f;
    f.fill();
    f.loader.failSecondPhase(f.root / "AAA");
    f.reader.answer(CurrentLayout::fresh(layoutOf(stateC)));
    ASSERT_TRUE(f.run(f.model->open(std::string("AAA"), f.reader.reader(f.model.get()))));
    EXPECT_TRUE(f.model->entries().empty());
    EXPECT_EQ(f.model->loadError(), "The data folder cannot be used (\u2068" + (f.root / "AAA").string() +
                                        "\u2069: Permission denied); nothing was written.");
    EXPECT_EQ(f.model->current(), CurrentLayout::fresh(layoutOf(stateC)));
    EXPECT_FALSE(f.model->loading());
}

// After a normal open of AAA, CCC is made a plain file and selected. Reloading fails to list it,
// and the reader is not asked about CCC: its calls still name only AAA.
TEST(WriteHistoryModelTest, DeviceFolderThatCannotBeListedIsAnError) {
    Fixture f;
    f.fill();
    f.reader.answer(notConnected);
    ASSERT_TRUE(f.run(f.model->open(std::string("AAA"), f.reader.reader(f.model.get()))));
    // A regular file where the device folder is expected.
    fs::create_directories(f.root);
    writeFile(f.root / "CCC", "plain file");
    f.model->setSelectedUDID(std::string("CCC"));
    ASSERT_TRUE(f.run(f.model->reload()));
    EXPECT_TRUE(f.model->entries().empty());
    EXPECT_EQ(f.model->loadError(), "The data folder cannot be used (\u2068" + (f.root / "CCC").string() +
                                        "\u2069: Not a directory); nothing was written.");
    EXPECT_EQ(f.model->current(), notConnected);
    EXPECT_EQ(f.reader.udids, std::vector<std::string>{"AAA"});
    // The list of devices is read by opening only.
    EXPECT_EQ(f.model->deviceIdentifiers(), (std::vector<std::string>{"AAA", "BBB"}));
}

// Four AAA writes at increasing dates. b's snapshot is overwritten with bytes that are not a
// property list, and d's report sidecar is broken.
TEST(WriteHistoryModelTest, CorruptSnapshotAndSidecarStillLoadTheRest) {
    Fixture f;
    const auto a = f.store->save(stateA, "AAA", "gui-apply", Date(100), SnapshotProvenance::app());
    const auto b = f.store->save(stateB, "AAA", "gui-apply", Date(200), SnapshotProvenance::app());
    const auto c = f.store->save(stateC, "AAA", "gui-apply", Date(300), SnapshotProvenance::app());
    const auto d = f.store->save(stateA, "AAA", "gui-apply", Date(400), SnapshotProvenance::app());
    writeFile(b.url, "\x01\x02 not a property list");
    writeFile(d.reportURL(), "{ broken");
    ASSERT_TRUE(f.run(f.model->open(std::string("AAA"), {})));
    // Entries run newest first. c, compared with d, shows changes. b cannot be read, and a, whose
    // next snapshot is b, is unreadable too. d's broken report makes its verification unknown.
    // None of this is a load error.
    const auto& entries = f.model->entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(filenames(entries), (std::vector<std::string>{d.filename(), c.filename(), b.filename(), a.filename()}));
    EXPECT_EQ(entries[1].outcome.kind(), WriteHistoryEntry::Outcome::Kind::changes);
    EXPECT_EQ(entries[2].outcome.kind(), WriteHistoryEntry::Outcome::Kind::unreadable);
    EXPECT_EQ(entries[3].outcome.kind(), WriteHistoryEntry::Outcome::Kind::unreadable);
    EXPECT_EQ(entries[0].verification().kind(), tessellon::WriteVerification::Kind::unknown);
    EXPECT_FALSE(f.model->loadError());
}

// Both first-phase loads are held so the AAA load can be overtaken by a reload of BBB before it
// finishes.
TEST(WriteHistoryModelTest, PickingAnotherDeviceDropsTheEarlierLoad) {
    Fixture f;
    f.fill();
    const auto firstA = f.loader.hold("AAA", false);
    const auto firstB = f.loader.hold("BBB", false);
    auto opened = start(f.model->open(std::string("AAA"), f.reader.reader(f.model.get())));
    ASSERT_TRUE(waitUntil([&] { return firstA->waiting() == 1; }));
    EXPECT_TRUE(f.model->loading());

    f.model->setSelectedUDID(std::string("BBB"));
    auto picked = start(f.model->reload());
    ASSERT_TRUE(waitUntil([&] { return firstB->waiting() == 1; }));
    // Releasing AAA's load after BBB was picked lets the open task end, but its result must be
    // thrown away.
    firstA->open();
    ASSERT_TRUE(waitUntil([&] { return *opened; }));
    // The superseded load changed nothing and did not end the loading.
    EXPECT_TRUE(f.model->entries().empty());
    EXPECT_FALSE(f.model->entriesUDID());
    EXPECT_TRUE(f.model->loading());
    EXPECT_FALSE(f.model->current());

    // The reader is answered before BBB's load is released so the reload can run to the end; only
    // BBB is ever read.
    f.reader.answer(notConnected);
    firstB->open();
    ASSERT_TRUE(waitUntil([&] { return *picked; }));
    EXPECT_FALSE(f.model->loading());
    EXPECT_EQ(f.model->entriesUDID(), "BBB");
    ASSERT_EQ(f.model->entries().size(), 1u);
    EXPECT_EQ(f.model->entries()[0].snapshot.udid, "BBB");
    EXPECT_EQ(f.reader.udids, std::vector<std::string>{"BBB"});
}

// While another device loads, the entries shown still name the device they belong to.
TEST(WriteHistoryModelTest, EntriesKeepTheirDeviceUntilTheNextListArrives) {
    // Selecting BBB changes the selection at once, while the entries and their device stay AAA's
    // until BBB's list is delivered.
    Fixture f;
    f.fill();
    ASSERT_TRUE(f.run(f.model->open(std::string("AAA"), {})));
    ASSERT_EQ(f.model->entriesUDID(), "AAA");
    const auto gate = f.loader.hold("BBB", false);
    f.model->setSelectedUDID(std::string("BBB"));
    auto picked = start(f.model->reload());
    ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 1; }));
    EXPECT_EQ(f.model->selectedUDID(), "BBB");
    EXPECT_EQ(f.model->entriesUDID(), "AAA");
    EXPECT_EQ(f.model->entries().size(), 2u);
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return *picked; }));
    EXPECT_EQ(f.model->entriesUDID(), "BBB");
}

// Two reader calls are left pending at once, so an answer to the first arrives after a reload has
// begun.
TEST(WriteHistoryModelTest, SupersededReaderAnswerIsDropped) {
    Fixture f;
    f.fill();
    auto opened = start(f.model->open(std::string("AAA"), f.reader.reader(f.model.get())));
    ASSERT_TRUE(waitUntil([&] { return f.reader.udids.size() == 1; }));
    auto first = f.reader;  // keeps the first call's pending answer
    f.reader.rearm();
    auto again = start(f.model->reload());
    ASSERT_TRUE(waitUntil([&] { return f.reader.udids.size() == 2; }));
    // The stale fresh answer ends the open task without setting current and without starting a
    // second phase.
    first.answer(CurrentLayout::fresh(layoutOf(stateC)));
    ASSERT_TRUE(waitUntil([&] { return *opened; }));
    EXPECT_FALSE(f.model->current());
    EXPECT_EQ(f.loader.count(), 2u);  // two first phases, no second phase
    // The live call's failed answer is taken as current; being not fresh, it loads nothing more.
    f.reader.answer(CurrentLayout::readFailed(QString::fromUtf8("gone")));
    ASSERT_TRUE(waitUntil([&] { return *again; }));
    EXPECT_EQ(f.model->current(), CurrentLayout::readFailed(QString::fromUtf8("gone")));
    EXPECT_EQ(f.loader.count(), 2u);
}

// Clearing the selection and reloading clears current (one signal) and the entries, and emits no
// loading change because nothing is loaded.
TEST(WriteHistoryModelTest, EveryReloadStartsWithoutCurrent) {
    Fixture f;
    f.fill();
    f.reader.answer(notConnected);
    ASSERT_TRUE(f.run(f.model->open(std::string("AAA"), f.reader.reader(f.model.get()))));
    ASSERT_EQ(f.model->current(), notConnected);
    QSignalSpy currentSpy(f.model.get(), &WriteHistoryModel::currentChanged);
    QSignalSpy loadingSpy(f.model.get(), &WriteHistoryModel::loadingChanged);
    f.model->setSelectedUDID(std::nullopt);
    ASSERT_TRUE(f.run(f.model->reload()));
    EXPECT_FALSE(f.model->current());
    EXPECT_EQ(currentSpy.count(), 1);
    EXPECT_TRUE(f.model->entries().empty());
    EXPECT_FALSE(f.model->entriesUDID());
    EXPECT_EQ(loadingSpy.count(), 0);
}

// Re-selecting the same device and reloading the same data changes no listed property, so none of
// their signals fire.
TEST(WriteHistoryModelTest, EqualAssignmentsAreSilent) {
    Fixture f;
    f.fill();
    ASSERT_TRUE(f.run(f.model->open(std::string("AAA"), {})));
    QSignalSpy selected(f.model.get(), &WriteHistoryModel::selectedUDIDChanged);
    QSignalSpy entries(f.model.get(), &WriteHistoryModel::entriesChanged);
    QSignalSpy udid(f.model.get(), &WriteHistoryModel::entriesUDIDChanged);
    QSignalSpy devices(f.model.get(), &WriteHistoryModel::deviceIdentifiersChanged);
    QSignalSpy error(f.model.get(), &WriteHistoryModel::loadErrorChanged);
    QSignalSpy current(f.model.get(), &WriteHistoryModel::currentChanged);
    QSignalSpy loading(f.model.get(), &WriteHistoryModel::loadingChanged);
    f.model->setSelectedUDID(std::string("AAA"));
    ASSERT_TRUE(f.run(f.model->reload()));
    EXPECT_EQ(selected.count(), 0);
    EXPECT_EQ(entries.count(), 0);
    EXPECT_EQ(udid.count(), 0);
    EXPECT_EQ(devices.count(), 0);
    EXPECT_EQ(error.count(), 0);
    EXPECT_EQ(current.count(), 2);  // cleared, then not connected again
    EXPECT_EQ(loading.count(), 2);  // on and off
    // A different device does emit the selection signal, once.
    f.model->setSelectedUDID(std::string("BBB"));
    EXPECT_EQ(selected.count(), 1);
}

// A device saved after opening does not appear, since only open lists devices.
TEST(WriteHistoryModelTest, ReloadNeverRereadsTheDeviceList) {
    Fixture f;
    f.fill();
    ASSERT_TRUE(f.run(f.model->open(std::nullopt, {})));
    f.store->save(stateA, "CCC", "gui-apply", Date(500), SnapshotProvenance::app());
    ASSERT_TRUE(f.run(f.model->reload()));
    EXPECT_EQ(f.model->deviceIdentifiers(), (std::vector<std::string>{"AAA", "BBB"}));
}

// The revealer receives the snapshot's own property-list file, not its report.
TEST(WriteHistoryModelTest, RevealHandsOverTheSnapshotFile) {
    Fixture f;
    f.fill();
    std::vector<fs::path> revealed;
    f.model->setRevealer([&](const fs::path& p) { revealed.push_back(p); });
    ASSERT_TRUE(f.run(f.model->open(std::string("AAA"), {})));
    f.model->reveal(f.model->entries()[0].snapshot);
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0], f.model->entries()[0].snapshot.url);
    EXPECT_EQ(revealed[0].extension(), ".plist");
}

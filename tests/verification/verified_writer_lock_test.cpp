// Two writers to one device in separate processes, sharing the device through a
// file: the device's write lock is a real flock, never mocked.
#include "writer_test_support.h"

#include "snapshots/snapshot_test_support.h"
#include "tessellon/fileio/file_io.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace tessellon;
using namespace tessellon::build;
using namespace writer_test;
using snapshot_test::Pipe;
using snapshot_test::spawn;
using snapshot_test::waitExit;

// A device whose icon state lives in a file, so every process sees one home screen.
// `beforeSend` runs just before a state is written.
class FileBackedSession : public SpringBoardSession {
public:
    explicit FileBackedSession(std::filesystem::path file) : file_(std::move(file)) {}

    std::function<void()> beforeSend;

    TransportKind transport() const override { return TransportKind::usb; }
    PlistValue getIconState() override { return PlistValue::fromPlistData(fileio::readFile(file_)); }
    void setIconState(PlistValue sent) override {
        if (beforeSend) beforeSend();
        fileio::writeAtomically(file_, sent.plistData(PlistFormat::binary));
    }
    PlistValue getHomeScreenIconMetrics() override { return metricsReply(); }
    Bytes getIconPNGData(const std::string&) override { throw std::logic_error("not used by the writer"); }
    Bytes getHomeScreenWallpaperPNGData() override { throw std::logic_error("not used by the writer"); }
    std::int64_t getInterfaceOrientation() override { throw std::logic_error("not used by the writer"); }

private:
    std::filesystem::path file_;
};

HomeScreenLayout lockedDeviceLayout() {
    return layout(dock{app("com.a"), app("com.b")}, pages{{app("com.c"), app("com.d")}, {app("com.e")}});
}

// Two different edits of the device layout.
HomeScreenLayout firstTarget() {
    HomeScreenLayout l = lockedDeviceLayout();
    std::swap(l.pages[0].entries[0], l.pages[1].entries[0]);
    return l;
}
HomeScreenLayout secondTarget() {
    HomeScreenLayout l = lockedDeviceLayout();
    std::swap(l.dock.entries[0], l.dock.entries[1]);
    return l;
}

// What a child's execute ended with, as one word.
std::string outcome(const VerifiedWriter& writer, const WritePlan& plan) {
    try {
        return writer.execute(plan, std::string("mcp-apply"), SnapshotProvenance::agent()).verifiedClean() ? "clean"
                                                                                                           : "unclean";
    } catch (const WriteError& error) {
        return error.kind() == WriteError::Kind::stalePlan ? "stale" : "write-error";
    } catch (...) {
        return "error";
    }
}

// A device kept in a file that several processes write through their own writers.
class VerifiedWriterLockTest : public ::testing::Test {
protected:
    VerifiedWriterLockTest() {
        fileio::writeAtomically(deviceFile, LayoutCodec::encode(lockedDeviceLayout()).plistData(PlistFormat::binary));
    }

    VerifiedWriter writer(std::shared_ptr<FileBackedSession> session) const {
        return VerifiedWriter(
            session, store, udid, installed, 3.0, [](double) {}, [] { return Date(752000000.25); });
    }

    // A writer in a child process that stops just before it sends, until `proceed` says go;
    // `act` runs it, and what it returns reaches `result`.
    pid_t spawnStoppedBeforeSend(Pipe& sending, Pipe& proceed, Pipe& result,
                                 const std::function<std::string(const VerifiedWriter&)>& act) const {
        const pid_t child = spawn([&]() {
            sending.closeRead();
            proceed.closeWrite();
            result.closeRead();
            auto session = std::make_shared<FileBackedSession>(deviceFile);
            session->beforeSend = [&] {
                sending.send("sending");
                proceed.waitByte();
            };
            result.send(act(writer(session)));
            return 0;
        });
        sending.closeWrite();
        proceed.closeRead();
        result.closeWrite();
        return child;
    }

    TempFolder temp;
    const std::string udid = "00008101-000A";
    const std::filesystem::path deviceFile = temp.path() / "device.plist";
    const std::shared_ptr<SnapshotStore> store = std::make_shared<SnapshotStore>(temp.path() / "Snapshots");
    const AppIdentifierSet installed{"com.a", "com.b", "com.c", "com.d", "com.e"};
};

TEST_F(VerifiedWriterLockTest, ASecondWriterWaitsForTheFirstThenFindsItsPlanStale) {
    auto makeWriter = [&](std::shared_ptr<FileBackedSession> session) { return writer(session); };

    // Both plans are made against the same state, as two agents previewing at once.
    const auto planner = std::make_shared<FileBackedSession>(deviceFile);
    const WritePlan firstPlan = makeWriter(planner).plan(firstTarget(), {}, {});
    const WritePlan secondPlan = makeWriter(planner).plan(secondTarget(), {}, {});
    ASSERT_TRUE(firstPlan.canExecute() && secondPlan.canExecute());

    // The first writer stops just before it sends, after its stale check and snapshot.
    Pipe sending, proceed, firstResult;
    const pid_t first = spawnStoppedBeforeSend(
        sending, proceed, firstResult, [&](const VerifiedWriter& writer) { return outcome(writer, firstPlan); });
    ASSERT_TRUE(sending.waitByte());

    Pipe secondResult;
    const pid_t second = spawn([&]() {
        secondResult.closeRead();
        secondResult.send(outcome(makeWriter(std::make_shared<FileBackedSession>(deviceFile)), secondPlan));
        return 0;
    });
    secondResult.closeWrite();

    // The kernel shows the second writer queued on the device's write lock, before its
    // stale check: it has neither read, snapshotted nor sent anything.
    const std::filesystem::path lockFile = store->deviceFolder(udid) / ".write-lock";
    ASSERT_TRUE(snapshot_test::waitUntilBlockedOnFlock(second, snapshot_test::inodeOf(lockFile)));
    EXPECT_FALSE(secondResult.readable());
    EXPECT_EQ(snapshotFiles(*store, udid).size(), 1u);

    proceed.send("go");
    EXPECT_EQ(waitExit(first), 0);
    EXPECT_EQ(firstResult.readAll(), "clean\n");
    EXPECT_EQ(waitExit(second), 0);
    EXPECT_EQ(secondResult.readAll(), "stale\n");

    // The first write stands; the second wrote nothing and left no snapshot.
    EXPECT_EQ(PlistValue::fromPlistData(fileio::readFile(deviceFile)), LayoutCodec::encode(firstTarget()));
    const auto snapshots = store->snapshots(udid);
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(store->load(snapshots[0]), LayoutCodec::encode(lockedDeviceLayout()));
}

TEST_F(VerifiedWriterLockTest, ASecondWriterGivesUpWithTheHolderNamedThenSucceedsOnceItIsDone) {
    auto makeWriter = [&](std::shared_ptr<FileBackedSession> session) {
        VerifiedWriter made = writer(session);
        made.setLockWaitSeconds(0.3);
        return made;
    };
    const auto planner = std::make_shared<FileBackedSession>(deviceFile);
    const WritePlan firstPlan = makeWriter(planner).plan(firstTarget(), {}, {});

    // The desktop app's write, in a process of its own, stops just before it sends.
    Pipe sending, proceed, firstResult;
    const pid_t first = spawnStoppedBeforeSend(sending, proceed, firstResult, [&](const VerifiedWriter& writer) {
        return std::string(
            writer.execute(firstPlan, std::string("gui-apply"), SnapshotProvenance::app()).verifiedClean() ? "clean"
                                                                                                           : "unclean");
    });
    ASSERT_TRUE(sending.waitByte());

    const auto session = std::make_shared<FileBackedSession>(deviceFile);
    const WritePlan secondPlan = makeWriter(session).plan(secondTarget(), {}, {});
    std::vector<WriteStep> steps;
    try {
        makeWriter(session).execute(secondPlan, std::string("mcp-apply"), SnapshotProvenance::agent(),
                                    [&](WriteStep step) { steps.push_back(step); });
        ADD_FAILURE() << "the second write ran while the first held the device";
    } catch (const DeviceBusyError& error) {
        ASSERT_TRUE(error.holder().has_value());
        EXPECT_EQ(error.holder()->processID, first);
        EXPECT_EQ(error.holder()->writer, SnapshotProvenance::app());
        const std::string named = "(the desktop app, process " + std::to_string(first) + "); nothing was written";
        EXPECT_NE(error.sentence("iPhone").find(named), std::string::npos) << error.sentence("iPhone");
        EXPECT_EQ(error.sentence("iPhone").rfind("another write to iPhone has been in progress since ", 0), 0u);
    }
    // It only waited: nothing read for a stale check, no snapshot, nothing sent.
    EXPECT_EQ(steps, std::vector<WriteStep>{WriteStep::waitingForDevice});
    EXPECT_EQ(snapshotFiles(*store, udid).size(), 1u);

    proceed.send("go");
    EXPECT_EQ(waitExit(first), 0);
    EXPECT_EQ(firstResult.readAll(), "clean\n");

    // Retried after the first is done, against the device as it now is, it goes through.
    const WriteReport retried = makeWriter(session).execute(makeWriter(session).plan(secondTarget(), {}, {}),
                                                            std::string("mcp-apply"), SnapshotProvenance::agent());
    EXPECT_TRUE(retried.verifiedClean()) << retried.outcomeSummary();
    EXPECT_EQ(snapshotFiles(*store, udid).size(), 2u);
    EXPECT_EQ(LayoutCodec::decode(store->load(retried.snapshot)), firstTarget());
}

TEST(VerifiedWriterLockFile, TheLockIsHeldThroughTheReadBackAndOnlyForItsDevice) {
    TempFolder temp;
    const auto store = std::make_shared<SnapshotStore>(temp.path());
    const std::filesystem::path lockFile = store->deviceFolder("DEV") / ".write-lock";
    auto session = std::make_shared<FakeSession>(LayoutCodec::encode(lockedDeviceLayout()));
    // Whether another process could take the lock, asked from a child at each step.
    auto othersCanLock = [&](const std::filesystem::path& file) {
        const pid_t probe = spawn([&]() {
            std::filesystem::create_directories(file.parent_path());
            const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0) return 2;
            return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1;
        });
        return waitExit(probe) == 0;
    };
    std::vector<std::string> seen;
    session->beforeGet[1] = [&](FakeSession&) { seen.push_back(othersCanLock(lockFile) ? "free" : "held"); };
    session->beforeGet[2] = [&](FakeSession&) {
        seen.push_back(othersCanLock(lockFile) ? "free" : "held");
        seen.push_back(othersCanLock(store->deviceFolder("OTHER") / ".write-lock") ? "other free" : "other held");
    };
    const AppIdentifierSet installed{"com.a", "com.b", "com.c", "com.d", "com.e"};
    const VerifiedWriter writer(session, store, "DEV", installed, 3.0,
                                [&](double) { seen.push_back(othersCanLock(lockFile) ? "free" : "held"); });
    const WritePlan plan = writer.plan(firstTarget(), {}, {});
    session->gets = 0;
    seen.clear();
    const WriteReport report = writer.execute(plan, std::string("gui-apply"), SnapshotProvenance::app());
    EXPECT_TRUE(report.verifiedClean());
    // Stale check, settle, read-back: held at each; another device's lock stays free.
    EXPECT_EQ(seen, (std::vector<std::string>{"held", "held", "held", "other free"}));
    EXPECT_TRUE(othersCanLock(lockFile)) << "released once the write is done";

    // A failing stale check releases it too.
    session->state = LayoutCodec::encode(secondTarget());
    session->beforeGet.clear();
    EXPECT_THROW(writer.execute(plan, std::string("gui-apply"), SnapshotProvenance::app()), WriteError);
    EXPECT_TRUE(othersCanLock(lockFile));
}

} // namespace

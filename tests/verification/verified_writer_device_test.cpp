// The verified write end to end: the device link against the simulated device, a
// real snapshot store in a temporary folder.

#include "writer_test_support.h"

#include "simdevice/simdevice.h"
#include "tessellon/transport/device_connection.h"
#include "tessellon/verification/springboard_normalization.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <utility>

namespace {

using namespace tessellon;
using namespace tessellon::build;
using namespace writer_test;

// One device identifier shared by the scenario, the connection and every writer, so the snapshot
// store and the simulator's write counts are looked up under the same key.
const std::string udid = "00008110-00E2E0000000001E";

// The layout the simulated device starts with: Safari and Mail in the dock, a first page of com.a,
// com.b and a Tools folder, and a second page of com.c and com.d. Snapshot checks compare against
// it as the state a write replaced.
HomeScreenLayout simulatedDeviceLayout() {
    return layout(dock{app("com.apple.mobilesafari", "Safari"), app("com.apple.mobilemail", "Mail")},
                  pages{{app("com.a"), app("com.b"), folder("Tools", {{app("com.t1"), app("com.t2")}})},
                        {app("com.c"), app("com.d")}});
}

// Mail and com.c swapped, com.d left out, and an app that is not installed added.
HomeScreenLayout targetLayout() {
    // Worked through by CleanWriteWithDropAndPutBack: com.gone is not among the installed apps, so
    // it is dropped. com.d is omitted, so it comes back at the end of the second page. The device
    // ends with com.apple.mobilemail then com.d on that page.
    return layout(dock{app("com.apple.mobilesafari", "Safari"), app("com.c")},
                  pages{{app("com.a"), app("com.b"), folder("Tools", {{app("com.t1"), app("com.t2")}})},
                        {app("com.apple.mobilemail", "Mail"), app("com.gone", "Gone")}});
}

// An earlier read of this device that still had com.gone.
HomeScreenLayout earlierRead() { return layout(dock{app("com.gone", "Gone")}); }

// Installs eight apps, using each identifier for both of the first two fields. com.gone is not
// among them, which is what makes it an uninstalled app in every plan here. The icon state is the
// encoded starting layout.
simdevice::DeviceScenario scenario() {
    simdevice::DeviceScenario device;
    device.udid = udid;
    for (const char* id :
         {"com.apple.mobilesafari", "com.apple.mobilemail", "com.a", "com.b", "com.c", "com.d", "com.t1", "com.t2"}) {
        device.installedApps.push_back({id, id, std::nullopt});
    }
    device.iconState = LayoutCodec::encode(simulatedDeviceLayout());
    device.changeIconModDateOnRead = true;
    return device;
}

// Every test must call start before using the connection. The simulator is given its device, then
// started, and only then is the link opened to its socket.
class VerifiedWriterDeviceTest : public ::testing::Test {
protected:
    // By default the connection's own sleeper records into linkSleeps instead of waiting, so tests
    // can see which sleeper took the settle.
    void start(simdevice::DeviceScenario device = scenario()) {
        start(std::move(device), [this](double s) { linkSleeps.push_back(s); });
    }
    // requestTimeout is read here, so a test that lowers it must do so before calling start.
    void start(simdevice::DeviceScenario device, std::function<void(double)> linkSleeper) {
        sim.addDevice(std::move(device));
        sim.start();
        DeviceLinkOptions options;
        options.socketPath = sim.socketPath();
        options.sleeper = std::move(linkSleeper);
        options.requestTimeout = requestTimeout;
        connection = DeviceConnection::connect(udid, false, 1, 0, options);
    }
    // connection stays null when a test never called start, hence the check before closing.
    void TearDown() override {
        if (connection) connection->close();
        sim.stop();
    }

    // A writer on the connection's session with an instant settle.
    VerifiedWriter writer() {
        // Settle is 3.0 s, and the sleeper only records into sleeps. CleanWriteWithDropAndPutBack
        // therefore expects sleeps to be exactly {3.0}, and a stale plan leaves it empty.
        return VerifiedWriter(connection->session(), store, udid, connection, 3.0,
                              [this](double s) { sleeps.push_back(s); });
    }

    TempFolder temp;
    // Members are built in declaration order, so temp exists before the store is given its path.
    std::shared_ptr<SnapshotStore> store = std::make_shared<SnapshotStore>(temp.path());
    simdevice::Simulator sim;
    std::shared_ptr<DeviceConnection> connection;
    std::vector<double> sleeps;
    std::vector<double> linkSleeps; // the connection's own sleeper
    // Tests that withhold a reply lower this to 1.0. The failure then arrives in about a second,
    // matching the "within 1 s" cause and staying under the 10 s bound.
    double requestTimeout = defaultDeviceRequestTimeout;

    // A write whose `request` the device never answers: armed from the start, or only once
    // the write settles (so the read-back goes unanswered, not the stale check).
    void expectUnansweredWriteEndsIn(const std::string& request, bool armWhenSettling, WriteFailure::Phase phase) {
        // Set before start, because start copies the timeout into the link options.
        requestTimeout = 1.0;
        start();
        const WritePlan plan = writer().plan(targetLayout(), connection->deviceContext(), {earlierRead()}, {});
        ASSERT_TRUE(plan.canExecute());
        simdevice::Fault withhold;
        withhold.channel = simdevice::Channel::springboard;
        withhold.request = request;
        withhold.action = simdevice::Fault::Action::withholdReply;
        // When armed only on settling, the fault is added from the progress callback. The
        // getIconState of the stale check is then still answered, and only the read-back goes
        // unanswered.
        if (!armWhenSettling) sim.addFault(withhold);
        std::vector<WriteStep> steps;
        auto progress = [&](WriteStep step) {
            steps.push_back(step);
            if (armWhenSettling && step == WriteStep::settling) sim.addFault(withhold);
        };

        // Times the write to show the time-out, not some longer wait, ended it.
        const auto started = std::chrono::steady_clock::now();
        try {
            writer().execute(plan, "mcp-apply", SnapshotProvenance::agent(), progress);
            ADD_FAILURE() << "the write verified without an answer";
            return;
        } catch (const WriteError& error) {
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
            ASSERT_EQ(error.kind(), WriteError::Kind::failed);
            const WriteFailure& failure = *error.failure();
            EXPECT_EQ(failure.phase(), phase);
            EXPECT_EQ(failure.causeDescription(), "The device did not answer within 1 s");
            EXPECT_NE(error.description().find("The device did not answer within 1 s"), std::string::npos);
            // The snapshot is named and holds the state the write replaced.
            EXPECT_NE(failure.recoveryAdvice().find(failure.snapshot().url.string()), std::string::npos);
            EXPECT_EQ(SpringBoardNormalization::identityForm(LayoutCodec::decode(store->load(failure.snapshot()))),
                      SpringBoardNormalization::identityForm(simulatedDeviceLayout()));
            // The expected summary comes from a WriteFailure built from the same phase, plan and
            // snapshot. This checks that the summary follows from those three.
            EXPECT_EQ(failure.outcomeSummary(),
                      WriteFailure(phase, plan, failure.snapshot(), nullptr, {}).outcomeSummary());
        }
        const std::vector<WriteStep> all = {WriteStep::takingSnapshot, WriteStep::writing, WriteStep::settling,
                                            WriteStep::readingBack};
        // Worked example: a failure in the sending phase stops after takingSnapshot and writing,
        // which is two steps. A readBack failure reaches all four, and comparing is never reached.
        EXPECT_EQ(steps,
                  std::vector<WriteStep>(all.begin(), all.begin() + (phase == WriteFailure::Phase::sending ? 2 : 4)));
        // The channel went with the time-out: the link counts as lost.
        EXPECT_FALSE(connection->isAlive());
        // The device took the write before it fell silent, which both reports allow for
        // ("may or may not have received it"; "sent and acknowledged").
        EXPECT_EQ(sim.iconStateWrites(udid), 1);
        // Even though unverified, the device holds exactly what the normalization predicts for
        // this plan's target, baseline and installed apps.
        EXPECT_EQ(SpringBoardNormalization::identityForm(LayoutCodec::decode(sim.iconState(udid))),
                  SpringBoardNormalization::identityForm(
                      SpringBoardNormalization::predictedReadBack(plan.target, plan.baseline, plan.installedApps)));
    }
};

// Checks that exactly one snapshot exists and that it is the report's. Its report file is on disk,
// its record's report matches the returned one, and its content is the starting layout.
void expectReportBesideSnapshot(const SnapshotStore& store, const WriteReport& report) {
    const auto saved = store.snapshots(udid);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].url, report.snapshot.url);
    EXPECT_TRUE(std::filesystem::exists(saved[0].reportURL()));
    ASSERT_TRUE(saved[0].record.has_value()) << saved[0].recordError.value_or("");
    ASSERT_TRUE(saved[0].record->report.has_value());
    EXPECT_EQ(saved[0].record->report->verifiedClean, report.verifiedClean());
    EXPECT_EQ(saved[0].record->report->unexpectedDifferences, report.unexpectedDifferences);
    EXPECT_EQ(saved[0].record->report->expectedNormalizations, report.expectedNormalizations);
    EXPECT_EQ(SpringBoardNormalization::identityForm(LayoutCodec::decode(store.load(saved[0]))),
              SpringBoardNormalization::identityForm(simulatedDeviceLayout()));
}

// Two issues are expected, in this order. uninstalledApp comes from com.gone and omittedApp from
// com.d. Neither blocks execution.
TEST_F(VerifiedWriterDeviceTest, CleanWriteWithDropAndPutBack) {
    start();
    const DeviceContext context = connection->deviceContext();
    const WritePlan plan = writer().plan(targetLayout(), context, {earlierRead()}, {});
    ASSERT_TRUE(plan.canExecute()) << WriteError::validationFailed(plan.issues).description();
    std::vector<ValidationRule> rules;
    for (const auto& issue : plan.issues) rules.push_back(issue.rule());
    EXPECT_EQ(rules, (std::vector<ValidationRule>{ValidationRule::uninstalledApp, ValidationRule::omittedApp}));
    // Only com.gone is predicted to be dropped. com.d is put back, not dropped.
    ASSERT_EQ(plan.predictedAppDrops().size(), 1u);

    std::vector<WriteStep> steps;
    const WriteReport report = writer().execute(plan, "mcp-apply", SnapshotProvenance::agent(),
                                                [&](WriteStep step) { steps.push_back(step); });
    EXPECT_TRUE(report.verifiedClean()) << report.outcomeSummary();
    EXPECT_EQ(steps, (std::vector<WriteStep>{WriteStep::takingSnapshot, WriteStep::writing, WriteStep::settling,
                                             WriteStep::readingBack, WriteStep::comparing}));
    EXPECT_FALSE(report.expectedNormalizations.empty());
    ASSERT_EQ(report.observedAppDrops.size(), 1u);
    EXPECT_EQ(report.observedAppDrops[0].displayIdentifier, "com.gone");
    EXPECT_EQ(report.transport, TransportKind::usb);
    EXPECT_EQ(sleeps, (std::vector<double>{3.0}));
    EXPECT_EQ(sim.iconStateWrites(udid), 1);
    EXPECT_EQ(report.outcomeSummary(),
              "Applied the requested layout (2 pages and 2 dock entries requested). 1 app dropped as predicted: Gone "
              "(com.gone). No differences beyond the predicted normalizations. The result differs from the requested "
              "layout as listed in expected normalizations.");

    // The device now holds the target without com.gone and with com.d back at the end of its page.
    const HomeScreenLayout onDevice = LayoutCodec::decode(sim.iconState(udid));
    // Mail and com.d now share the second page. com.gone is gone and com.d sits after Mail.
    EXPECT_EQ(SpringBoardNormalization::identityForm(onDevice),
              SpringBoardNormalization::identityForm(
                  layout(dock{app("com.apple.mobilesafari"), app("com.c")},
                         pages{{app("com.a"), app("com.b"), folder("Tools", {{app("com.t1"), app("com.t2")}})},
                               {app("com.apple.mobilemail"), app("com.d")}})));
    // The snapshot records the agent provenance the write was executed with.
    expectReportBesideSnapshot(*store, report);
    EXPECT_EQ(store->snapshots(udid)[0].record->provenance, SnapshotProvenance::agent());
}

TEST_F(VerifiedWriterDeviceTest, AReadBackTheDeviceNeverAnswersEndsUnverifiedInReadBack) {
    // Armed on settling, so the stale check succeeds and only the read-back times out.
    expectUnansweredWriteEndsIn("getIconState", true, WriteFailure::Phase::readBack);
}

TEST_F(VerifiedWriterDeviceTest, PerturbedWriteIsUnclean) {
    // The device swaps the first two entries of home page 1 after its own normalisation.
    simdevice::DeviceScenario perturbed = scenario();
    // Per the scenario's comment, this swaps the first two entries of home page 1 after the
    // device's own normalization.
    perturbed.perturbation.swap = simdevice::WritePerturbation::Swap{1, 0, 1};
    start(perturbed);

    // Uses the plan overload without an explicit device context.
    const WritePlan plan = writer().plan(targetLayout(), {earlierRead()}, {});
    const WriteReport report = writer().execute(plan, "gui-apply", SnapshotProvenance::app());
    EXPECT_FALSE(report.verifiedClean());
    // state index 0 is the dock, so home page 1 is state[1]. Worked example: com.a and com.b trade
    // places, which gives one difference for each slot.
    EXPECT_EQ(report.unexpectedDifferences,
              (std::vector<LayoutDifference>{{"state[1][0].displayIdentifier", "\"com.a\" -> \"com.b\""},
                                             {"state[1][1].displayIdentifier", "\"com.b\" -> \"com.a\""}}));
    ASSERT_TRUE(report.recoveryAdvice().has_value());
    EXPECT_NE(report.recoveryAdvice()->find(report.snapshot.url.string()), std::string::npos);
    expectReportBesideSnapshot(*store, report);
}

TEST_F(VerifiedWriterDeviceTest, ChangeOnTheDeviceBetweenPlanAndExecuteWritesNothing) {
    start();
    const WritePlan plan = writer().plan(targetLayout(), connection->deviceContext(), {earlierRead()}, {});
    HomeScreenLayout changed = simulatedDeviceLayout();
    // Swaps pages[1], which is the second home page. It surfaces as state[2] in the differences,
    // one past its page index because the dock is state[0].
    std::swap(changed.pages[1].entries[0], changed.pages[1].entries[1]);
    sim.setIconState(udid, LayoutCodec::encode(changed));

    try {
        writer().execute(plan, "mcp-apply", SnapshotProvenance::agent());
        ADD_FAILURE() << "the stale plan was executed";
    } catch (const WriteError& error) {
        EXPECT_EQ(error.kind(), WriteError::Kind::stalePlan);
        EXPECT_EQ(error.differences(),
                  (std::vector<LayoutDifference>{{"state[2][0].displayIdentifier", "\"com.c\" -> \"com.d\""},
                                                 {"state[2][1].displayIdentifier", "\"com.d\" -> \"com.c\""}}));
    }
    // A stale plan is caught before anything is written. There is no write, no snapshot and no
    // settle.
    EXPECT_EQ(sim.iconStateWrites(udid), 0);
    EXPECT_TRUE(store->snapshots(udid).empty());
    EXPECT_TRUE(sleeps.empty());
}

// What the fresh read after a misdelivered setIconState should conclude. landed means the write is
// on the device, notTaken means the device refused it, and unknown means the fresh read could not
// be made.
enum class AstrayOutcome { landed, notTaken, unknown };
struct AstrayCase {
    std::string name;
    simdevice::Fault::Action action;
    AstrayOutcome expect;
    // When set, the fresh link after the settle cannot be made.
    bool deviceUnreachable = false; // the fresh link cannot be made
};

// Lets the test framework print each case by its name in failure messages.
void PrintTo(const AstrayCase& c, std::ostream* out) { *out << c.name; }

class VerifiedWriterAstrayTest : public VerifiedWriterDeviceTest, public ::testing::WithParamInterface<AstrayCase> {};

// The write's request went out, and then its answer did not come as it should: the device,
// read over a fresh link after the settle, says what happened. Only when that read fails too
// is the outcome unknown.
TEST_P(VerifiedWriterAstrayTest, AWriteWhoseAnswerGoesAstrayIsReadAfresh) {
    using Action = simdevice::Fault::Action;
    const AstrayCase& c = GetParam();
    // Lowered before start so the withholdReply case gives up after about a second.
    requestTimeout = 1.0;
    start();
    // writerFor builds the writer from the connection itself. Its settle goes through the
    // connection's sleeper, which records into linkSleeps.
    const VerifiedWriter w = writerFor(connection, store);
    const WritePlan plan = w.plan(targetLayout(), connection->deviceContext(), {earlierRead()}, {});
    ASSERT_TRUE(plan.canExecute());
    simdevice::Fault fault;
    fault.channel = simdevice::Channel::springboard;
    fault.request = "setIconState";
    fault.action = c.action;
    // Only the errorReply case uses this text. It reappears in the notTaken cause as "refused
    // setIconState: InvalidIconState".
    fault.errorText = "InvalidIconState";
    sim.addFault(fault);
    // Refuses both the usbmux Connect and the lockdown StartService, so no fresh link can be
    // opened to read the device after the settle.
    if (c.deviceUnreachable) {
        for (auto [channel, request] : {std::pair{simdevice::Channel::usbmux, "Connect"},
                                        std::pair{simdevice::Channel::lockdown, "StartService"}}) {
            simdevice::Fault refuse;
            refuse.channel = channel;
            refuse.request = request;
            refuse.action = Action::refuse;
            refuse.times = -1;
            sim.addFault(refuse);
        }
    }

    // Either a report or an error is kept, so each expected outcome can be checked after the call.
    std::optional<WriteReport> report;
    std::optional<WriteError> error;
    try {
        report = w.execute(plan, "mcp-apply", SnapshotProvenance::agent());
    } catch (const WriteError& e) {
        error = e;
    }
    // The snapshot is taken before sending, so exactly one exists whatever the fault.
    const auto saved = store->snapshots(udid);
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_TRUE(saved[0].record.has_value());
    // A landed write verifies clean but is flagged unacknowledged. Unlike an unanswered read-back,
    // the connection stays alive.
    if (c.expect == AstrayOutcome::landed) {
        ASSERT_TRUE(report.has_value()) << error->description();
        EXPECT_TRUE(report->verifiedClean()) << report->outcomeSummary();
        EXPECT_TRUE(report->unacknowledged.has_value());
        EXPECT_EQ(report->snapshot.url, saved[0].url);
        EXPECT_EQ(sim.iconStateWrites(udid), 1);
        EXPECT_TRUE(connection->isAlive());
        expectReportBesideSnapshot(*store, *report);
        return;
    }
    ASSERT_TRUE(error.has_value());
    ASSERT_EQ(error->kind(), WriteError::Kind::failed);
    const WriteFailure& failure = *error->failure();
    EXPECT_EQ(failure.phase(), WriteFailure::Phase::sending);
    EXPECT_TRUE(failure.writeWasSent());
    EXPECT_EQ(failure.snapshot().url, saved[0].url);
    // The record stays in the sending state because the delivery was never confirmed.
    EXPECT_EQ(saved[0].record->sendState, SendState::sending);
    // notTaken means the device answered with an error and recorded no write. unknown means the
    // write did land, one write counted, but the failed fresh read could not show it.
    if (c.expect == AstrayOutcome::notTaken) {
        EXPECT_EQ(failure.delivery(), WriteFailure::Delivery::notTaken);
        EXPECT_EQ(failure.causeDescription(), "protocol error: the device refused setIconState: InvalidIconState");
        EXPECT_EQ(sim.iconStateWrites(udid), 0);
    } else {
        EXPECT_EQ(failure.delivery(), WriteFailure::Delivery::unknown);
        EXPECT_EQ(sim.iconStateWrites(udid), 1);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Faults, VerifiedWriterAstrayTest, ::testing::Values(
    AstrayCase{"closeBeforeReply", simdevice::Fault::Action::closeBeforeReply, AstrayOutcome::landed},
    AstrayCase{"closeMidHeader", simdevice::Fault::Action::closeMidHeader, AstrayOutcome::landed},
    AstrayCase{"closeMidFrame", simdevice::Fault::Action::closeMidFrame, AstrayOutcome::landed},
    AstrayCase{"coalesceReply", simdevice::Fault::Action::coalesceReply, AstrayOutcome::landed},
    AstrayCase{"withholdReply", simdevice::Fault::Action::withholdReply, AstrayOutcome::landed},
    AstrayCase{"errorReply", simdevice::Fault::Action::errorReply, AstrayOutcome::notTaken},
    AstrayCase{"closeBeforeReplyUnreachable", simdevice::Fault::Action::closeBeforeReply, AstrayOutcome::unknown, true}),
    [](const ::testing::TestParamInfo<AstrayCase>& info) { return info.param.name; });
// clang-format on

TEST_F(VerifiedWriterDeviceTest, ConnectionWriterSettlesThroughTheConnectionsSleeper) {
    start();
    const VerifiedWriter w = writerFor(connection, store);
    // writerFor uses the default settle and takes its udid from the connection.
    EXPECT_EQ(w.settleSeconds(), VerifiedWriter::defaultSettleSeconds);
    EXPECT_EQ(w.udid(), udid);
    const WritePlan plan = w.plan(targetLayout(), {earlierRead()}, {});
    // Planning alone never sleeps.
    EXPECT_TRUE(linkSleeps.empty());
    const WriteReport report = w.execute(plan, "gui-apply", SnapshotProvenance::app());
    // The one settle goes through the connection's sleeper, never the fixture's sleeps.
    EXPECT_EQ(linkSleeps, std::vector<double>{VerifiedWriter::defaultSettleSeconds});
    EXPECT_TRUE(sleeps.empty());
    EXPECT_TRUE(report.verifiedClean()) << report.outcomeSummary();
    expectReportBesideSnapshot(*store, report);
}

// Without a sleeper of its own the connection's writer really waits the settle.
TEST_F(VerifiedWriterDeviceTest, ConnectionWriterWithoutASleeperWaitsTheRealSettle) {
    // A null sleeper leaves the connection without one of its own.
    start(scenario(), nullptr);
    const VerifiedWriter w = writerFor(connection, store);
    const WritePlan plan = w.plan(targetLayout(), {earlierRead()}, {});
    const auto started = std::chrono::steady_clock::now();
    const WriteReport report = w.execute(plan, "gui-apply", SnapshotProvenance::app());
    // At least three seconds must really pass for the settle.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3000));
    EXPECT_TRUE(report.verifiedClean()) << report.outcomeSummary();
}

} // namespace

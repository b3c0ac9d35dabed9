/*
 * Exercises VerifiedWriter against a fake SpringBoard session, a fake installed-app provider and a
 * snapshot store kept in a temporary folder. A plan reads the device's icon state and metrics,
 * diffs the target layout against that baseline and validates the target. Execute then re-reads
 * the device to reject a stale plan, takes a snapshot, sends the target, sleeps for the settle
 * time and reads back to build a report that is saved beside the snapshot. Every writer a test
 * builds shares the fixture's session, store, recorded sleeps and clock. Tests swap those members
 * out before calling writer() when a case needs fresh ones, and use hooks keyed by the fake's read
 * count to act at the stale check or at the read-back.
 */
#include "writer_test_support.h"

#include "snapshots/snapshot_test_support.h"
#include "support/file_bytes.h"
#include "tessellon/fileio/file_io.h"
#include "tessellon/state/layout_diff.h"
#include "tessellon/transport/transport_error.h"
#include "tessellon/validation/layout_validator.h"
#include "tessellon/verification/springboard_normalization.h"
#include "tessellon/verification/write_report_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <stop_token>
#include <thread>

#include <sys/mount.h>
#include <unistd.h>

namespace {

using namespace tessellon;
using namespace tessellon::build;
using namespace writer_test;
using Phase = WriteFailure::Phase;

// Baseline the fake device starts with: a dock of com.a and com.b, a first page of com.c, a Tools
// folder holding com.d and a small widget, and a second page of com.e. com.a carries an
// iconModDate and a bundleVersion. These are keys the device owns, and the stale check must ignore
// changes to them.
HomeScreenLayout deviceLayout() {
    App a = app("com.a", "A");
    a.iconModDate = Date(100);
    a.bundleVersion = "1";
    return layout(dock{a, app("com.b")},
                  pages{{app("com.c"), folder("Tools", {{app("com.d")}}), widget("small", "com.w")}, {app("com.e")}});
}

// The device layout with com.c and com.e swapped.
HomeScreenLayout movedLayout() {
    HomeScreenLayout l = deviceLayout();
    // pages[0].entries[0] is com.c and pages[1].entries[0] is com.e, so after the swap com.e leads
    // page one and com.c stands alone on page two. Any plan towards this layout therefore has a
    // non-empty diff against the device.
    std::swap(l.pages[0].entries[0], l.pages[1].entries[0]);
    return l;
}

// Applies a change to the decoded form of an icon state.
PlistValue edited(const PlistValue& wire, const std::function<void(HomeScreenLayout&)>& change) {
    // The change runs on the decoded layout and the result is re-encoded. The value returned is
    // LayoutCodec's encoding of the edited layout, not the input wire patched in place.
    HomeScreenLayout l = LayoutCodec::decode(wire);
    change(l);
    return LayoutCodec::encode(l);
}

// Removes top-level app entries with the given displayIdentifier from the dock and from each page.
// Folder contents are not searched. Normalize hooks use this to make the fake device discard
// com.ghost as it takes a write.
void removeApp(HomeScreenLayout& l, const std::string& id) {
    auto filter = [&](Page& page) {
        std::erase_if(page.entries, [&](const LayoutEntry& e) { return e.app() && e.app()->displayIdentifier == id; });
    };
    filter(l.dock);
    for (auto& page : l.pages) filter(page);
}

// Returns the WriteError that body throws, and lets any other exception type propagate. When
// nothing is thrown, the test is marked failed and an empty stalePlan error is returned, only so
// the caller still has a value to inspect.
template <class F>
WriteError catchWriteError(F&& body) {
    try {
        body();
    } catch (const WriteError& error) {
        return error;
    }
    ADD_FAILURE() << "no WriteError was thrown";
    return WriteError::stalePlan({});
}

// Fixture whose members feed every writer the tests build. Reassigning store or session affects
// only writers made afterwards, because writer() reads the members at the moment it is called.
class VerifiedWriterTest : public ::testing::Test {
protected:
    // Declared before store: members are built in declaration order, so the folder exists by the
    // time the store is made in it.
    TempFolder temp;
    // Default snapshot store. Tests that need an empty history, or snapshot counts that start at
    // zero, replace it with one in their own folder.
    std::shared_ptr<SnapshotStore> store = std::make_shared<SnapshotStore>(temp.path());
    // Device identifier under which the store files and lists snapshots, and which planSavedLayout
    // compares with a payload's source.
    const std::string udid = "00008101-000A";
    // Fake device, starting with the encoded deviceLayout. Its log names each request in order,
    // and tests clear the log to look only at what execute sends.
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>(LayoutCodec::encode(deviceLayout()));
    // Installed-app source holding the five identifiers of deviceLayout. Its calls count shows
    // whether a plan asked it at all.
    std::shared_ptr<FakeProvider> provider =
        std::make_shared<FakeProvider>(std::set<std::string>{"com.a", "com.b", "com.c", "com.d", "com.e"});
    // Settle delays the writer asked for, recorded instead of slept. A value of {3.0} shows that a
    // settle happened with the default time, and an empty list shows that none did.
    std::vector<double> sleeps;
    // Clock the writers read for snapshot stamps. Tests move it on by 60 seconds before a second
    // snapshot so the two are stamped apart.
    Date now = Date(752000000.25);

    // Builds a writer over the current session, store and provider, with the sleep and clock hooks
    // bound to this fixture. The writer must not outlive the fixture. The default settle of 3.0 is
    // why tests expect sleeps to be {3.0}.
    VerifiedWriter writer(double settle = 3.0) {
        return VerifiedWriter(
            session, store, udid, provider, settle, [this](double s) { sleeps.push_back(s); }, [this] { return now; });
    }
    // Like writer(), but with a fixed installed set in place of the provider. Passing nullopt
    // means no list is available, and the provider is then never asked.
    VerifiedWriter fixedWriter(std::optional<AppIdentifierSet> installed) {
        return VerifiedWriter(
            session, store, udid, std::move(installed), 3.0, [this](double s) { sleeps.push_back(s); },
            [this] { return now; });
    }
    // Snapshots of this device in the current store. The restore test shows that the newest comes
    // first, which is why tests read front() or [0] after a write.
    std::vector<Snapshot> snapshots() const { return store->snapshots(udid); }
};

// Planning asks the provider once, reads the icon state and then the metrics, and fills every part
// of the plan from those replies, without sending anything.
TEST_F(VerifiedWriterTest, PlanReadsTheDeviceAndValidates) {
    const PlistValue wire = session->state;
    const WritePlan plan = writer().plan(movedLayout(), {}, {});
    EXPECT_EQ(provider->calls, 1);
    EXPECT_EQ(session->log, (std::vector<std::string>{"getIconState", "getHomeScreenIconMetrics"}));
    EXPECT_EQ(plan.target, movedLayout());
    EXPECT_EQ(plan.baselineWire, wire);
    EXPECT_EQ(plan.baseline, LayoutCodec::decode(wire));
    EXPECT_EQ(plan.installedApps, provider->ids);
    EXPECT_EQ(plan.transport, TransportKind::usb);
    EXPECT_EQ(plan.changes, LayoutDiff::diff(plan.baseline, plan.target));
    EXPECT_FALSE(plan.changes.empty());
    EXPECT_EQ(plan.savedLayoutName, std::nullopt);
    // Rebuilds the validation context the writer is expected to use: metrics from metricsReply(),
    // the provider's ids and the decoded baseline, with two empty collections.
    const ValidationContext context(DeviceMetrics::fromWire(metricsReply()), provider->ids, plan.baseline, {}, {});
    EXPECT_EQ(plan.issues, LayoutValidator::validate(movedLayout(), context));
    EXPECT_TRUE(plan.canExecute());
    // Only the two planning reads reach the device, and planning takes no snapshot.
    EXPECT_TRUE(session->log.size() == 2 && snapshots().empty());
}

// With the provider failing, the log stays empty. This shows that the installed list is fetched
// before getIconState is sent.
TEST_F(VerifiedWriterTest, AFailingProviderFailsThePlanBeforeAnyRead) {
    // connectionClosed is thrown to the caller as it is, not wrapped in a WriteError.
    provider->error = std::make_exception_ptr(TransportError::connectionClosed());
    EXPECT_THROW(writer().plan(movedLayout(), {}, {}), TransportError);
    EXPECT_TRUE(session->log.empty());
}

TEST_F(VerifiedWriterTest, PlanningPassesDeviceErrorsThroughUnchanged) {
    // getErrors is keyed by the number of the read; read 1 is the plan's getIconState.
    session->getErrors[1] = std::make_exception_ptr(TransportError::timeout("getIconState", 1));
    try {
        writer().plan(movedLayout(), {}, {});
        ADD_FAILURE() << "no error";
    } catch (const TransportError& error) {
        EXPECT_EQ(error, TransportError::timeout("getIconState", 1));
    }
    // Clearing the errors lets the next read succeed. Its reply is a bare string, which is a valid
    // plist but not an icon state.
    session->getErrors.clear();
    // An answer of another shape broke the protocol, and says which request it answered.
    session->state = PlistValue::string("not an icon state");
    try {
        writer().plan(movedLayout(), {}, {});
        ADD_FAILURE() << "no error";
    } catch (const TransportError& error) {
        // The shape mismatch becomes a protocolError, and its description names the request that
        // got the bad answer.
        EXPECT_EQ(error.kind(), TransportError::Kind::protocolError);
        EXPECT_NE(error.description().find("getIconState"), std::string::npos) << error.description();
    }
}

// With no installed list at all, the plan still forms, with an installedListUnavailable issue
// first. The provider is not consulted.
TEST_F(VerifiedWriterTest, FixedInstalledListMayBeUnavailable) {
    const WritePlan plan = fixedWriter(std::nullopt).plan(movedLayout(), {}, {});
    EXPECT_EQ(plan.installedApps, std::nullopt);
    ASSERT_FALSE(plan.issues.empty());
    EXPECT_EQ(plan.issues.front().rule(), ValidationRule::installedListUnavailable);
    EXPECT_EQ(provider->calls, 0);
}

// A DeviceContext carries a baseline and metrics, and may carry an installed list and the
// baseline's wire. When the context carries what the plan needs, neither the device nor the
// provider is asked.
TEST_F(VerifiedWriterTest, ContextPlansAskTheProviderOnlyWithoutAList) {
    DeviceContext context;
    context.baseline = deviceLayout();
    context.metrics = DeviceMetrics::fromWire(metricsReply());
    // com.b has no display name, yet its identifier still lands in the installed set.
    context.installedApps = std::vector<InstalledApp>{{"com.a", "A"}, {"com.b", std::nullopt}};
    context.baselineWire = session->state;

    const WritePlan withList = writer().plan(movedLayout(), context, {}, {});
    EXPECT_EQ(provider->calls, 0);
    EXPECT_TRUE(session->log.empty());
    EXPECT_EQ(withList.installedApps, (AppIdentifierSet{"com.a", "com.b"}));
    // The plan keeps the context's wire rather than re-encoding the baseline.
    EXPECT_EQ(withList.baselineWire, *context.baselineWire);

    context.installedApps.reset();
    context.baselineWire.reset();
    // Without the list the provider is asked once, yet the device still goes unread. The baseline
    // wire then comes from encoding the context's baseline.
    const WritePlan withoutList = writer().plan(movedLayout(), context, {}, {});
    EXPECT_EQ(provider->calls, 1);
    EXPECT_TRUE(session->log.empty());
    EXPECT_EQ(withoutList.installedApps, provider->ids);
    EXPECT_EQ(withoutList.baselineWire, LayoutCodec::encode(deviceLayout()));
}

// KnownPlanParts lets a caller hand over changes, a summary, issues and an installed set it
// already worked out. This test pins down when each one is taken as given and when the writer
// works it out again.
TEST_F(VerifiedWriterTest, KnownPartsAreKeptAndKnownIssuesOnlyForTheContextsOwnList) {
    DeviceContext context;
    context.baseline = deviceLayout();
    context.metrics = DeviceMetrics::fromWire(metricsReply());
    context.installedApps = std::vector<InstalledApp>{{"com.a", "A"}, {"com.b", std::nullopt}};
    const WritePlan fresh = writer().plan(movedLayout(), context, {}, {});
    ASSERT_FALSE(fresh.summary().empty());
    ASSERT_FALSE(fresh.changes.empty());

    // Told apart from what the writer would work out itself.
    KnownPlanParts known;
    // A difference and an issue that no real diff or validation of these layouts would produce, so
    // finding them in the plan proves they were copied over.
    known.changes = std::vector<LayoutDifference>{{"state", "known"}};
    // An empty summary, set against the non-empty one of the fresh plan.
    known.summary = std::vector<LayoutChange>{};
    known.issues = std::vector<ValidationIssue>{
        ValidationIssue(ValidationSeverity::warning, ValidationRule::emptyPage, "page[9]", "known")};
    const WritePlan kept = writer().plan(movedLayout(), context, {}, {}, known);
    EXPECT_EQ(kept.changes, *known.changes);
    EXPECT_TRUE(kept.summary().empty());
    EXPECT_EQ(kept.issues, *known.issues);
    EXPECT_EQ(kept.target, fresh.target);
    // With known.installed unset, the installed set comes from the context's own list.
    EXPECT_EQ(kept.installedApps, context.installedIdentifiers());

    // Installed identifiers the caller built are taken as given, where the context has its list.
    known.installed = AppIdentifierSet{"com.known"};
    // Once known.installed is set and the context has its list, the caller's set is used as it is.
    EXPECT_EQ(writer().plan(movedLayout(), context, {}, {}, known).installedApps, known.installed);

    // Trusted sources, or a list the provider gives, may find other issues: validated afresh
    // (the known issue is none of the writer's own).
    const std::vector<HomeScreenLayout> trusting{deviceLayout()};
    // With trusted layouts passed in, validation runs again: the issues equal those of a plan made
    // without known parts, so the known issue is dropped.
    EXPECT_EQ(writer().plan(movedLayout(), context, trusting, {}, known).issues,
              writer().plan(movedLayout(), context, trusting, {}).issues);
    context.installedApps.reset();
    // With the context's list removed, the provider is asked and validation runs again. The known
    // changes are still kept, though.
    const WritePlan withoutList = writer().plan(movedLayout(), context, {}, {}, known);
    EXPECT_EQ(withoutList.issues, writer().plan(movedLayout(), context, {}, {}).issues);
    EXPECT_EQ(withoutList.changes, *known.changes);
    // Without the context's list the writer's own source answers, not the caller's set.
    EXPECT_EQ(withoutList.installedApps, writer().plan(movedLayout(), context, {}, {}).installedApps);
    EXPECT_NE(withoutList.installedApps, known.installed);
}

// A saved layout is planned from its bytes, the udid it came from and a name. Only layouts saved
// from this device are trusted to vouch for their own apps.
TEST_F(VerifiedWriterTest, SavedLayoutsAreTrustedOnlyFromThisDevice) {
    HomeScreenLayout saved = movedLayout();
    // com.gone is not in the provider's installed set.
    saved.pages[1].entries.emplace_back(app("com.gone", "Gone"));
    const Bytes payload = LayoutCodec::encodeData(saved, PlistFormat::binary);

    const WritePlan own = writer().planSavedLayout(payload, udid, "Morning");
    EXPECT_EQ(own.savedLayoutName, "Morning");
    EXPECT_EQ(own.target, saved);
    std::vector<ValidationRule> rules;
    for (const auto& issue : own.issues) rules.push_back(issue.rule());
    // From this device, the only issue is uninstalledApp, for com.gone.
    EXPECT_EQ(rules, (std::vector<ValidationRule>{ValidationRule::uninstalledApp}));

    // A local type with payload, source.udid and name members is enough for planSavedLayout's
    // single-argument form.
    struct Source {
        Bytes payload;
        struct {
            std::string udid;
        } source;
        std::string name;
    };
    const WritePlan foreign = writer().planSavedLayout(Source{payload, {"OTHER-DEVICE"}, "Evening"});
    EXPECT_EQ(foreign.savedLayoutName, "Evening");
    rules.clear();
    for (const auto& issue : foreign.issues) rules.push_back(issue.rule());
    // From another device, the layout and its apps are flagged as cross-device, and the missing
    // app becomes a predicted drop instead of an uninstalled-app issue.
    EXPECT_EQ(rules, (std::vector<ValidationRule>{ValidationRule::crossDeviceApp, ValidationRule::crossDeviceLayout,
                                                  ValidationRule::predictedAppDrops}));
}

// An unexecutable plan is refused before any device traffic: the log stays empty, with not even a
// stale-check read, no snapshot is taken and no settle happens.
TEST_F(VerifiedWriterTest, PlanWithErrorsSendsNothing) {
    HomeScreenLayout target = movedLayout();
    // An empty dock is what makes this target fail validation; the assertion below confirms that
    // the plan cannot execute.
    target.dock.entries.clear();
    const WritePlan plan = writer().plan(target, {}, {});
    ASSERT_FALSE(plan.canExecute());
    session->log.clear();

    const WriteError error = catchWriteError([&] { writer().execute(plan, "gui-apply", SnapshotProvenance::app()); });
    EXPECT_EQ(error.kind(), WriteError::Kind::validationFailed);
    EXPECT_EQ(error.issues(), plan.issues);
    EXPECT_TRUE(session->log.empty());
    EXPECT_TRUE(snapshots().empty());
    EXPECT_TRUE(sleeps.empty());
}

// Changing iconModDate and bundleVersion on the device between plan and execute does not count as
// a change to the layout.
TEST_F(VerifiedWriterTest, DeviceOwnedKeysNeverMakeAPlanStale) {
    const WritePlan plan = writer().plan(movedLayout(), {}, {});
    session->state = edited(session->state, [](HomeScreenLayout& l) {
        l.dock.entries[0].app()->iconModDate = Date(999);
        l.dock.entries[0].app()->bundleVersion = "7.1";
        l.dock.entries[1].app()->iconModDate = Date(5);
    });
    const WriteReport report = writer().execute(plan, "mcp-apply", SnapshotProvenance::agent());
    EXPECT_TRUE(report.verifiedClean());
    // The snapshot holds the fresh read whole, device-owned keys included.
    EXPECT_EQ(LayoutCodec::decode(store->load(report.snapshot)).dock.entries[0].app()->iconModDate, Date(999));
}

// Swapping the two dock apps on the device after planning is a real layout change, so execute
// stops at the stale check.
TEST_F(VerifiedWriterTest, AMovedIconMakesThePlanStale) {
    const WritePlan plan = writer().plan(movedLayout(), {}, {});
    session->state =
        edited(session->state, [](HomeScreenLayout& l) { std::swap(l.dock.entries[0], l.dock.entries[1]); });
    session->log.clear();

    const WriteError error = catchWriteError([&] { writer().execute(plan, "gui-apply", SnapshotProvenance::app()); });
    EXPECT_EQ(error.kind(), WriteError::Kind::stalePlan);
    // The differences compare the plan's wire with the device's current wire under the root name
    // "state", so the dock's first slot is state[0][0].
    EXPECT_EQ(error.differences(), LayoutDiff::diff(plan.baselineWire, session->state, "state"));
    ASSERT_FALSE(error.differences().empty());
    // rfind with position 0 is a starts-with test: the first difference lies in the dock's first
    // entry.
    EXPECT_EQ(error.differences().front().path.rfind("state[0][0]", 0), 0u);
    // Only the stale-check read was sent, with no set and no snapshot.
    EXPECT_EQ(session->log, (std::vector<std::string>{"getIconState"}));
    EXPECT_TRUE(snapshots().empty());
}

// A plan from a device connection keeps the reply it was read from; the stale check then
// compares the re-read's bytes first.
TEST_F(VerifiedWriterTest, TheStaleCheckComparesTheReplysBytesFirst) {
    // When the plan keeps its reply's bytes, the stale check compares those first and compares
    // trees only if they differ. An XML encoding of the same state is therefore still not stale.
    struct Case {
        std::string name;
        PlistFormat planned; // how the plan's reply was encoded
        bool changeOnDevice; // a move on the device before the re-read
        bool stale;
    };
    const std::vector<Case> cases = {
        {"the same bytes", PlistFormat::binary, false, false},
        {"other bytes for the same state", PlistFormat::xml, false, false},
        {"a change on the device", PlistFormat::binary, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh session. With givesData set, the fake answers reads as
        // getIconStateData.
        session = std::make_shared<FakeSession>(LayoutCodec::encode(deviceLayout()));
        session->givesData = true;
        WritePlan plan = writer().plan(movedLayout(), {}, {});
        // Replaces the kept bytes with the case's encoding; for XML they differ from the binary
        // bytes the device will send again.
        plan.baselineWireData = plan.baselineWire.plistData(c.planned);
        const PlistValue changed = edited(
            session->state, [](HomeScreenLayout& l) { std::swap(l.pages[0].entries[0], l.pages[0].entries[1]); });
        // beforeGet[gets + 1] runs just before the stale check's read. It captures changed by
        // reference, which lives to the end of the loop body.
        if (c.changeOnDevice) session->beforeGet[session->gets + 1] = [&](FakeSession& s) { s.state = changed; };
        session->log.clear();
        // The store is shared across cases, so the count is taken relative to what earlier cases
        // saved.
        const std::size_t before = snapshots().size();

        if (c.stale) {
            const WriteError error =
                catchWriteError([&] { writer().execute(plan, "gui-apply", SnapshotProvenance::app()); });
            EXPECT_EQ(error.kind(), WriteError::Kind::stalePlan);
            EXPECT_EQ(error.differences(), LayoutDiff::diff(plan.baselineWire, changed, "state"));
            EXPECT_FALSE(error.differences().empty());
            EXPECT_EQ(session->log, (std::vector<std::string>{"getIconStateData"}));
            EXPECT_EQ(snapshots().size(), before);
            continue;
        }
        const WriteReport report = writer().execute(plan, "gui-apply", SnapshotProvenance::app());
        EXPECT_TRUE(report.verifiedClean());
        // The read-back too is asked for as bytes.
        EXPECT_EQ(session->log, (std::vector<std::string>{"getIconStateData", "setIconState", "getIconStateData"}));
        const Bytes saved = fileio::readFile(report.snapshot.url);
        // The snapshot file decodes to the plan's baseline tree.
        EXPECT_EQ(PlistValue::fromPlistData(saved), plan.baselineWire);
        EXPECT_EQ(snapshots().size(), before + 1);
        // The record keeps the plan's baseline as the snapshot file holds it.
        const Snapshot recorded = snapshots().front();
        ASSERT_TRUE(recorded.record && recorded.record->report) << recorded.recordError.value_or("");
        // The record holds the binary encoding of the tree, and that equals the file's bytes. In
        // the XML case this shows that the file is not the XML bytes the plan kept.
        EXPECT_EQ(recorded.record->report->baselineWire, plan.baselineWire.plistData(PlistFormat::binary));
        EXPECT_EQ(recorded.record->report->baselineWire, saved);
    }
}

// The snapshot of an unchanged device, written from the plan's layout, holds the bytes its
// icon state's tree writes, whatever that state holds.
TEST_F(VerifiedWriterTest, AnUnchangedDevicesSnapshotHoldsTheTreesBytes) {
    // An app dict with keys the codec does not name, an integer bundleVersion, a multibyte UTF-8
    // name, a negative date and a data value.
    const PlistValue awkwardApp = PlistValue::dict({{"a", PlistValue::string("first")},
                                                    {"bundleIdentifier", PlistValue::string("com.a")},
                                                    {"bundleVersion", PlistValue::integer(7)},
                                                    {"displayIdentifier", PlistValue::string("com.a")},
                                                    {"displayName", PlistValue::string("Caf\xC3\xA9 \xF0\x9F\x98\x80")},
                                                    {"iconModDate", PlistValue::date(Date(-12.5))},
                                                    {"z", PlistValue::data({0, 1, 2})}});
    // A folder whose displayName looks like a bundle identifier, with an empty second inner list
    // and an extra real-valued key.
    const PlistValue awkwardFolder = PlistValue::dict(
        {{"displayName", PlistValue::string("com.a")},
         {"iconLists",
          PlistValue::array({PlistValue::array({LayoutCodec::encodeEntry(LayoutEntry(app("com.b", "displayName")))}),
                             PlistValue::array()})},
         {"listType", PlistValue::string("folder")},
         {"m", PlistValue::real(-1.5)}});
    // A large captured icon state, and an awkward one whose second list also holds a bare integer,
    // a dict with no known keys and a widget.
    const std::vector<std::pair<std::string, PlistValue>> states = {
        {"large fixture",
         PlistValue::fromPlistData(test_support::fileBytes(QUORVANE_TEST_DATA_DIR "/iconstate/large.bplist"))},
        {"awkward", PlistValue::array({PlistValue::array({awkwardApp}),
                                       PlistValue::array({awkwardFolder, PlistValue::integer(5),
                                                          PlistValue::dict({{"odd", PlistValue::string("1.0")}}),
                                                          LayoutCodec::encodeEntry(widget("small", "com.w"))})})},
    };
    for (const auto& [name, state] : states) {
        SCOPED_TRACE(name);
        session = std::make_shared<FakeSession>(state);
        session->givesData = true;
        // No installed list, so the provider cannot affect the result.
        const VerifiedWriter w = fixedWriter(std::nullopt);
        HomeScreenLayout target = LayoutCodec::decode(state);
        // An extra empty page gives the plan a change. A plan without changes would write nothing
        // and take no snapshot.
        target.pages.push_back(Page{});
        WritePlan plan = w.plan(target, {}, {});
        plan.issues.clear(); // the fixture is larger than the test device's grid: not what is looked at here
        plan.baselineWireData = state.plistData(PlistFormat::binary); // as a device connection keeps it
        // The bytes that the snapshot and the record are expected to hold: the binary encoding of
        // the plan's tree.
        const Bytes tree = plan.baselineWire.plistData(PlistFormat::binary);
        session->log.clear();

        const WriteReport report = w.execute(plan, "gui-apply", SnapshotProvenance::app());
        // The re-read was the plan's reply again.
        EXPECT_EQ(session->log, (std::vector<std::string>{"getIconStateData", "setIconState", "getIconStateData"}));
        EXPECT_EQ(fileio::readFile(report.snapshot.url), tree);
        const Snapshot recorded = store->snapshots(udid).front();
        ASSERT_TRUE(recorded.record && recorded.record->report) << recorded.recordError.value_or("");
        EXPECT_EQ(recorded.record->report->baselineWire, tree);
    }
}

// A failure of the stale check's read is thrown as the TransportError itself, and since it comes
// before the snapshot, nothing is saved.
TEST_F(VerifiedWriterTest, AReReadErrorPassesThroughWithNothingSaved) {
    const WritePlan plan = writer().plan(movedLayout(), {}, {});
    // gets + 1 is the stale check's read, the first read after planning.
    session->getErrors[session->gets + 1] = std::make_exception_ptr(TransportError::connectionClosed());
    EXPECT_THROW(writer().execute(plan, "gui-apply", SnapshotProvenance::app()), TransportError);
    EXPECT_TRUE(snapshots().empty());
}

// A program told to end begins no write: asked for before execute, or while the stale check
// reads the device (as a tree or as the reply's bytes), the write is refused with no snapshot
// and nothing sent. Asked for once the snapshot is taken, the write runs on to its report.
TEST_F(VerifiedWriterTest, AStopBeforeTheSnapshotRefusesTheWriteAndAfterItLetsItFinish) {
    // Five points at which the stop is asked for. Stops before the snapshot refuse the write;
    // stops from the send on let it finish.
    enum class When { beforeExecute, staleCheck, send, readBack };
    struct Case {
        std::string name;
        When when;
        bool bytes; // the device gives its replies' bytes and the plan keeps them
        bool refused;
    };
    const std::vector<Case> cases = {
        {"before execute", When::beforeExecute, false, true},
        {"during the stale check", When::staleCheck, false, true},
        {"during the stale check of the reply's bytes", When::staleCheck, true, true},
        {"during the send", When::send, false, false},
        {"during the read-back", When::readBack, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder and store, so "no snapshot" and "one snapshot" can be
        // checked absolutely.
        TempFolder folder;
        store = std::make_shared<SnapshotStore>(folder.path());
        session = std::make_shared<FakeSession>(LayoutCodec::encode(deviceLayout()));
        session->givesData = c.bytes;
        WritePlan plan = writer().plan(movedLayout(), {}, {});
        // In the bytes cases the plan keeps binary reply bytes, so the stale check is the bytes
        // comparison.
        if (c.bytes) plan.baselineWireData = plan.baselineWire.plistData(PlistFormat::binary);
        session->log.clear();

        std::stop_source ending;
        VerifiedWriter stoppable = writer();
        // The token is checked by the writer itself; setting it does not stop anything by itself.
        stoppable.setStop(ending.get_token());
        const auto stop = [&ending](FakeSession&) { ending.request_stop(); };
        switch (c.when) {
        case When::beforeExecute: ending.request_stop(); break;
        // The stop arrives just before the stale check's read. The read still happens and is
        // logged, and then the write is refused.
        case When::staleCheck: session->beforeGet[session->gets + 1] = stop; break;
        case When::send:
            // normalize runs as the fake takes setIconState, so the stop lands in the middle of
            // the send.
            session->normalize = [&ending](const PlistValue& sent) {
                ending.request_stop();
                return sent;
            };
            break;
        // gets + 2 is the read-back, the second read after planning.
        case When::readBack: session->beforeGet[session->gets + 2] = stop; break;
        }

        if (c.refused) {
            try {
                stoppable.execute(std::move(plan), "gui-apply", SnapshotProvenance::app());
                ADD_FAILURE() << "written";
            } catch (const WriteStoppedError& error) {
                // A refusal reports FailureKind::ending, and its message says that nothing was
                // written.
                EXPECT_EQ(error.failureKind(), FailureKind::ending);
                EXPECT_NE(std::string(error.what()).find("nothing was written"), std::string::npos);
            }
            EXPECT_EQ(std::count(session->log.begin(), session->log.end(), "setIconState"), 0);
            // Before execute, no request is sent at all; during the stale check, only that one
            // read is sent.
            EXPECT_EQ(session->log.size(), c.when == When::beforeExecute ? 0u : 1u);
            EXPECT_TRUE(snapshots().empty());
            continue;
        }
        const WriteReport report = stoppable.execute(std::move(plan), "gui-apply", SnapshotProvenance::app());
        // The stop was asked for, yet the write completed, was verified clean and left one
        // snapshot.
        EXPECT_TRUE(ending.stop_requested());
        EXPECT_TRUE(report.verifiedClean());
        EXPECT_EQ(session->state, LayoutCodec::encode(movedLayout()));
        EXPECT_EQ(snapshots().size(), 1u);
    }
}

// Told to end while it waits for another write to the device, a writer is refused as one told to
// end before its write, not as a busy device: it was not kept out, it gave up.
TEST_F(VerifiedWriterTest, AStopWhileWaitingForAnotherWriteRefusesTheWriteAsEnding) {
    // Another writer holds the device's write lock for the whole test. The writer's progress
    // callback asks for a stop as soon as it reports waiting, and the wait must end as a stop, not
    // as a busy device.
    WritePlan plan = writer().plan(movedLayout(), {}, {});
    session->log.clear();
    // Held with this process's id and agent provenance, as another writer would hold it.
    const fileio::FileLock other =
        store->lockDeviceForWriting(udid, {::getpid(), SnapshotProvenance::agent(), now}, 0.0);
    std::stop_source ending;
    VerifiedWriter stoppable = writer();
    stoppable.setStop(ending.get_token());
    std::vector<WriteStep> steps;
    const auto progress = [&](WriteStep step) {
        steps.push_back(step);
        if (step == WriteStep::waitingForDevice) ending.request_stop();
    };
    EXPECT_THROW(stoppable.execute(std::move(plan), "gui-apply", SnapshotProvenance::app(), progress),
                 WriteStoppedError);
    // waitingForDevice is the only step reported, so the stop ended the wait before the snapshot
    // step.
    EXPECT_EQ(steps, std::vector<WriteStep>{WriteStep::waitingForDevice});
    // An empty log shows that the device lock is taken before the stale-check read.
    EXPECT_TRUE(session->log.empty());
    EXPECT_TRUE(snapshots().empty());
}

// The same while another holder of the device folder's own lock (a program reading the folder)
// keeps out the snapshot, or the making of the device's write-lock file: no snapshot, nothing sent.
TEST_F(VerifiedWriterTest, AStopWhileWaitingForTheSnapshotFolderRefusesTheWriteAsEnding) {
    // A FolderLock held on the device folder blocks the writer in flock. Where that happens
    // depends on whether the write-lock file already exists.
    struct Case {
        const char* name;
        bool lockFileMade;
        bool bytes; // the plan keeps the reply's bytes, as a device connection does
        std::vector<WriteStep> steps;
    };
    const Case cases[] = {
        {"the snapshot waits", true, false, {WriteStep::takingSnapshot}},
        {"the snapshot of the reply's bytes waits", true, true, {WriteStep::takingSnapshot}},
        {"the write-lock file waits to be made", false, false, {WriteStep::waitingForDevice}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder root;
        store = std::make_shared<SnapshotStore>(root.path());
        session = std::make_shared<FakeSession>(LayoutCodec::encode(deviceLayout()));
        session->givesData = c.bytes;
        WritePlan plan = writer().plan(movedLayout(), {}, {});
        if (c.bytes) plan.baselineWireData = plan.baselineWire.plistData(PlistFormat::binary);
        session->log.clear();
        // The device folder must exist before it can be locked.
        const std::filesystem::path folder = store->deviceFolder(udid);
        std::filesystem::create_directories(folder);
        // With the lock file already made, the writer gets past waitingForDevice and blocks at the
        // snapshot. Without it, the writer blocks while making the file.
        if (c.lockFileMade) snapshot_test::writeLockFile(folder / ".write-lock");
        // Kept in an optional so the helper thread can release it early.
        std::optional<fileio::FolderLock> other(std::in_place, folder);
        std::stop_source ending;
        VerifiedWriter stoppable = writer();
        stoppable.setStop(ending.get_token());
        // Waits until this process is blocked in flock on the folder's inode, then asks for the
        // stop. It then polls about every millisecond, up to 60000 times, for the block to end.
        std::thread signal([&] {
            const ino_t inode = snapshot_test::inodeOf(folder);
            if (!snapshot_test::waitUntilBlockedOnFlock(::getpid(), inode)) ADD_FAILURE() << "the writer never waited";
            ending.request_stop();
            // A writer deaf to the stop would wait for ever: it is let through, to fail below.
            bool waiting = true;
            for (int attempt = 0; waiting && attempt < 60000; ++attempt) {
                waiting = snapshot_test::blockedOnFlock(::getpid(), inode);
                if (waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Still blocked after the polls: releasing the lock lets execute return, so the test
            // fails on its assertions instead of hanging.
            if (waiting) other.reset();
        });
        std::vector<WriteStep> steps;
        const auto progress = [&steps](WriteStep step) { steps.push_back(step); };
        EXPECT_THROW(stoppable.execute(std::move(plan), "gui-apply", SnapshotProvenance::app(), progress),
                     WriteStoppedError);
        // Joined before the lock is released, so the thread is done touching other first.
        signal.join();
        other.reset();
        // Only the step the writer was blocked in is reported.
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(std::count(session->log.begin(), session->log.end(), "setIconState"), 0);
        EXPECT_TRUE(snapshots().empty());
        // The folder is free again: an unstopped writer goes through it.
        EXPECT_TRUE(writer()
                        .execute(writer().plan(movedLayout(), {}, {}), "gui-apply", SnapshotProvenance::app())
                        .verifiedClean());
        EXPECT_EQ(snapshots().size(), 1u);
    }
}

// A write whose request may have left is never "not sent": after the settle the device is read
// (over a fresh session when the link cannot), and what it holds is reported.
TEST_F(VerifiedWriterTest, AFailedSendIsFollowedByAReadOfTheDevice) {
    // Each way a send can fail. The writer settles and then reads the device, unless the request
    // was never built, and reports whether the write landed.
    enum class Expect { notSent, notTaken, unknown, landed };
    struct Case {
        std::string name;
        std::function<void(FakeSession&)> arrange;
        bool reconnects; // a fresh session is at hand, holding what the device holds
        Expect expect;
        std::vector<std::string> log;
        // The send state the record holds in place of a report. nullopt means the record carries a
        // full report instead.
        std::optional<SendState> recorded; // nothing: the record carries the report
    };
    const auto closed = std::make_exception_ptr(TransportError::connectionClosed());
    // The device answers with an error and does not take the write.
    const auto refused = [](FakeSession& s) {
        s.setError = std::make_exception_ptr(TransportError::protocolError("the device refused setIconState: Busy"));
    };
    // The device takes the write, but its answer is lost. Read 3, the read-back (after the plan's
    // and the stale check's reads), also fails.
    const auto lost = [closed](FakeSession& s) {
        s.setError = closed;
        s.setErrorAfterTaking = true;
        s.getErrors[3] = closed;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"the request cannot be built", [closed](FakeSession& s) { s.prepareError = closed; }, false, Expect::notSent,
         {"getIconState"}, SendState::notSent},
        {"the device refuses the write", refused, false, Expect::notTaken,
         {"getIconState", "setIconState", "getIconState"}, SendState::sending},
        {"the answer is lost, the write taken, the link kept", [closed](FakeSession& s) { s.setError = closed; s.setErrorAfterTaking = true; },
         false, Expect::landed, {"getIconState", "setIconState", "getIconState"}, std::nullopt},
        {"the answer and the link are lost", lost, false, Expect::unknown,
         {"getIconState", "setIconState", "getIconState"}, SendState::sending},
        {"the answer and the link are lost, a new link reads", lost, true, Expect::landed,
         {"getIconState", "setIconState", "getIconState"}, std::nullopt},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder caseFolder;
        store = std::make_shared<SnapshotStore>(caseFolder.path());
        // Fresh store and session per case, so each case's single snapshot and log stand alone.
        session = std::make_shared<FakeSession>(LayoutCodec::encode(deviceLayout()));
        sleeps.clear();
        const WritePlan plan = writer().plan(movedLayout(), {}, {});
        // Arranged after planning, so the plan's own read is unaffected.
        c.arrange(*session);
        session->log.clear();
        VerifiedWriter subject = writer();
        int reconnects = 0;
        // The reconnect hook hands out a new fake holding what the device holds after the send.
        // Its requests go to its own log, not to session's.
        if (c.reconnects)
            subject.setReconnect([&]() -> std::shared_ptr<SpringBoardSession> {
                ++reconnects;
                auto fresh = std::make_shared<FakeSession>(session->state);
                return fresh;
            });

        std::optional<WriteReport> report;
        std::optional<WriteError> error;
        try {
            report = subject.execute(plan, "gui-apply", SnapshotProvenance::app());
        } catch (const WriteError& e) {
            error = e;
        }
        EXPECT_EQ(session->log, c.log);
        EXPECT_EQ(reconnects, c.reconnects ? 1 : 0);
        // Settle happens whenever the request may have left; a request that was never built skips
        // it.
        EXPECT_EQ(sleeps, c.expect == Expect::notSent ? std::vector<double>{} : std::vector<double>{3.0});
        const auto saved = snapshots();
        // Exactly one snapshot in every case, including notSent: the snapshot is taken before the
        // request is built.
        ASSERT_EQ(saved.size(), 1u);
        ASSERT_TRUE(saved[0].record.has_value());
        EXPECT_EQ(saved[0].record->provenance, SnapshotProvenance::app());
        if (c.recorded) {
            EXPECT_EQ(saved[0].record->sendState, *c.recorded);
            EXPECT_FALSE(saved[0].record->report.has_value());
        }
        if (c.expect == Expect::landed) {
            ASSERT_TRUE(report.has_value()) << (error ? error->description() : "");
            EXPECT_TRUE(report->verifiedClean()) << report->outcomeSummary();
            // A landed write keeps the lost answer's cause as unacknowledged, and the summary says
            // the device was read afresh.
            EXPECT_EQ(report->unacknowledged, "connection closed by peer");
            EXPECT_NE(report->outcomeSummary().find("The device did not acknowledge the write (connection closed by "
                                                    "peer), so it was read afresh to verify it."),
                      std::string::npos)
                << report->outcomeSummary();
            ASSERT_TRUE(saved[0].record->report.has_value());
            EXPECT_TRUE(saved[0].record->report->verifiedClean);
            // Once verified, the record carries the report and marks the write sent.
            EXPECT_EQ(saved[0].record->sendState, SendState::sent);
            continue;
        }
        ASSERT_TRUE(error.has_value());
        ASSERT_EQ(error->kind(), WriteError::Kind::failed);
        const WriteFailure& failure = *error->failure();
        EXPECT_EQ(failure.phase(), Phase::sending);
        // The failure carries the plan, the transport and the snapshot, and its description names
        // the snapshot's path for recovery.
        EXPECT_EQ(failure.plan(), plan);
        EXPECT_EQ(failure.transport(), TransportKind::usb);
        EXPECT_EQ(failure.snapshot().url, saved[0].url);
        EXPECT_NE(failure.description().find(failure.snapshot().url.string()), std::string::npos);
        switch (c.expect) {
        case Expect::notSent:
            EXPECT_EQ(failure.delivery(), WriteFailure::Delivery::notSent);
            EXPECT_FALSE(failure.writeWasSent());
            break;
        case Expect::notTaken:
            EXPECT_EQ(failure.delivery(), WriteFailure::Delivery::notTaken);
            EXPECT_TRUE(failure.writeWasSent());
            // Refused: sent but not taken, with the device's protocol error as the cause.
            EXPECT_EQ(failure.causeDescription(), "protocol error: the device refused setIconState: Busy");
            break;
        case Expect::unknown:
            // Unknown: the write may or may not have landed, since no read could tell.
            EXPECT_EQ(failure.delivery(), WriteFailure::Delivery::unknown);
            EXPECT_TRUE(failure.writeWasSent());
            EXPECT_EQ(failure.causeDescription(), "connection closed by peer");
            break;
        case Expect::landed: break;
        }
    }
}

// Once the write is sent, a failing read-back reports phase readBack, and a reply that cannot be
// decoded reports phase decoding. Either way the write counts as sent and the snapshot remains.
TEST_F(VerifiedWriterTest, FailuresAfterTheSendNameTheirPhase) {
    struct Case {
        std::string name;
        std::function<void(FakeSession&)> arrange; // for the read-back (third read)
        Phase phase;
        bool givesData = false; // the read-back as the reply's bytes, as a device connection gives it
    };
    // Installs a beforeGet at read 3, so the read-back returns the given value in place of the
    // device state.
    const auto setReadBack = [](PlistValue value) {
        return [value](FakeSession& s) { s.beforeGet[3] = [value](FakeSession& d) { d.state = value; }; };
    };
    // A page that is no list: the property list reads, the layout does not.
    const PlistValue badPage = PlistValue::array({PlistValue::array(), PlistValue::string("page")});
    // clang-format off
    const std::vector<Case> cases = {
        {"read-back fails", [](FakeSession& s) { s.getErrors[3] = std::make_exception_ptr(TransportError::connectionClosed()); },
         Phase::readBack},
        {"read-back does not decode", setReadBack(PlistValue::dict()), Phase::decoding},
        {"read-back as bytes fails", [](FakeSession& s) { s.getErrors[3] = std::make_exception_ptr(TransportError::connectionClosed()); },
         Phase::readBack, true},
        // As a device connection's getIconState refuses it.
        {"read-back as bytes is no list", setReadBack(PlistValue::dict()), Phase::readBack, true},
        {"read-back as bytes does not decode", setReadBack(badPage), Phase::decoding, true},
        {"read-back does not decode either way", setReadBack(badPage), Phase::decoding},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session = std::make_shared<FakeSession>(LayoutCodec::encode(deviceLayout()));
        session->givesData = c.givesData;
        sleeps.clear();
        const WritePlan plan = writer().plan(movedLayout(), {}, {});
        c.arrange(*session);
        // Set after planning, so only execute sees a network transport; the failure then reports
        // that it is wireless.
        session->kind = TransportKind::network;
        const WriteError error =
            catchWriteError([&] { writer().execute(plan, "gui-apply", SnapshotProvenance::app()); });
        ASSERT_EQ(error.kind(), WriteError::Kind::failed);
        EXPECT_EQ(error.failure()->phase(), c.phase);
        EXPECT_TRUE(error.failure()->writeWasSent());
        EXPECT_TRUE(error.failure()->isWireless());
        // One settle before the read-back, with the default 3.0 seconds.
        EXPECT_EQ(sleeps, (std::vector<double>{3.0}));
        EXPECT_TRUE(std::filesystem::exists(error.failure()->snapshot().url));
    }
}

// The verdict stands on the read-back; a record that cannot be kept is said beside it.
TEST_F(VerifiedWriterTest, AReportThatCannotBeSavedKeepsItsVerdict) {
    const WritePlan plan = writer().plan(movedLayout(), {}, {});
    // The snapshot disappears between the send and the report.
    session->beforeGet[session->gets + 2] = [this](FakeSession&) {
        for (const auto& file : snapshotFiles(*store, udid)) std::filesystem::remove(file);
    };
    const WriteReport report = writer().execute(plan, "gui-apply", SnapshotProvenance::app());
    EXPECT_TRUE(report.verifiedClean());
    EXPECT_EQ(session->state, LayoutCodec::encode(movedLayout()));
    ASSERT_TRUE(report.recordError.has_value());
    // The recordError text is the description of missingAfterSave for the snapshot's path.
    EXPECT_EQ(*report.recordError, SnapshotError::missingAfterSave(report.snapshot.url).description());
    EXPECT_EQ(report.notes(),
              (std::vector<std::string>{"This verdict could not be saved beside the snapshot (" + *report.recordError +
                                        "): Write History will show this write's verification as unknown."}));
    EXPECT_NE(report.outcomeSummary().find("Verified clean: read-back matches the requested layout. This verdict "
                                           "could not be saved"),
              std::string::npos);
}

// A data folder that fills up during the settle: the write landed and matched, the record
// of it does not fit. On a small tmpfs, so only where one can be mounted (as root).
TEST_F(VerifiedWriterTest, AFullDiskAtTheRecordKeepsTheVerdict) {
    // Mounting needs root, so the test is skipped elsewhere; the 512k size is small enough to fill
    // quickly.
    TempFolder mountPoint;
    if (::geteuid() != 0 || ::mount("tmpfs", mountPoint.path().c_str(), "tmpfs", 0, "size=512k") != 0)
        GTEST_SKIP() << "a tmpfs cannot be mounted here";
    // Detaches the mount on every exit from the test, including failed assertions.
    struct Unmount {
        std::filesystem::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint.path()};
    store = std::make_shared<SnapshotStore>(mountPoint.path() / "Snapshots");
    // Enough apps that the record (both states, as text) is far larger than what is left.
    HomeScreenLayout many = deviceLayout();
    for (int p = 0; p < 12; ++p) {
        Page page;
        for (int i = 0; i < 24; ++i)
            page.entries.emplace_back(app("com.many." + std::to_string(p) + "." + std::to_string(i)));
        many.pages.push_back(std::move(page));
    }
    session = std::make_shared<FakeSession>(LayoutCodec::encode(many));
    HomeScreenLayout target = many;
    // A swap within one page gives the plan a change while keeping the same set of apps.
    std::swap(target.pages[2].entries[1], target.pages[2].entries[2]);
    const WritePlan plan = writer().plan(target, {}, {});
    const std::filesystem::path filler = mountPoint.path() / "filler";
    // Fills the disk at the read-back, after the snapshot and its first small record were written.
    session->beforeGet[session->gets + 2] = [&](FakeSession&) {
        // Fill the disk, then give back a few kilobytes: small records fit, the report does not.
        std::FILE* file = std::fopen(filler.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        const std::string block(4096, 'x');
        // Writes and flushes 4096-byte blocks until a write or flush fails, which is when the
        // tmpfs is full.
        while (std::fwrite(block.data(), 1, block.size(), file) == block.size() && std::fflush(file) == 0) {}
        std::fclose(file);
        // Frees 8192 bytes, room enough for a small record but not for the report.
        std::filesystem::resize_file(filler, std::filesystem::file_size(filler) - 8192);
    };
    const WriteReport report = writer().execute(plan, "gui-apply", SnapshotProvenance::app());
    EXPECT_TRUE(report.verifiedClean()) << report.outcomeSummary();
    ASSERT_TRUE(report.recordError.has_value());
    // The record error carries the system's out-of-space message.
    EXPECT_NE(report.recordError->find("No space left on device"), std::string::npos) << *report.recordError;
    const auto saved = snapshots();
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_TRUE(saved[0].record.has_value());
    // The earlier small record survives, without a report.
    EXPECT_FALSE(saved[0].record->report.has_value());
}

// A plan that changes nothing writes nothing: no lock, no snapshot, no settle, no record, and
// its answer names no snapshot, not even the device's last one.
TEST_F(VerifiedWriterTest, APlanWithoutChangesWritesNothing) {
    // The first write leaves the device holding movedLayout, so every later plan towards it has no
    // changes.
    const WriteReport first =
        writer().execute(writer().plan(movedLayout(), {}, {}), "gui-apply", SnapshotProvenance::app());
    ASSERT_TRUE(first.verifiedClean());
    for (int i = 0; i < 25; ++i) {
        session->log.clear();
        sleeps.clear();
        const WritePlan plan = writer().plan(movedLayout(), {}, {});
        ASSERT_TRUE(plan.changes.empty());
        // Cleared after planning, so the log checks only what execute sends.
        session->log.clear();
        const WriteReport report = writer().execute(plan, "gui-apply", SnapshotProvenance::app());
        EXPECT_FALSE(report.written);
        EXPECT_TRUE(report.verifiedClean());
        EXPECT_TRUE(report.snapshot.url.empty());
        EXPECT_EQ(report.outcomeSummary(),
                  "No changes: the device already has this layout. Nothing was written and no snapshot was taken.");
        EXPECT_TRUE(session->log.empty());
        EXPECT_TRUE(sleeps.empty());
    }
    // Only the first write's snapshot exists after all the no-change executes.
    EXPECT_EQ(snapshots().size(), 1u);

    // A device without snapshots: none is named.
    TempFolder other;
    // A store with no snapshots for this device: still none is named, and none is made.
    store = std::make_shared<SnapshotStore>(other.path());
    const WriteReport none =
        writer().execute(writer().plan(movedLayout(), {}, {}), "gui-apply", SnapshotProvenance::app());
    EXPECT_FALSE(none.written);
    EXPECT_TRUE(none.snapshot.url.empty());
    EXPECT_TRUE(snapshots().empty());
}

// com.ghost is not installed but appears in an earlier trusted layout. The plan predicts that it
// will be dropped, and the fake drops it on set, so the write is clean with the drop listed.
TEST_F(VerifiedWriterTest, CleanWriteWithExpectedDropStoresItsReport) {
    HomeScreenLayout target = movedLayout();
    target.pages[1].entries.emplace_back(app("com.ghost", "Ghost"));
    const HomeScreenLayout earlier = layout(dock{app("com.ghost")});
    session->normalize = [](const PlistValue& sent) {
        return edited(sent, [](HomeScreenLayout& l) { removeApp(l, "com.ghost"); });
    };
    // A settle of 2.5 shows that the writer's own settle time is the one slept.
    const VerifiedWriter w = writer(2.5);
    const WritePlan plan = w.plan(target, {earlier}, {});
    ASSERT_TRUE(plan.canExecute());
    ASSERT_EQ(plan.predictedAppDrops().size(), 1u);

    const WriteReport report = w.execute(plan, "mcp-apply", SnapshotProvenance::agent());
    EXPECT_TRUE(report.verifiedClean());
    EXPECT_TRUE(report.unexpectedDifferences.empty());
    // Only a read-back that differs from the prediction is kept, for saying how.
    EXPECT_EQ(report.readBack, std::nullopt);
    // The expected normalizations are the difference between the target and the predicted result,
    // movedLayout without com.ghost, compared in identity form.
    EXPECT_EQ(report.expectedNormalizations,
              LayoutDiff::diff(SpringBoardNormalization::identityForm(target),
                               SpringBoardNormalization::identityForm(movedLayout()), "state"));
    ASSERT_EQ(report.observedAppDrops.size(), 1u);
    EXPECT_EQ(report.observedAppDrops[0].displayIdentifier, "com.ghost");
    EXPECT_EQ(report.recoveryAdvice(), std::nullopt);
    EXPECT_EQ(report.outcomeSummary(),
              "Applied the requested layout (2 pages and 2 dock entries requested). 1 app dropped as predicted: Ghost "
              "(com.ghost). No differences beyond the predicted normalizations. The result differs from the "
              "requested layout as listed in expected normalizations.");
    EXPECT_EQ(sleeps, (std::vector<double>{2.5}));
    // Two planning reads, then the stale check, the set and the read-back.
    EXPECT_EQ(session->log, (std::vector<std::string>{"getIconState", "getHomeScreenIconMetrics", "getIconState",
                                                      "setIconState", "getIconState"}));
    EXPECT_EQ(session->state,
              edited(LayoutCodec::encode(target), [](HomeScreenLayout& l) { removeApp(l, "com.ghost"); }));

    // The snapshot holds the state before the write, stamped with the writer's clock, and its record the report.
    const auto saved = snapshots();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].url, report.snapshot.url);
    EXPECT_EQ(saved[0].label, "mcp-apply");
    // The file name is the clock's stamp followed by the label, so it depends on the fixture's
    // now.
    EXPECT_EQ(saved[0].filename(), SnapshotStore::stamp(now) + "-mcp-apply.plist");
    EXPECT_EQ(store->load(saved[0]), plan.baselineWire);
    ASSERT_TRUE(saved[0].record.has_value());
    EXPECT_EQ(saved[0].record->provenance, SnapshotProvenance::agent());
    ASSERT_TRUE(saved[0].record->report.has_value());
    EXPECT_TRUE(saved[0].record->report->verifiedClean);
    EXPECT_EQ(saved[0].record->report->expectedNormalizations, report.expectedNormalizations);
    // The saved report equals the persisted form of the returned one.
    EXPECT_EQ(*saved[0].record->report, persistedWriteReport(report));
}

// No normalize hook this time, so the device keeps com.ghost, contrary to the prediction. That
// makes the write unclean.
TEST_F(VerifiedWriterTest, AKeptPredictedDropIsUnexpected) {
    HomeScreenLayout target = movedLayout();
    target.pages[1].entries.emplace_back(app("com.ghost"));
    const WritePlan plan = writer().plan(target, {layout(dock{app("com.ghost")})}, {});
    const WriteReport report = writer().execute(plan, "mcp-apply", SnapshotProvenance::agent());
    EXPECT_FALSE(report.verifiedClean());
    EXPECT_TRUE(report.observedAppDrops.empty());
    // The prediction, without com.ghost, is compared with the read-back, which still has it.
    EXPECT_EQ(report.unexpectedDifferences, LayoutDiff::diff(SpringBoardNormalization::identityForm(movedLayout()),
                                                             SpringBoardNormalization::identityForm(target), "state"));
    // Because it differs from the prediction, the read-back is kept in the report.
    EXPECT_EQ(report.readBack, std::optional<HomeScreenLayout>(target));
    EXPECT_NE(report.outcomeSummary().find(" 0 of 1 predicted app drops were observed."), std::string::npos);
    const auto saved = snapshots();
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_TRUE(saved[0].record && saved[0].record->report);
    EXPECT_FALSE(saved[0].record->report->verifiedClean);
    EXPECT_EQ(saved[0].record->report->unexpectedDifferences, report.unexpectedDifferences);
    EXPECT_EQ(*saved[0].record->report, persistedWriteReport(report));
}

// With no installed list nothing is predicted, so the device's drop of com.ghost shows up as an
// unexpected difference.
TEST_F(VerifiedWriterTest, WithoutAnInstalledListADropIsUnexpected) {
    HomeScreenLayout target = movedLayout();
    target.pages[1].entries.emplace_back(app("com.ghost"));
    session->normalize = [](const PlistValue& sent) {
        return edited(sent, [](HomeScreenLayout& l) { removeApp(l, "com.ghost"); });
    };
    const VerifiedWriter w = fixedWriter(std::nullopt);
    const WritePlan plan = w.plan(target, {layout(dock{app("com.ghost")})}, {});
    ASSERT_TRUE(plan.canExecute());
    EXPECT_TRUE(plan.predictedAppDrops().empty());
    // No label, with unlabeled provenance.
    const WriteReport report = w.execute(plan, std::nullopt, SnapshotProvenance::unlabeled());
    EXPECT_FALSE(report.verifiedClean());
    EXPECT_TRUE(report.expectedNormalizations.empty());
    ASSERT_EQ(report.unexpectedDifferences.size(), 1u);
    // state[2] is the third list in the wire: the dock is state[0], so this is the second page,
    // where com.ghost was added.
    EXPECT_EQ(report.unexpectedDifferences[0].path, "state[2]");
}

// The device renames an app, changes its bundleVersion and adds extra keys to an app and a folder;
// none of this counts against the write.
TEST_F(VerifiedWriterTest, AppAndFolderDetailsDoNotMakeAWriteUnclean) {
    session->normalize = [](const PlistValue& sent) {
        return edited(sent, [](HomeScreenLayout& l) {
            l.dock.entries[1].app()->displayName = "Renamed by the device";
            l.dock.entries[1].app()->bundleVersion = "99";
            l.dock.entries[1].app()->extra["iconType"] = PlistValue::string("app");
            l.pages[0].entries[1].folder()->extra["folderID"] = PlistValue::string("F1");
        });
    };
    const WritePlan plan = writer().plan(movedLayout(), {}, {});
    const WriteReport report = writer().execute(plan, "gui-apply", SnapshotProvenance::app());
    EXPECT_TRUE(report.verifiedClean());
    EXPECT_TRUE(report.expectedNormalizations.empty());
    EXPECT_EQ(report.outcomeSummary(),
              "Applied the requested layout (2 pages and 2 dock entries requested). Verified clean: read-back matches "
              "the requested layout.");
}

// The device swaps the dock apps on set, so the read-back differs from the target at both dock
// slots.
TEST_F(VerifiedWriterTest, APerturbedReadBackIsUnclean) {
    session->normalize = [](const PlistValue& sent) {
        return edited(sent, [](HomeScreenLayout& l) { std::swap(l.dock.entries[0], l.dock.entries[1]); });
    };
    const WritePlan plan = writer().plan(movedLayout(), {}, {});
    // Set after planning: the report is wireless while its plan is not.
    session->kind = TransportKind::network;
    const WriteReport report = writer().execute(plan, "gui-apply", SnapshotProvenance::app());
    EXPECT_FALSE(report.verifiedClean());
    EXPECT_EQ(report.unexpectedDifferences,
              (std::vector<LayoutDifference>{{"state[0][0].displayIdentifier", "\"com.a\" -> \"com.b\""},
                                             {"state[0][1].displayIdentifier", "\"com.b\" -> \"com.a\""}}));
    EXPECT_TRUE(report.isWireless());
    EXPECT_FALSE(report.plan.isWireless());
    ASSERT_TRUE(report.recoveryAdvice().has_value());
    // Recovery advice names the snapshot, so the previous state can be restored.
    EXPECT_NE(report.recoveryAdvice()->find(report.snapshot.url.string()), std::string::npos);
    // An unclean write's summary begins "Sent" instead of "Applied".
    EXPECT_EQ(report.outcomeSummary().rfind("Sent the requested layout", 0), 0u);
}

// Restoring a snapshot plans its stored layout as the target. Before writing, restore takes a
// snapshot of its own, labelled pre-restore.
TEST_F(VerifiedWriterTest, RestoreWritesTheSnapshotStateAndLeavesANewSnapshot) {
    const WriteReport first =
        writer().execute(writer().plan(movedLayout(), {}, {}), "gui-apply", SnapshotProvenance::app());
    ASSERT_TRUE(first.verifiedClean());
    // A new stamp, so the second snapshot is dated apart from the first.
    now = Date(now.secondsSinceReferenceDate + 60);

    const WritePlan plan = writer().restorePlan(first.snapshot);
    EXPECT_EQ(plan.target, deviceLayout());
    EXPECT_TRUE(plan.canExecute());
    const WriteReport restored = writer().restore(first.snapshot);
    EXPECT_TRUE(restored.verifiedClean());
    EXPECT_EQ(LayoutCodec::decode(session->state), deviceLayout());

    const auto saved = snapshots();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].label, "pre-restore");
    EXPECT_EQ(saved[0].record->provenance, SnapshotProvenance::restore());
    // The newest snapshot, the pre-restore one, holds the moved layout that was on the device
    // before the restore.
    EXPECT_EQ(store->load(saved[0]), LayoutCodec::encode(movedLayout()));
}

// After the write, the widget, the last entry on page one, is removed from the device. Planning a
// restore of the earlier snapshot then raises no widgetProvenance issue.
TEST_F(VerifiedWriterTest, RestoreTrustsTheSnapshotsOwnEntries) {
    // A widget that is on the snapshot but no longer on the device is vouched for by the snapshot.
    const WriteReport first =
        writer().execute(writer().plan(movedLayout(), {}, {}), "gui-apply", SnapshotProvenance::app());
    session->state = edited(session->state, [](HomeScreenLayout& l) { l.pages[0].entries.pop_back(); });
    const WritePlan plan = writer().restorePlan(first.snapshot);
    for (const auto& issue : plan.issues)
        EXPECT_NE(issue.rule(), ValidationRule::widgetProvenance) << issue.description();
    EXPECT_TRUE(plan.canExecute());
}

// NaN compares unequal to itself, yet NaN values in keys the codec does not interpret still let
// the stale check, the read-back and a restore succeed.
TEST_F(VerifiedWriterTest, NaNInUninterpretedKeysLeavesTheDeviceWritable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    session->state = edited(session->state, [&](HomeScreenLayout& l) {
        l.dock.entries[1].app()->extra["score"] = PlistValue::real(nan);
        l.pages[1].entries[0].app()->extra["seen"] = PlistValue::date(Date(nan));
    });
    const PlistValue before = session->state;
    HomeScreenLayout target = LayoutCodec::decode(before);
    std::swap(target.pages[0].entries[0], target.pages[1].entries[0]);

    const WriteReport applied =
        writer().execute(writer().plan(target, {}, {}), "mcp-apply", SnapshotProvenance::agent());
    EXPECT_TRUE(applied.verifiedClean()) << applied.unexpectedDifferences.size();
    // The snapshot holds the device's state, NaN keys included.
    EXPECT_EQ(store->load(applied.snapshot), before);
    EXPECT_EQ(session->state, LayoutCodec::encode(target));

    now = Date(now.secondsSinceReferenceDate + 60);
    const WriteReport restored = writer().restore(applied.snapshot);
    EXPECT_TRUE(restored.verifiedClean());
    // The restore brings back the state with its NaN keys, and its own snapshot holds the layout
    // that was written.
    EXPECT_EQ(session->state, before);
    EXPECT_EQ(store->load(restored.snapshot), LayoutCodec::encode(target));
}

// Empty sleep and clock hooks fall back to real ones; a settle of 0.0 keeps the real sleep short.
TEST_F(VerifiedWriterTest, EmptySleeperAndClockFallBackToTheDefaults) {
    const VerifiedWriter w(session, store, udid, provider, 0.0, {}, {});
    const Date before = Date::now();
    const WriteReport report = w.execute(w.plan(movedLayout(), {}, {}), "gui-apply", SnapshotProvenance::app());
    EXPECT_TRUE(report.verifiedClean());
    // Stamps keep milliseconds; the snapshot is dated by the real clock.
    EXPECT_GE(report.snapshot.date.secondsSinceReferenceDate, before.secondsSinceReferenceDate - 0.001);
}

// write plans and then executes in one call, and the given provenance reaches the snapshot's
// record.
TEST_F(VerifiedWriterTest, WriteConveniencePlansThenExecutes) {
    const WriteReport report = writer().write(movedLayout(), "cli-tool", {}, SnapshotProvenance::cli("tool"));
    EXPECT_TRUE(report.verifiedClean());
    EXPECT_EQ(snapshots().at(0).record->provenance, SnapshotProvenance::cli("tool"));
    EXPECT_EQ(LayoutCodec::decode(session->state), movedLayout());
}

} // namespace

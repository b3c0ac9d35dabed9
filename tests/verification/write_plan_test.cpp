/*
 * Exercises the write path's plan, report, failure and error types by building plans with
 * makePlan, which encodes the baseline to its wire form and diffs the target against it, then
 * checking the values and texts each type derives. WritePlan is checked for validation gating,
 * transport, predicted app drops, the baseline fingerprint and the change summary. WriteReport is
 * checked for its outcome and recovery texts across a table of cases, and for UTF-8
 * well-formedness. WriteFailure and WriteError are checked for phase parsing, per-phase texts,
 * cause naming and the truncated stale-plan listing.
 */
#include "support/layout_builder.h"
#include "tessellon/codec/layout_codec.h"
#include "tessellon/text/text.h"
#include "tessellon/transport/transport_error.h"
#include "tessellon/verification/write_plan.h"

#include <gtest/gtest.h>

namespace {

using namespace tessellon;
using namespace tessellon::build;
using Phase = WriteFailure::Phase;

// Shared tail of every recovery advice text: it follows the snapshot path directly, so it opens
// mid-sentence with " and can be pushed back".
const std::string resetRoute =
    " and can be pushed back. The ultimate rollback is on the device: Settings → General → Transfer or Reset iPhone → "
    "Reset → Reset Home Screen Layout.";

// The rule is fixed at emptyPage because these tests only look at severity, path and message.
ValidationIssue issue(ValidationSeverity severity, std::string path, std::string message) {
    return ValidationIssue(severity, ValidationRule::emptyPage, std::move(path), std::move(message));
}

// The baseline is encoded into baselineWire before it is moved into plan.baseline, and the diff
// reads the moved members; swapping these steps would encode or diff a moved-from layout. Leaving
// installed as nullopt means the plan has no installed list, so predictedAppDrops returns nothing.
WritePlan makePlan(HomeScreenLayout target, HomeScreenLayout baseline,
                   std::optional<AppIdentifierSet> installed = std::nullopt) {
    WritePlan plan;
    plan.baselineWire = LayoutCodec::encode(baseline);
    plan.target = std::move(target);
    plan.baseline = std::move(baseline);
    plan.changes = LayoutDiff::diff(plan.baseline, plan.target);
    plan.transport = TransportKind::usb;
    plan.installedApps = std::move(installed);
    return plan;
}

// Only url and udid are set; the url is the path the recovery texts quote.
Snapshot snapshotAt(const std::string& path) {
    Snapshot s;
    s.url = path;
    s.udid = "00008101-TEST";
    return s;
}

// Two pages, four dock entries.
HomeScreenLayout twoPages() {
    // The dock holds three apps and one folder, which is four entries. That is where "2 pages and
    // 4 dock entries requested" in the clean outcome comes from.
    return layout(dock{app("d1"), app("d2"), app("d3"), folder("Dock", {{app("d4")}})}, pages{{app("a")}, {app("b")}});
}

TEST(WritePlan, ErrorsWarningsDropsAndTransport) {
    WritePlan plan = makePlan(layout(dock{app("a")}, pages{{app("b", "Bee"), app("ghost", "Ghost")}}),
                              layout(dock{app("a")}, pages{{app("b")}}), AppIdentifierSet{"a"});
    // A warning alone does not block execution.
    plan.issues = {issue(ValidationSeverity::warning, "page[1]", "w")};
    EXPECT_TRUE(plan.canExecute());
    EXPECT_TRUE(plan.errors().empty());
    EXPECT_EQ(plan.warnings(), plan.issues);

    // Once an error is present canExecute turns false, and errors() and warnings() each keep only
    // their own severity, in issue order.
    plan.issues.push_back(issue(ValidationSeverity::error, "dock", "e"));
    EXPECT_FALSE(plan.canExecute());
    EXPECT_EQ(plan.errors(), (std::vector<ValidationIssue>{plan.issues[1]}));
    EXPECT_EQ(plan.warnings(), (std::vector<ValidationIssue>{plan.issues[0]}));

    // usb is not wireless; network is.
    EXPECT_FALSE(plan.isWireless());
    plan.transport = TransportKind::network;
    EXPECT_TRUE(plan.isWireless());

    // "b" is on the device already; only "ghost" is neither installed nor shown.
    const auto drops = plan.predictedAppDrops();
    // "ghost" is in neither the installed set {"a"} nor the baseline, so it is the one predicted
    // drop. "b" is absent from the installed set but is in the baseline.
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].displayIdentifier, "ghost");
    // Without the installed list nothing can be predicted.
    plan.installedApps.reset();
    EXPECT_TRUE(plan.predictedAppDrops().empty());
}

// The stale check compares the device's state with the one the plan was made against: the
// fingerprint depends on that state as read, and on nothing the plan adds.
TEST(WritePlan, TheFingerprintFollowsTheBaselineAsRead) {
    // Identical target and baseline; the fingerprint is expected as 64 lowercase hex digits.
    const WritePlan plan = makePlan(twoPages(), twoPages());
    const std::string fingerprint = plan.baselineFingerprint();
    EXPECT_EQ(fingerprint.size(), 64u);
    EXPECT_EQ(fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos) << fingerprint;

    // A different target, an added error and a different transport all leave the fingerprint
    // equal.
    WritePlan otherTarget = makePlan(layout(dock{app("d1")}, pages{{app("z")}}), twoPages());
    otherTarget.issues = {issue(ValidationSeverity::error, "dock", "e")};
    otherTarget.transport = TransportKind::network;
    EXPECT_EQ(otherTarget.baselineFingerprint(), fingerprint);

    // Dropping three dock entries from the baseline alone changes the fingerprint.
    const WritePlan otherBaseline = makePlan(twoPages(), layout(dock{app("d1")}, pages{{app("a")}, {app("b")}}));
    EXPECT_NE(otherBaseline.baselineFingerprint(), fingerprint);

    // Any change to the state as read changes it, whatever the decoded layout holds.
    WritePlan extraPage = plan;
    // The empty array is appended to the wire form directly, without building a layout, so the
    // fingerprint must be computed from baselineWire itself. This assumes the encoded top level is
    // an array.
    auto wire = *extraPage.baselineWire.asArray();
    wire.push_back(PlistValue::array());
    extraPage.baselineWire = PlistValue::array(wire);
    EXPECT_NE(extraPage.baselineFingerprint(), fingerprint);
}

TEST(WritePlan, TheSummaryTellsTheChangesUnlessOneWasKnownAtPlanning) {
    // The target adds "Ghost" after "b". The summary names it by display name, at page 1 slot 2,
    // counting from one.
    WritePlan plan = makePlan(layout(dock{app("a")}, pages{{app("b"), app("ghost", "Ghost")}}),
                              layout(dock{app("a")}, pages{{app("b")}}));
    ASSERT_EQ(plan.summary().size(), 1u);
    EXPECT_EQ(plan.summary()[0].description(), "Ghost is added at page 1 slot 2.");

    // Identical layouts give no changes and so an empty summary.
    EXPECT_TRUE(makePlan(twoPages(), twoPages()).summary().empty());

    // A summary known at planning is the one told, even where working it out would differ.
    const std::vector<LayoutChange> known = {LayoutChange::moved(ChangeSubject::app("b", std::nullopt),
                                                                 ChangeLocation::page(0, 0), ChangeLocation::dock(1))};
    // knownSummary says "b" moved to the dock while the diff says Ghost was added; summary()
    // returns the known list as it stands.
    plan.knownSummary = known;
    EXPECT_EQ(plan.summary(), known);
}

// One row of the outcome table; name labels a failing expectation.
struct OutcomeCase {
    std::string name;
    WriteReport report;
    std::string expected;
};

std::vector<OutcomeCase> outcomeCases() {
    // Reused differences: moved stands for an unexpected change, normalization for an expected
    // one.
    const LayoutDifference moved{"state[1][0].displayIdentifier", "\"a\" -> \"b\""};
    const LayoutDifference normalization{"state[1]", "length 2 -> 1"};
    std::vector<OutcomeCase> cases;

    // Fields in order: plan, snapshot, unexpected differences, expected normalizations, transport
    // and observed drops. With no differences and no installed list, the text says "Applied" and
    // has no drop sentence.
    WriteReport clean{makePlan(twoPages(), twoPages()), snapshotAt("/s/x.plist"), {}, {}, TransportKind::usb, {}};
    cases.push_back({"clean", clean,
                     "Applied the requested layout (2 pages and 4 dock entries requested). Verified clean: read-back "
                     "matches the requested layout."});

    WriteReport saved = clean;
    // The saved name is quoted with its inner quotes left unescaped.
    saved.plan.savedLayoutName = "Home \"1\"";
    cases.push_back({"saved layout", saved,
                     "Applied saved layout \"Home \"1\"\" (2 pages and 4 dock entries requested). Verified clean: "
                     "read-back matches the requested layout."});

    // One predicted drop, observed, plus the normalisation it causes.
    HomeScreenLayout withGhost = layout(dock{app("d")}, pages{{app("com.ghost", "Ghost"), app("a")}});
    // clang-format off
    WriteReport dropped{makePlan(withGhost, layout(dock{app("d")}, pages{{app("a")}}), AppIdentifierSet{"d", "a"}),
                        snapshotAt("/s/x.plist"), {}, {normalization}, TransportKind::usb, {app("com.ghost", "Ghost")}};
    // clang-format on
    cases.push_back({"drops as predicted", dropped,
                     "Applied the requested layout (1 page and 1 dock entry requested). 1 app dropped as predicted: "
                     "Ghost (com.ghost). No differences beyond the predicted normalizations. The result differs from "
                     "the requested layout as listed in expected normalizations."});

    // The baseline has no pages and only "d" is installed, so g1 and g2 are both predicted drops.
    // The unexpected difference turns "Applied" into "Sent" and produces the "Unclean" listing.
    HomeScreenLayout twoGhosts = layout(dock{app("d")}, pages{{app("g1"), app("g2")}});
    // clang-format off
    WriteReport partly{makePlan(twoGhosts, layout(dock{app("d")}), AppIdentifierSet{"d"}), snapshotAt("/s/x.plist"), {moved}, {},
                       TransportKind::usb, {app("g1")}};
    // clang-format on
    cases.push_back({"one of two drops observed, unclean", partly,
                     "Sent the requested layout (1 page and 1 dock entry requested). 1 of 2 predicted app drops was "
                     "observed. Unclean: 1 unexpected difference(s) remain beyond the predicted normalizations:\n"
                     "state[1][0].displayIdentifier: \"a\" -> \"b\""});
    // No drops observed gives "0 of 2 ... were", and each unexpected difference is listed on its
    // own line in order.
    WriteReport noneObserved = partly;
    noneObserved.observedAppDrops.clear();
    noneObserved.unexpectedDifferences = {moved, normalization};
    cases.push_back({"no drop observed, two differences", noneObserved,
                     "Sent the requested layout (1 page and 1 dock entry requested). 0 of 2 predicted app drops were "
                     "observed. Unclean: 2 unexpected difference(s) remain beyond the predicted normalizations:\n"
                     "state[1][0].displayIdentifier: \"a\" -> \"b\"\nstate[1]: length 2 -> 1"});
    // Both drops observed gives the "as predicted" sentence. g1 has no display name and prints
    // alone, while g2 prints as "Gee (g2)".
    WriteReport bothObserved = partly;
    bothObserved.observedAppDrops = {app("g1"), app("g2", "Gee")};
    bothObserved.unexpectedDifferences.clear();
    cases.push_back({"two drops as predicted", bothObserved,
                     "Applied the requested layout (1 page and 1 dock entry requested). 2 apps dropped as predicted: "
                     "g1, Gee (g2). Verified clean: read-back matches the requested layout."});

    // Without an installed list there is no drop sentence, even though g1 is still listed as
    // observed.
    WriteReport noList = partly;
    noList.plan.installedApps.reset();
    cases.push_back(
        {"no installed list, no drop sentence", noList,
         "Sent the requested layout (1 page and 1 dock entry requested). Unclean: 1 unexpected "
         "difference(s) remain beyond the predicted normalizations:\nstate[1][0].displayIdentifier: \"a\" -> \"b\""});
    return cases;
}

TEST(WriteReport, OutcomeSummaries) {
    for (const auto& c : outcomeCases()) {
        EXPECT_EQ(c.report.outcomeSummary(), c.expected) << c.name;
        // For every case, verifiedClean matches whether unexpectedDifferences is empty.
        EXPECT_EQ(c.report.verifiedClean(), c.report.unexpectedDifferences.empty()) << c.name;
    }
}

// An expected normalization alone leaves the report clean, so there is no advice.
TEST(WriteReport, RecoveryAdviceOnlyWhenUnclean) {
    // clang-format off
    WriteReport report{makePlan(twoPages(), twoPages()), snapshotAt("/home/u/Snapshots/dev/20250304-050607.089-gui-apply.plist"),
                       {}, {{"state[1]", "length 2 -> 1"}}, TransportKind::network, {}};
    // clang-format on
    EXPECT_TRUE(report.verifiedClean());
    EXPECT_EQ(report.recoveryAdvice(), std::nullopt);
    EXPECT_TRUE(report.isWireless());

    // With two unexpected differences the advice gives their count, the snapshot url and
    // resetRoute.
    report.unexpectedDifferences = {{"state[0]", "length 1 -> 2"}, {"state[1][0]", "x"}};
    EXPECT_FALSE(report.verifiedClean());
    EXPECT_EQ(report.recoveryAdvice(),
              "The device state does not match what was written (2 unexpected difference(s)). A pre-write snapshot "
              "exists at /home/u/Snapshots/dev/20250304-050607.089-gui-apply.plist" +
                  resetRoute);
}

// Invalid bytes sit in both the snapshot url and the saved name. The unexpected difference makes
// the report unclean, so recoveryAdvice has a value to dereference.
TEST(WriteReport, TextsStayWellFormedUtf8) {
    // clang-format off
    WriteReport report{makePlan(twoPages(), twoPages()), snapshotAt("/s/bad\xff.plist"), {{"state[1]", "x"}}, {},
                       TransportKind::usb, {}};
    // clang-format on
    report.plan.savedLayoutName = std::string("Na\xc3me");
    EXPECT_TRUE(text::isValidUtf8(report.outcomeSummary()));
    EXPECT_TRUE(text::isValidUtf8(*report.recoveryAdvice()));
    // The bad byte in the saved name shows up in the summary as the UTF-8 replacement character
    // after "Na".
    EXPECT_NE(report.outcomeSummary().find("Na\xEF\xBF\xBD"), std::string::npos);
}

// Parsing is exact: case changes, other words and the empty string give nullopt.
TEST(WriteFailure, PhasesRoundTripExactly) {
    EXPECT_EQ(WriteFailure::phaseFromRawValue("sending"), Phase::sending);
    EXPECT_EQ(WriteFailure::phaseFromRawValue("readBack"), Phase::readBack);
    EXPECT_EQ(WriteFailure::phaseFromRawValue("decoding"), Phase::decoding);
    EXPECT_EQ(WriteFailure::phaseFromRawValue("recording"), Phase::recording);
    for (const char* other : {"Sending", "sent", "readback", ""}) {
        EXPECT_EQ(WriteFailure::phaseFromRawValue(other), std::nullopt) << other;
    }
}

// Delivery defaults to unknown; the third case relies on that default.
TEST(WriteFailure, TextsPerPhase) {
    using Delivery = WriteFailure::Delivery;
    struct Case {
        Phase phase;
        bool sent;
        std::string summary;
        Delivery delivery = Delivery::unknown;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {Phase::sending, false, "The write could not be sent; nothing of it reached the device.", Delivery::notSent},
        {Phase::sending, true, "The write was sent, but the device did not take it: read afresh, it holds the layout "
                               "it had before.", Delivery::notTaken},
        {Phase::sending, true, "The write was sent, but the device's answer was lost and the device could not be read "
                               "afresh; it may or may not have taken the write."},
        {Phase::readBack, true, "The write was sent and acknowledged, but the device could not be read back to verify it."},
        {Phase::decoding, true, "The write was sent and acknowledged, but the read-back could not be decoded to verify it."},
        {Phase::recording, true,
         "The device was read back, but its verification report could not be saved. Write History will show "
         "verification as unknown."},
    };
    // clang-format on
    const std::string path = "/home/u/Snapshots/dev/20250304-050607.089-mcp-apply.plist";
    // A single transport cause is shared by every case, so its description appears in each
    // expected text.
    const auto cause = std::make_exception_ptr(TransportError::connectionClosed());
    for (const auto& c : cases) {
        // Labels each failing expectation with the phase's raw name.
        SCOPED_TRACE(WriteFailure::rawValue(c.phase));
        WriteFailure failure(c.phase, makePlan(twoPages(), twoPages()), snapshotAt(path), cause, TransportKind::network,
                             c.delivery);
        // Only sending with delivery notSent counts as not sent. Every other pairing here,
        // including sending with unknown delivery, counts as sent.
        EXPECT_EQ(failure.writeWasSent(), c.sent);
        EXPECT_TRUE(failure.isWireless());
        EXPECT_EQ(failure.outcomeSummary(), c.summary);
        // Advice is the outcome summary, then the re-plan sentence, the snapshot path and
        // resetRoute.
        const std::string advice = c.summary +
                                   " Re-plan to read the device's current state before deciding anything. A pre-write "
                                   "snapshot exists at " +
                                   path + resetRoute;
        EXPECT_EQ(failure.recoveryAdvice(), advice);
        // The description puts "write failed during <phase> (<cause>). " before the advice, and
        // what() returns the same text.
        EXPECT_EQ(failure.description(), "write failed during " + WriteFailure::rawValue(c.phase) + " (" +
                                             TransportError::connectionClosed().description() + "). " + advice);
        EXPECT_STREQ(failure.what(), failure.description().c_str());
        EXPECT_EQ(failure.cause(), cause);
    }
}

// A cause that is not an exception type (an int) is named "an error of an unknown kind". rfind
// with position 0 checks it as a prefix.
TEST(WriteFailure, CausesWithoutTheirOwnTextAreStillNamed) {
    WriteFailure unknownCause(Phase::readBack, WritePlan{}, snapshotAt("/s.plist"), std::make_exception_ptr(42),
                              TransportKind::usb);
    EXPECT_EQ(unknownCause.description().rfind("write failed during readBack (an error of an unknown kind). ", 0), 0u);
    // A CodecError cause supplies its own description.
    WriteFailure codec(Phase::decoding, WritePlan{}, snapshotAt("/s.plist"),
                       std::make_exception_ptr(CodecError::malformedTopLevel("not an array")), TransportKind::usb);
    EXPECT_EQ(codec.causeDescription(), "malformed top level: not an array");
}

// The warning is kept in issues() but left out of the description, which lists only the errors,
// indented by two spaces.
TEST(WriteError, ValidationFailureListsErrorsOnly) {
    const std::vector<ValidationIssue> issues = {
        issue(ValidationSeverity::warning, "page[1]", "w"),
        issue(ValidationSeverity::error, "dock", "first"),
        issue(ValidationSeverity::error, "page[2][0]", "second"),
    };
    const auto error = WriteError::validationFailed(issues);
    EXPECT_EQ(error.kind(), WriteError::Kind::validationFailed);
    EXPECT_EQ(error.issues(), issues);
    EXPECT_EQ(error.description(),
              "validation failed; nothing was written:\n  [error] dock: first\n  [error] page[2][0]: second");
    // A validation failure carries no underlying error and no WriteFailure.
    EXPECT_EQ(error.underlyingError(), nullptr);
    EXPECT_EQ(error.failure(), nullptr);
}

// differences(n) builds n entries and lines(n) the matching expected text.
TEST(WriteError, StalePlanListsAtMostTenDifferences) {
    auto differences = [](int n) {
        std::vector<LayoutDifference> list;
        for (int i = 0; i < n; ++i) list.push_back({"state[1][" + std::to_string(i) + "]", "changed"});
        return list;
    };
    auto lines = [&](int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += "\n  state[1][" + std::to_string(i) + "]: changed";
        return text;
    };
    const std::string lead = " difference(s)). Nothing was written; re-plan against the current state:";
    EXPECT_EQ(WriteError::stalePlan(differences(1)).description(),
              "the device changed since this plan was made (1" + lead + lines(1));
    EXPECT_EQ(WriteError::stalePlan(differences(10)).description(),
              "the device changed since this plan was made (10" + lead + lines(10));
    // Above ten, only the first ten are listed, followed by a count of the rest. For 12 that is 12
    // - 10 = 2 more, while differences() still returns all 12.
    EXPECT_EQ(WriteError::stalePlan(differences(12)).description(),
              "the device changed since this plan was made (12" + lead + lines(10) + "\n  … and 2 more");
    EXPECT_EQ(WriteError::stalePlan(differences(12)).differences().size(), 12u);
}

// The failed kind wraps the WriteFailure; its underlying error is the failure's cause and its
// description is the failure's description.
TEST(WriteError, FailedCarriesTheFailureAndItsCause) {
    const auto cause = std::make_exception_ptr(TransportError::timeout("getIconState", 5));
    WriteFailure failure(Phase::readBack, makePlan(twoPages(), twoPages()), snapshotAt("/s.plist"), cause,
                         TransportKind::usb);
    const auto error = WriteError::failed(failure);
    EXPECT_EQ(error.kind(), WriteError::Kind::failed);
    ASSERT_NE(error.failure(), nullptr);
    EXPECT_EQ(*error.failure(), failure);
    EXPECT_EQ(error.underlyingError(), cause);
    EXPECT_EQ(error.description(), failure.description());
}

} // namespace

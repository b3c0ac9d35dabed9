/*
 * Tests failure classification, retry policy and per-identifier state tracking for icon fetches.
 * IconFetchFailure turns a caught exception into a failure with a description and retry,
 * placeholder and closed-connection flags. IconLoadPolicy maps a failure and attempt number to a
 * decision: retry after a delay, miss, or park. IconLoadTracker applies that policy to one state
 * per identifier (loading, retrying, loaded, missed, parked) and lists misses and parked
 * identifiers. Every tracker is built fresh from appPolicy, so no state carries from one test or
 * script to the next.
 */
#include "tessellon/icons/icon_load_tracking.h"
#include "tessellon/transport/transport_error.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tessellon;

namespace {

using Decision = IconLoadPolicy::Decision;

// The first list holds delays for ordinary failures and the second for placeholder images. As the
// Decisions cases show, a failure at attempt n retries with the nth delay of its kind's list, so
// ordinary failures allow 4 attempts (3 delays plus one) and placeholders 5.
IconLoadPolicy appPolicy() { return IconLoadPolicy{{1, 4, 15}, {2, 5, 15, 45}}; }

// Shared fixtures: an ordinary retryable failure, and a placeholder failure, which is judged
// against the longer placeholder delay list.
const IconFetchFailure ordinary = IconFetchFailure::noPNGData("an empty dict");
const IconFetchFailure placeholderImage = IconFetchFailure::placeholder(1234);

} // namespace

// Only a missing field named pngData becomes noPNGData, carrying the reply's description. Timeouts
// keep their seconds, a closed connection keeps its own kind, and every other error, including a
// posix one or a plain std::exception, becomes a transport failure carrying its description or
// what().
TEST(IconFetchFailure, FromErrorClassifiesByCase) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        IconFetchFailure expected;
    };
    // The field here is iconData rather than pngData, so this case must fall through to the
    // generic transport kind.
    const TransportError otherField =
        TransportError::missingReplyField("getIconPNGData(a)", "iconData", "an empty dict");
    const TransportError posix = TransportError::posix("read", 104);
    // clang-format off
    const std::vector<Case> cases = {
        {"timeout", std::make_exception_ptr(TransportError::timeout("getIconPNGData", 20.5)), IconFetchFailure::timeout(20.5)},
        {"pngData missing",
         std::make_exception_ptr(TransportError::missingReplyField("getIconPNGData(com.example.Notes)", "pngData", "an empty dict")),
         IconFetchFailure::noPNGData("an empty dict")},
        {"other field", std::make_exception_ptr(otherField), IconFetchFailure::transport(otherField.description())},
        {"closed", std::make_exception_ptr(TransportError::connectionClosed()), IconFetchFailure::connectionClosed()},
        {"posix", std::make_exception_ptr(posix), IconFetchFailure::transport(posix.description())},
        {"not a transport error", std::make_exception_ptr(std::runtime_error("disk on fire")),
         IconFetchFailure::transport("disk on fire")},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(IconFetchFailure::fromError(c.error), c.expected) << c.name;
    }
}

// The seconds in a timeout description are truncated, not rounded: 2.9 prints as "2 s". Timeouts
// and closed connections are the only kinds that are not retryable.
TEST(IconFetchFailure, DescriptionsAndFlags) {
    struct Case {
        IconFetchFailure failure;
        std::string description;
        bool retryable;
        bool placeholder;
        bool closed;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {IconFetchFailure::noPNGData("a dict {x: 1}"), "reply had no pngData (a dict {x: 1})", true, false, false},
        {IconFetchFailure::placeholder(999), "device returned its generic placeholder (icon not rendered yet)", true, true, false},
        {IconFetchFailure::undecodable(17), "17 bytes did not decode as an image", true, false, false},
        {IconFetchFailure::timeout(20.0), "no reply within 20 s", false, false, false},
        {IconFetchFailure::timeout(2.9), "no reply within 2 s", false, false, false},
        {IconFetchFailure::transport("boom"), "boom", true, false, false},
        {IconFetchFailure::connectionClosed(), "connection closed", false, false, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(c.failure.description(), c.description);
        EXPECT_EQ(c.failure.isRetryable(), c.retryable) << c.description;
        EXPECT_EQ(c.failure.isPlaceholder(), c.placeholder) << c.description;
        EXPECT_EQ(c.failure.isConnectionClosed(), c.closed) << c.description;
    }
    // The placeholder's argument takes part in equality even though its description never shows
    // it.
    EXPECT_NE(IconFetchFailure::placeholder(1), IconFetchFailure::placeholder(2));
}

// An attempt outside 1 to maxAttempts misses, and so do 0 and -1. A timeout misses at any attempt.
// A closed connection parks whatever the attempt number, here 9.
TEST(IconLoadPolicy, Decisions) {
    const IconLoadPolicy policy = appPolicy();
    EXPECT_EQ(policy.maxAttempts(), 4);
    EXPECT_EQ(policy.maxPlaceholderAttempts(), 5);
    struct Case {
        IconFetchFailure failure;
        int attempt;
        Decision expected;
    };
    const std::vector<Case> cases = {
        {ordinary, 1, Decision::retry(1)},
        {ordinary, 3, Decision::retry(15)},
        {ordinary, 4, Decision::miss()},
        {ordinary, 0, Decision::miss()},
        {ordinary, -1, Decision::miss()},
        {placeholderImage, 4, Decision::retry(45)},
        {placeholderImage, 5, Decision::miss()},
        {IconFetchFailure::timeout(20), 1, Decision::miss()},
        {IconFetchFailure::connectionClosed(), 9, Decision::park()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(policy.decision(c.failure, c.attempt), c.expected) << c.failure.description() << " @" << c.attempt;
    }

    // With no delays, maxAttempts is 1, so the first failure is final, yet a closed connection
    // still parks.
    const IconLoadPolicy empty{{}, {}};
    EXPECT_EQ(empty.maxAttempts(), 1);
    EXPECT_EQ(empty.decision(ordinary, 1), Decision::miss());
    EXPECT_EQ(empty.decision(placeholderImage, 1), Decision::miss());
    EXPECT_EQ(empty.decision(IconFetchFailure::connectionClosed(), 1), Decision::park());
}

// The attempt count is appended with the singular "attempt" only when it is 1.
TEST(IconMiss, ReasonCountsAttempts) {
    EXPECT_EQ((IconMiss{"a", IconFetchFailure::timeout(20), 1}).reason(), "no reply within 20 s after 1 attempt");
    EXPECT_EQ((IconMiss{"a", IconFetchFailure::transport("x"), 4}).reason(), "x after 4 attempts");
}

// Each step: an operation on one identifier, its expected result and the state after it.
TEST(IconLoadTracker, TransitionTable) {
    // Each Step fills only the expectation that matches its op; after is nullopt when the
    // identifier is untracked.
    enum class Op { begin, succeed, fail, resume, forget };
    struct Step {
        Op op;
        std::optional<IconFetchFailure> failure;
        // Holds the attempt number that begin or resume started, or nullopt when the call started
        // nothing.
        std::optional<int> beginOrResume; // begin/resume result
        std::optional<Decision> decision; // fail result
        std::optional<bool> forgot;       // forget result
        std::optional<IconLoadState> after;
    };
    struct Script {
        const char* name;
        std::vector<Step> steps;
    };
    const std::string id = "com.example.Notes";
    // Builds the expected missed state for the script's one identifier after the given number of
    // attempts.
    auto missed = [&](const IconFetchFailure& f, int attempts) {
        return IconLoadState::missed(IconMiss{id, f, attempts});
    };
    // clang-format off
    const std::vector<Script> scripts = {
        {"begin then succeed then forget",
         {{Op::begin, {}, 1, {}, {}, IconLoadState::loading(1)},
          {Op::begin, {}, std::nullopt, {}, {}, IconLoadState::loading(1)},
          {Op::succeed, {}, {}, {}, {}, IconLoadState::loaded()},
          {Op::begin, {}, std::nullopt, {}, {}, IconLoadState::loaded()},
          {Op::forget, {}, {}, {}, true, std::nullopt},
          {Op::forget, {}, {}, {}, false, std::nullopt},
          {Op::begin, {}, 1, {}, {}, IconLoadState::loading(1)}}},
        {"fail untracked counts as attempt 1",
         {{Op::fail, ordinary, {}, Decision::retry(1), {}, IconLoadState::retrying(2, 1)},
          {Op::begin, {}, std::nullopt, {}, {}, IconLoadState::retrying(2, 1)},
          {Op::forget, {}, {}, {}, false, IconLoadState::retrying(2, 1)}}},
        {"four ordinary failures end in a miss",
         {{Op::begin, {}, 1, {}, {}, IconLoadState::loading(1)},
          {Op::fail, ordinary, {}, Decision::retry(1), {}, IconLoadState::retrying(2, 1)},
          {Op::resume, {}, 2, {}, {}, IconLoadState::loading(2)},
          {Op::fail, ordinary, {}, Decision::retry(4), {}, IconLoadState::retrying(3, 4)},
          {Op::resume, {}, 3, {}, {}, IconLoadState::loading(3)},
          {Op::fail, ordinary, {}, Decision::retry(15), {}, IconLoadState::retrying(4, 15)},
          {Op::resume, {}, 4, {}, {}, IconLoadState::loading(4)},
          {Op::fail, ordinary, {}, Decision::miss(), {}, missed(ordinary, 4)},
          {Op::begin, {}, std::nullopt, {}, {}, missed(ordinary, 4)},
          {Op::resume, {}, std::nullopt, {}, {}, missed(ordinary, 4)}}},
        {"a placeholder at attempt 4 still gets its fourth delay",
         {{Op::fail, ordinary, {}, Decision::retry(1), {}, IconLoadState::retrying(2, 1)},
          {Op::resume, {}, 2, {}, {}, IconLoadState::loading(2)},
          {Op::fail, ordinary, {}, Decision::retry(4), {}, IconLoadState::retrying(3, 4)},
          {Op::resume, {}, 3, {}, {}, IconLoadState::loading(3)},
          {Op::fail, ordinary, {}, Decision::retry(15), {}, IconLoadState::retrying(4, 15)},
          {Op::resume, {}, 4, {}, {}, IconLoadState::loading(4)},
          {Op::fail, placeholderImage, {}, Decision::retry(45), {}, IconLoadState::retrying(5, 45)},
          {Op::resume, {}, 5, {}, {}, IconLoadState::loading(5)},
          {Op::fail, placeholderImage, {}, Decision::miss(), {}, missed(placeholderImage, 5)}}},
        {"timeout while retrying gives up at once",
         {{Op::fail, ordinary, {}, Decision::retry(1), {}, IconLoadState::retrying(2, 1)},
          {Op::resume, {}, 2, {}, {}, IconLoadState::loading(2)},
          {Op::fail, ordinary, {}, Decision::retry(4), {}, IconLoadState::retrying(3, 4)},
          {Op::fail, IconFetchFailure::timeout(20), {}, Decision::miss(), {}, missed(IconFetchFailure::timeout(20), 3)}}},
        {"closed connection parks and keeps the attempt",
         {{Op::fail, ordinary, {}, Decision::retry(1), {}, IconLoadState::retrying(2, 1)},
          {Op::resume, {}, 2, {}, {}, IconLoadState::loading(2)},
          {Op::fail, IconFetchFailure::connectionClosed(), {}, Decision::park(), {}, IconLoadState::parked(2)},
          {Op::resume, {}, std::nullopt, {}, {}, IconLoadState::parked(2)},
          {Op::begin, {}, std::nullopt, {}, {}, IconLoadState::parked(2)},
          {Op::fail, IconFetchFailure::connectionClosed(), {}, Decision::park(), {}, IconLoadState::parked(2)}}},
        {"fail after loaded starts over at attempt 1",
         {{Op::succeed, {}, {}, {}, {}, IconLoadState::loaded()},
          {Op::fail, ordinary, {}, Decision::retry(1), {}, IconLoadState::retrying(2, 1)},
          {Op::succeed, {}, {}, {}, {}, IconLoadState::loaded()}}},
        {"resume of a loading identifier does nothing",
         {{Op::begin, {}, 1, {}, {}, IconLoadState::loading(1)},
          {Op::resume, {}, std::nullopt, {}, {}, IconLoadState::loading(1)}}},
    };
    // clang-format on
    for (const Script& script : scripts) {
        // Each run of a script reads the tracker's state back after every step. In these scripts,
        // begin and resume start work only from untracked and retrying states. forget removes only
        // a loaded identifier and returns false for a retrying one. A fail on an untracked or
        // loaded identifier counts as attempt 1, so retrying(2, 1) means attempt 2 comes next
        // after a delay of 1. A parked identifier ignores begin, resume and a further close.
        IconLoadTracker tracker(appPolicy());
        int index = 0;
        for (const Step& step : script.steps) {
            // Names the script and step index in any failure message, since a single expectation
            // line serves every step.
            SCOPED_TRACE(std::string(script.name) + ", step " + std::to_string(index++));
            switch (step.op) {
            case Op::begin: EXPECT_EQ(tracker.begin(id), step.beginOrResume); break;
            case Op::resume: EXPECT_EQ(tracker.resume(id), step.beginOrResume); break;
            case Op::succeed: tracker.succeed(id); break;
            case Op::fail: {
                const Decision decision = tracker.fail(id, *step.failure);
                EXPECT_EQ(decision, *step.decision);
                break;
            }
            case Op::forget: EXPECT_EQ(tracker.forget(id), *step.forgot); break;
            }
            // operator[] returns an optional state, so untracked identifiers compare equal to
            // nullopt.
            EXPECT_EQ(tracker[id], step.after);
        }
    }
}

// The identifiers have no prior state, so each timeout misses at attempt 1 and each close parks.
// The lists must still come out in ascending identifier order.
TEST(IconLoadTracker, ListsAreAscendingWhateverTheCallOrder) {
    IconLoadTracker tracker(appPolicy());
    for (const char* id : {"c", "a", "b"}) tracker.fail(id, IconFetchFailure::timeout(20));
    for (const char* id : {"z", "x", "y"}) tracker.fail(id, IconFetchFailure::connectionClosed());
    tracker.succeed("loaded");

    ASSERT_EQ(tracker.missCount(), 3);
    EXPECT_EQ(tracker.misses()[0].identifier, "a");
    EXPECT_EQ(tracker.misses()[2].identifier, "c");
    EXPECT_EQ(tracker.miss("b"), (IconMiss{"b", IconFetchFailure::timeout(20), 1}));
    // x is parked, not missed, so it has no miss record.
    EXPECT_EQ(tracker.miss("x"), std::nullopt);
    EXPECT_EQ(tracker.parked(), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(tracker.parkedCount(), 3);
    EXPECT_TRUE(tracker.isParked("y"));
    EXPECT_FALSE(tracker.isParked("a"));

    // resumeParked moves every parked identifier to loading at its kept attempt, here 1, and
    // returns them in ascending order. A second call finds none.
    EXPECT_EQ(tracker.resumeParked(), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(tracker["x"], IconLoadState::loading(1));
    EXPECT_EQ(tracker.resumeParked(), std::vector<std::string>{});

    // resetMisses drops missed identifiers entirely, so they become untracked and begin starts
    // over at 1. Loaded states are left alone.
    EXPECT_EQ(tracker.resetMisses(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(tracker["a"], std::nullopt);
    EXPECT_EQ(tracker.begin("a"), 1);
    EXPECT_EQ(tracker.resetMisses(), std::vector<std::string>{});
    EXPECT_EQ(tracker["loaded"], IconLoadState::loaded());
}

// A policy with no delays misses ordinary and placeholder failures at once, still parks on close,
// and records 1 attempt.
TEST(IconLoadTracker, EmptyPolicyMissesAtFirstAttempt) {
    IconLoadTracker tracker(IconLoadPolicy{{}, {}});
    EXPECT_EQ(tracker.fail("a", ordinary), Decision::miss());
    EXPECT_EQ(tracker.fail("b", placeholderImage), Decision::miss());
    EXPECT_EQ(tracker.fail("c", IconFetchFailure::connectionClosed()), Decision::park());
    EXPECT_EQ(tracker.miss("a")->attempts, 1);
}

// Equality covers both the per-identifier states and the policy: policies that differ only in
// their first delay make the trackers unequal.
TEST(IconLoadTracker, EqualityComparesPolicyAndStates) {
    IconLoadTracker a(appPolicy());
    IconLoadTracker b(appPolicy());
    EXPECT_EQ(a, b);
    a.begin("x");
    EXPECT_NE(a, b);
    b.begin("x");
    EXPECT_EQ(a, b);
    EXPECT_NE(IconLoadTracker(IconLoadPolicy{{1}, {}}), IconLoadTracker(IconLoadPolicy{{2}, {}}));
}

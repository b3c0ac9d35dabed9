// What a failing tool answers, family by family, and the per-call device session.
#include "device_world.h"
#include "quorvane-mcp/device_session.h"
#include "quorvane-mcp/tool_catalogue.h"
#include "quorvane-mcp/tool_result.h"
#include "quorvane-mcp/tools.h"
#include "support/failure_verdicts.h"

#include "tessellon/actions/device_choice.h"
#include "tessellon/diagnostics/error_description.h"
#include "tessellon/diagnostics/failure_facts.h"
#include "tessellon/fileio/data_folder_error.h"
#include "tessellon/saved_layouts/saved_layout.h"
#include "tessellon/snapshots/write_lock.h"
#include "tessellon/verification/write_plan.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace tessellon;
namespace mcp = quorvane::mcp;
using quorvane::mcp::structuredError;
using quorvane::mcp::ToolArgumentError;
using Json = nlohmann::json;

namespace {

// The error is wrapped as an exception_ptr and turned into a tool result. The helper checks that
// the result is an error with exactly one content item, then parses that item's text as JSON.
template <class E>
Json answer(const E& error) {
    const mcp::ToolResult result = structuredError(std::make_exception_ptr(error));
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.content.size(), 1u);
    return Json::parse(result.content.at(0).at("text").get<std::string>());
}

// Every failure shares one snapshot (its URL and UDID), an empty WritePlan and a connection-closed
// cause. Delivery is unknown unless a case sets it.
WriteFailure failure(WriteFailure::Phase phase, TransportKind transport,
                     WriteFailure::Delivery delivery = WriteFailure::Delivery::unknown) {
    Snapshot snapshot;
    snapshot.url = "/data/Quorvane/Snapshots/UDID/20250301-093000.000-mcp-apply.plist";
    snapshot.udid = "UDID";
    return WriteFailure(phase, WritePlan{}, snapshot, std::make_exception_ptr(TransportError::connectionClosed()),
                        transport, delivery);
}

} // namespace

TEST(McpStructuredError, DeviceSelectionErrorsAreDeviceUnavailable) {
    // No devices gives a body with exactly error and message, and no device field.
    EXPECT_EQ(answer(DeviceConnectionError::noDevices()),
              Json({{"error", "device_unavailable"},
                    {"message", "no devices visible to usbmuxd. Is the device attached by USB? (usbmuxd on Linux lists "
                                "no Wi-Fi devices)"}}));
    EXPECT_EQ(answer(DeviceConnectionError::notFound("X")).at("message"), "no device with UDID X visible to usbmuxd");
}

TEST(McpStructuredError, WriteErrorsByCase) {
    const ValidationIssue issue(ValidationSeverity::error, ValidationRule::dockCapacity, "dock", "too many");
    // Each validation issue becomes an object with its rule name as "error", plus its message and
    // path.
    const Json validation = answer(WriteError::validationFailed({issue}));
    EXPECT_EQ(validation.at("error"), "validation_failed");
    EXPECT_EQ(validation.at("message"), "validation found errors; nothing was written");
    EXPECT_EQ(validation.at("errors"), Json::parse(R"([{"error":"dockCapacity","message":"too many","path":"dock"}])"));

    // Each drift pair becomes a {path, message} object.
    const Json stale = answer(WriteError::stalePlan({{"state[1][0]", "changed"}}));
    EXPECT_EQ(stale.at("error"), "stale_plan");
    EXPECT_EQ(stale.at("drift"), Json::parse(R"([{"path":"state[1][0]","message":"changed"}])"));

    using Delivery = WriteFailure::Delivery;
    // Each row gives the inputs (phase, delivery, transport) and what the answer must say. For
    // example, the notSent row expects writeSent false, and the network row expects transport
    // "Wi-Fi" with wireless true.
    struct Case {
        WriteFailure::Phase phase;
        Delivery delivery;
        TransportKind transport;
        const char* phaseText;
        bool sent;
        const char* transportText;
        bool wireless;
    };
    const Case cases[] = {
        {WriteFailure::Phase::sending, Delivery::unknown, TransportKind::usb, "sending", true, "USB", false},
        // Failed before anything of the write left this computer.
        {WriteFailure::Phase::sending, Delivery::notSent, TransportKind::usb, "sending", false, "USB", false},
        {WriteFailure::Phase::sending, Delivery::notTaken, TransportKind::usb, "sending", true, "USB", false},
        {WriteFailure::Phase::readBack, Delivery::unknown, TransportKind::network, "readBack", true, "Wi-Fi", true},
        {WriteFailure::Phase::decoding, Delivery::unknown, TransportKind::unknown, "decoding", true, "unknown", false},
        {WriteFailure::Phase::recording, Delivery::unknown, TransportKind::usb, "recording", true, "USB", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phaseText);
        const WriteFailure f = failure(c.phase, c.transport, c.delivery);
        const mcp::ToolResult result = structuredError(std::make_exception_ptr(WriteError::failed(f)));
        const std::string text = result.content.at(0).at("text");
        const Json body = Json::parse(text);
        // Ten keys: error, message, phase, writeSent, transport, wireless, snapshot, snapshotPath,
        // cause and recoveryAdvice.
        EXPECT_EQ(body.size(), 10u);
        EXPECT_EQ(body.at("error"), "write_unverified");
        EXPECT_EQ(body.at("phase"), c.phaseText);
        EXPECT_EQ(body.at("writeSent"), c.sent);
        EXPECT_EQ(body.at("transport"), c.transportText);
        EXPECT_EQ(body.at("wireless"), c.wireless);
        // "snapshot" is the filename part of the snapshot URL.
        EXPECT_EQ(body.at("snapshot"), "20250301-093000.000-mcp-apply.plist");
        EXPECT_EQ(body.at("snapshotPath"), f.snapshot().url.string());
        EXPECT_EQ(body.at("cause"), f.causeDescription());
        EXPECT_EQ(body.at("recoveryAdvice"), f.recoveryAdvice());
        EXPECT_EQ(body.at("recoveryAdvice").get<std::string>().rfind(body.at("message").get<std::string>(), 0), 0u);
        // The raw text, not the parsed JSON, is searched, because the escaping only shows in the
        // serialized form.
        EXPECT_NE(text.find("\\/Quorvane\\/Snapshots\\/"), std::string::npos) << "slashes are escaped";
    }
}

TEST(McpStructuredError, ABusyDeviceIsDeviceBusyWithItsHolderWhenKnown) {
    const WriteLockHolder holder{4242, SnapshotProvenance::app(), Date::fromUnixSeconds(1797257001.0)};
    const DeviceBusyError named("UDID", holder, 90.0);
    const Json busy = answer(named);
    EXPECT_EQ(busy.at("error"), "device_busy");
    EXPECT_EQ(busy.at("message"), named.sentence("UDID"));
    EXPECT_EQ(busy.at("udid"), "UDID");
    // The holder appears with its process ID, the writer's description and the start time as an
    // ISO 8601 UTC string.
    EXPECT_EQ(busy.at("holder"),
              Json({{"processID", 4242}, {"writer", "the desktop app"}, {"since", "2026-12-14T14:03:21Z"}}));

    // Without a holder the body has no "holder" key, and the message says the record cannot be
    // read.
    EXPECT_EQ(answer(DeviceBusyError("UDID", std::nullopt, 90.0)),
              Json({{"error", "device_busy"},
                    {"message", "another write to UDID is in progress, by a process whose record cannot be read; "
                                "nothing was written"},
                    {"udid", "UDID"}}));
}

TEST(McpStructuredError, ARefusalOfTheDataFolderIsDataFolderUnavailableNamingWhatWasRefused) {
    EXPECT_EQ(answer(DataFolderError::symbolicLink("/data/Quorvane/Snapshots/UDID/.write-lock")),
              Json({{"error", "data_folder_unavailable"},
                    {"message", "the data folder cannot be used (/data/Quorvane/Snapshots/UDID/.write-lock is a "
                                "symbolic link); nothing was written"}}));
}

TEST(McpStructuredError, ArgumentErrorsCarryOnlyWhatIsPresent) {
    EXPECT_EQ(answer(ToolArgumentError("invalid_argument", "m")),
              Json({{"error", "invalid_argument"}, {"message", "m"}}));
    // A present but empty value is still sent as "value"; only a value that is absent is left out.
    EXPECT_EQ(answer(ToolArgumentError("invalid_argument", "m", std::string())),
              Json({{"error", "invalid_argument"}, {"message", "m"}, {"value", ""}}));
    EXPECT_EQ(answer(ToolArgumentError("unknown_snapshot", "m", std::string("x"), {"a", "b"})),
              Json({{"error", "unknown_snapshot"}, {"message", "m"}, {"value", "x"}, {"candidates", {"a", "b"}}}));
}

TEST(McpStructuredError, SavedLayoutErrorsByCase) {
    const Uuid id = *Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    // The UUID is parsed in lower case but is answered in upper case in the "id" field.
    const std::string idText = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    struct Case {
        SavedLayoutError error;
        Json extra;
    };
    // Both unsupportedVersion and invalidRecord map to saved_layout_unavailable. Every case's
    // message is the error's own description().
    const Case cases[] = {
        {SavedLayoutError::duplicateName("Work"), {{"error", "duplicate_name"}, {"name", "Work"}}},
        {SavedLayoutError::notFound(id), {{"error", "saved_layout_not_found"}, {"id", idText}}},
        {SavedLayoutError::staleRevision(id), {{"error", "stale_revision"}, {"id", idText}}},
        {SavedLayoutError::unsupportedVersion(9), {{"error", "saved_layout_unavailable"}}},
        {SavedLayoutError::invalidRecord("bad"), {{"error", "saved_layout_unavailable"}}},
        {SavedLayoutError::invalidName(), {{"error", "invalid_name"}}},
    };
    for (const Case& c : cases) {
        Json expected = c.extra;
        expected["message"] = c.error.description();
        EXPECT_EQ(answer(c.error), expected);
    }
}

TEST(McpStructuredError, FirstRunFailuresHaveCodesOfTheirOwn) {
    const struct {
        TransportError error;
        const char* code;
    } cases[] = {
        {TransportError::posix("connect(/var/run/usbmuxd)", ENOENT), "usbmuxd_unavailable"},
        {TransportError::posix("connect(/var/run/usbmuxd)", ECONNREFUSED), "usbmuxd_unavailable"},
        {TransportError::muxError("ReadPairRecord", 2), "device_untrusted"},
        {TransportError::lockdownError("StartSession", "InvalidHostID"), "trust_refused"},
    };
    for (const auto& c : cases) {
        const auto error = std::make_exception_ptr(c.error);
        // The message is the person-facing description, with the device called "The device".
        EXPECT_EQ(answer(c.error), Json({{"error", c.code}, {"message", describeForPerson(error, "The device")}}))
            << c.code;
    }
}

TEST(McpStructuredError, EachKindOfFailureHasOneCodeAndMessage) {
    // Each verdict from the shared table brings an error, the code it must map to and the exact
    // message.
    for (const auto& verdict : quorvane::testing::failureVerdicts()) {
        SCOPED_TRACE(verdict.name);
        const mcp::ToolResult result = structuredError(verdict.error);
        EXPECT_TRUE(result.isError);
        const Json object = Json::parse(result.content.at(0).at("text").get<std::string>());
        EXPECT_EQ(object.at("error"), verdict.code);
        EXPECT_EQ(object.at("message"), verdict.message);
    }
    // The server's own argument errors keep the code they name.
    EXPECT_EQ(answer(ToolArgumentError("invalid_spec", "not a spec")).at("error"), "invalid_spec");
    EXPECT_EQ(answer(ToolArgumentError("unknown_snapshot", "no such snapshot", "s")).at("error"), "unknown_snapshot");
}

// A first-run failure met on a device is one value: the transport's kind and facts, its code,
// and advice that names the device as the call named it (by its identifier when it told no name).
TEST(McpStructuredError, AFirstRunFailureMetOnADeviceKeepsItsFactsAndNamesTheDevice) {
    const std::string udid = "00008110-00000000000000A1";
    const Json named = {{"udid", udid}, {"name", "Kitchen iPad"}, {"transport", "USB"}};
    const Json nameless = {{"udid", udid}, {"transport", "USB"}};
    const struct {
        const char* name;
        TransportError error;
        const char* code;
    } cases[] = {
        {"usbmuxd not running", TransportError::posix("connect(/var/run/usbmuxd)", ENOENT), "usbmuxd_unavailable"},
        {"usbmuxd keeps no pairing record", TransportError::muxError("ReadPairRecord", 2), "device_untrusted"},
        {"the pairing record refused", TransportError::lockdownError("StartSession", "InvalidHostID"), "trust_refused"},
    };
    for (const auto& c : cases) {
        for (const Json& device : {named, nameless}) {
            SCOPED_TRACE(std::string(c.name) + (device.contains("name") ? ", named" : ", by identifier"));
            const std::exception_ptr raw = std::make_exception_ptr(c.error);
            // FailureOnDevice wraps the raw error together with the device JSON the call chose.
            const std::exception_ptr met = std::make_exception_ptr(FailureOnDevice(raw, device));
            EXPECT_EQ(factsOf(met).transport, c.error.kind());
            EXPECT_EQ(factsOf(met).kind, factsOf(raw).kind);
            // The device is called by its name when it has one, otherwise by its UDID.
            const std::string calledBy = device.value("name", udid);
            const auto advice = firstRunAdvice(raw, calledBy);
            ASSERT_TRUE(advice);
            // The device's own name wins over the "The device" passed in, so the advice equals the
            // one asked for by name.
            EXPECT_EQ(firstRunAdvice(met, "The device"), advice);
            const Failure failure = failureOf(met);
            EXPECT_EQ(failure.code, c.code);
            EXPECT_EQ(failure.message, *advice);
            // The failure carries the device JSON unchanged.
            EXPECT_EQ(failure.device, device);
            EXPECT_EQ(answer(FailureOnDevice(raw, device)),
                      Json({{"error", c.code}, {"message", *advice}, {"device", device}}));
        }
    }
}

// Met on a device the call had chosen, each failure is the one value it is alone, with the
// device beside it: its kind, code, words and facts, and the device once however often it is met;
// only first-run advice names that device where alone it says "The device".
TEST(McpStructuredError, AFailureMetOnADeviceIsItselfNamingTheDevice) {
    const Json device = {
        {"udid", "00008110-00000000000000A1"}, {"name", "Phone"}, {"transport", "USB"}, {"transports", {"USB"}}};
    for (const auto& verdict : quorvane::testing::failureVerdicts()) {
        SCOPED_TRACE(verdict.name);
        const Failure alone = failureOf(verdict.error);
        EXPECT_TRUE(alone.device.is_null());
        EXPECT_EQ(alone.code, verdict.code);
        EXPECT_EQ(alone.message, verdict.message);
        const std::exception_ptr met = std::make_exception_ptr(FailureOnDevice(verdict.error, device));
        // The expected message is first-run advice naming "Phone" where such advice exists;
        // otherwise it is the failure's own message.
        const std::string message = firstRunAdvice(verdict.error, "Phone").value_or(alone.message);
        // Wrapping an already wrapped failure again with the same device must give the same
        // answer, with the device appearing only once.
        for (const std::exception_ptr& error : {met, std::make_exception_ptr(FailureOnDevice(met, device))}) {
            const Failure named = failureOf(error);
            EXPECT_EQ(named.kind, alone.kind);
            EXPECT_EQ(named.code, alone.code);
            EXPECT_EQ(named.message, message);
            EXPECT_EQ(named.facts, alone.facts);
            EXPECT_EQ(named.device, device);
            Json expected = alone.document();
            expected["message"] = message;
            expected["device"] = device;
            // The text must match serialize() exactly, so key order and escaping are fixed too.
            EXPECT_EQ(structuredError(error).content.at(0).at("text"), mcp::serialize(expected));
            EXPECT_EQ(factsOf(error).kind, factsOf(verdict.error).kind);
            EXPECT_EQ(describe(error), describe(verdict.error));
        }
    }
}

TEST(McpStructuredError, EverythingElseIsInternalError) {
    // For a std::exception the message is its what() text.
    EXPECT_EQ(answer(std::runtime_error("boom")), Json({{"error", "internal_error"}, {"message", "boom"}}));
    // A thrown value that is not an exception at all still gets an internal_error answer.
    const mcp::ToolResult odd = structuredError(std::make_exception_ptr(42));
    EXPECT_TRUE(odd.isError);
    EXPECT_EQ(Json::parse(odd.content.at(0).at("text").get<std::string>()).at("error"), "internal_error");
}

TEST(McpDeviceSession, WifiWithoutAWifiEntryTriesThirtyTimesASecondApart) {
    quorvane::testing::DeviceWorld world(
        {quorvane::testing::phone("USBONLY", {}, quorvane::testing::iconState({{}, {}}))});
    std::vector<double> sleeps;
    mcp::ServerContext context;
    context.link.socketPath = world.simulator().socketPath();
    context.link.sleeper = [&](double seconds) { sleeps.push_back(seconds); };
    // The lambda runs at once and turns a thrown error into the structured answer the server would
    // send.
    const mcp::ToolResult result = [&] {
        try {
            return mcp::getLayout(context, Json{{"network", true}});
        } catch (...) {
            return structuredError(std::current_exception());
        }
    }();
    // Twenty-nine sleeps of one second separate thirty attempts to find a Wi-Fi entry for the
    // USB-only device.
    EXPECT_EQ(sleeps, std::vector<double>(29, 1.0));
    EXPECT_TRUE(result.isError);
    const Json body = Json::parse(result.content.at(0).at("text").get<std::string>());
    EXPECT_EQ(body.at("error"), "device_unavailable");
    // The message is the description of DeviceConnectionError::noNetworkEntry for that UDID.
    EXPECT_EQ(body.at("message"), DeviceConnectionError::noNetworkEntry("USBONLY").description());

    // Over USB: one attempt, no sleep.
    sleeps.clear();
    // Here there is no try/catch, so the DeviceChoiceError escapes as thrown.
    EXPECT_THROW(mcp::getLayout(context, Json{{"udid", "ABSENT"}}), tessellon::DeviceChoiceError);
    EXPECT_TRUE(sleeps.empty());
}

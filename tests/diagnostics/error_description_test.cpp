// The failure texts shown to people, and recognising a closed connection behind a write failure.
#include "tessellon/diagnostics/error_description.h"
#include "tessellon/diagnostics/failure_facts.h"
#include "tessellon/drafts/draft_store.h"
#include "tessellon/model/codec_error.h"
#include "tessellon/model/device_metrics.h"
#include "tessellon/model/plist_value.h"
#include "tessellon/operations/entry_location.h"
#include "tessellon/saved_layouts/saved_layout.h"
#include "tessellon/snapshots/decoding_error.h"
#include "tessellon/snapshots/snapshot.h"
#include "tessellon/transport/device_connection.h"
#include "tessellon/verification/write_plan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <stdexcept>

using namespace tessellon;

namespace {

// Builds a read-back-phase write failure over USB with an empty plan and a fixed snapshot,
// wrapping cause. The cause may be null or another failedWrite, so the tests below can check how
// far each helper looks through a failed write.
WriteError failedWrite(std::exception_ptr cause) {
    Snapshot snapshot;
    snapshot.url = "/tmp/Snapshots/UDID/20250301-093000.000-apply.plist";
    snapshot.udid = "UDID";
    return WriteError::failed(
        WriteFailure(WriteFailure::Phase::readBack, WritePlan{}, snapshot, std::move(cause), TransportKind::usb));
}

// Holds a copy thrown as the static type E, so each case stands for exactly the error type it
// names.
template <class E>
std::exception_ptr ptr(const E& error) {
    return std::make_exception_ptr(error);
}

} // namespace

// Expected texts are either literal or the error's own description(), so describe returns a
// library error's description unchanged.
TEST(ErrorDescription, LibraryErrorsGiveTheirDescription) {
    const std::vector<std::pair<std::exception_ptr, std::string>> cases = {
        {ptr(DeviceConnectionError::notFound("X")), "no device with UDID X visible to usbmuxd"},
        {ptr(TransportError::connectionClosed()), TransportError::connectionClosed().description()},
        {ptr(TransportError::muxError("Connect", 3)), TransportError::muxError("Connect", 3).description()},
        {ptr(SnapshotError::noSnapshots("UDID")), "no snapshots for UDID"},
        {ptr(DecodingError::keyNotFound("report", "udid")), "No value associated with key \"udid\"."},
        {ptr(SavedLayoutError::invalidName()), SavedLayoutError::invalidName().description()},
        {ptr(EditError::dockAppsOnly()), EditError::dockAppsOnly().description()},
        {ptr(CodecError::malformedTopLevel("not an array")), "malformed top level: not an array"},
        {ptr(MetricsError::missingKey("iconColumns")), MetricsError::missingKey("iconColumns").description()},
        {ptr(WriteError::stalePlan({})), WriteError::stalePlan({}).description()},
    };
    for (const auto& [error, text] : cases) {
        // Keeps a case from passing when both sides are empty.
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(describe(error), text);
    }
}

TEST(ErrorDescription, WriteFailureDescriptionNamesItsCause) {
    const WriteError error = failedWrite(ptr(TransportError::connectionClosed()));
    EXPECT_EQ(describe(ptr(error)), error.description());
    // The wrapper's description must contain its cause's text, here the closed-connection one.
    EXPECT_NE(describe(ptr(error)).find(TransportError::connectionClosed().description()), std::string::npos);
}

TEST(ErrorDescription, OtherErrorsFallBackToWhatOrAPlainText) {
    // A standard exception gives its what(), while a thrown int and a null pointer both give the
    // fixed text.
    EXPECT_EQ(describe(ptr(std::runtime_error("disk full"))), "disk full");
    EXPECT_EQ(describe(std::make_exception_ptr(42)), "unknown error");
    EXPECT_EQ(describe(nullptr), "unknown error");
}

TEST(ErrorDescription, ConnectionClosedDirectOrBehindAFailedWrite) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool closed;
    };
    // Needed only to build a validation failure, which must not read as a closed connection.
    const ValidationIssue issue(ValidationSeverity::error, ValidationRule::dockCapacity, "dock", "too many");
    const Case cases[] = {
        {"closed", ptr(TransportError::connectionClosed()), true},
        {"timeout", ptr(TransportError::timeout("Ping", 1.0)), false},
        {"unanswered", ptr(TransportError::unanswered("getIconState", 60.0)), true},
        {"posix", ptr(TransportError::posix("read", 104)), false},
        {"write failed on close", ptr(failedWrite(ptr(TransportError::connectionClosed()))), true},
        {"write failed on timeout", ptr(failedWrite(ptr(TransportError::timeout("Ping", 1.0)))), false},
        {"write failed unanswered", ptr(failedWrite(ptr(TransportError::unanswered("setIconState", 60.0)))), true},
        {"write failed on other error", ptr(failedWrite(ptr(std::runtime_error("x")))), false},
        {"write failed without cause", ptr(failedWrite(nullptr)), false},
        {"validation refused", ptr(WriteError::validationFailed({issue})), false},
        {"device selection", ptr(DeviceConnectionError::noDevices()), false},
        {"foreign", std::make_exception_ptr(7), false},
        {"none", nullptr, false},
    };
    // Only closed and unanswered count, either directly or inside one failed write. A timeout does
    // not, and neither does a posix error even with errno 104. A failed write with no cause or
    // another cause does not count, nor does any non-transport error.
    for (const Case& c : cases) EXPECT_EQ(isConnectionClosed(c.error), c.closed) << c.name;
}

TEST(ErrorDescription, FactsAreReadThroughAFailedWriteToItsCause) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool closed;
        std::optional<double> unanswered;
        bool written; // a write failure the device may hold
        bool busy;
    };
    // One shared exception, used both directly and as the cause inside failed writes.
    const auto unanswered = ptr(TransportError::unanswered("setIconState", 60.5));
    const Case cases[] = {
        {"unanswered", unanswered, true, 60.5, false, false},
        {"closed", ptr(TransportError::connectionClosed()), true, std::nullopt, false, false},
        {"write failed unanswered", ptr(failedWrite(unanswered)), true, 60.5, true, false},
        // A failed write behind a failed write: the silence shows through, the lost link does not.
        {"write failed behind a write", ptr(failedWrite(ptr(failedWrite(unanswered)))), false, 60.5, true, false},
        {"write failed on other error", ptr(failedWrite(ptr(std::runtime_error("x")))), false, std::nullopt, true,
         false},
        {"stale plan", ptr(WriteError::stalePlan({})), false, std::nullopt, false, false},
        {"device busy", ptr(DeviceBusyError("UDID", std::nullopt, 30)), false, std::nullopt, false, true},
        {"foreign", std::make_exception_ptr(7), false, std::nullopt, false, false},
        {"none", nullptr, false, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        // Closed and unanswered facts are read through one failed write. Through two, the
        // unanswered seconds still show, connectionClosed is false, and writeFailure is set at
        // either depth. A stale plan is a WriteError but gives no write failure, and only
        // DeviceBusyError sets deviceBusy.
        const FailureFacts facts = factsOf(c.error);
        EXPECT_EQ(facts.connectionClosed, c.closed) << c.name;
        EXPECT_EQ(facts.unansweredSeconds, c.unanswered) << c.name;
        EXPECT_EQ(facts.writeFailure.has_value(), c.written) << c.name;
        EXPECT_EQ(facts.deviceBusy.has_value(), c.busy) << c.name;
    }
}

// Each error type carries the kind of where it is raised; none of these is a fault of the program
// but a value the program cannot write.
TEST(ErrorDescription, EveryLibraryErrorCarriesItsKind) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        FailureKind kind;
    };
    const Case cases[] = {
        {"icon state that does not decode", ptr(CodecError::malformedTopLevel("empty: no dock list")),
         FailureKind::linkLost},
        {"unsupported plist object", ptr(CodecError::unsupportedType("UID")), FailureKind::linkLost},
        {"metrics reply", ptr(MetricsError::missingKey("homeScreenIconRows")), FailureKind::linkLost},
        {"bytes that are no property list", ptr(PlistSerializationError("not a property list")), FailureKind::linkLost},
        {"a value that cannot be written", ptr(PlistSerializationError::unwritable("XML plist: date out of range")),
         FailureKind::internal},
        {"a refused edit", ptr(EditError::dockAppsOnly()), FailureKind::invalidArgument},
        {"an edit at no entry", ptr(EditError::invalidLocation("page 9")), FailureKind::invalidArgument},
        {"a draft too large", ptr(DraftError::tooLarge(10, 5)), FailureKind::dataFolderUnavailable},
        {"an unreadable draft", ptr(DraftError::unreadable("not a dictionary")), FailureKind::dataFolderUnavailable},
        {"a foreign type", ptr(std::runtime_error("x")), FailureKind::internal},
    };
    // The kind follows how an error was made, not only its type. A PlistSerializationError for
    // unreadable bytes is linkLost, while one made by unwritable is internal. Codec and metrics
    // errors are linkLost, edit errors invalidArgument, draft errors dataFolderUnavailable, and a
    // standard exception internal.
    for (const Case& c : cases) EXPECT_EQ(factsOf(c.error).kind, c.kind) << c.name;
}

namespace {

// The expected advice when the daemon's socket is missing or refuses the connection.
const char* const usbmuxdNotRunning =
    "Quorvane reaches iPhones and iPads through usbmuxd, which is not running. Install the usbmuxd package (it "
    "starts when a device is plugged in), then plug the device in again.";

struct AdviceCase {
    const char* name;
    std::exception_ptr error;
    // Absent when the error has no first-run advice; describeForPerson then gives describe's text.
    std::optional<std::string> advice;
};

} // namespace

// Advice depends on both operation and code. It is given for posix ENOENT or ECONNREFUSED only on
// a connect(...), whatever the socket path, for mux error 2 only on ReadPairRecord, and for
// InvalidHostID only on StartSession. The device name is put into the pairing advice.
TEST(ErrorDescription, FirstRunFailuresSayWhatToDo) {
    // clang-format off
    const AdviceCase cases[] = {
        {"no socket", ptr(TransportError::posix("connect(/var/run/usbmuxd)", ENOENT)), usbmuxdNotRunning},
        {"nothing listening", ptr(TransportError::posix("connect(/tmp/x/usbmuxd)", ECONNREFUSED)), usbmuxdNotRunning},
        {"socket not allowed", ptr(TransportError::posix("connect(/var/run/usbmuxd)", EACCES)), std::nullopt},
        {"read, not connect", ptr(TransportError::posix("read", ECONNREFUSED)), std::nullopt},
        {"no pairing record", ptr(TransportError::muxError("ReadPairRecord", 2)),
         "Kitchen iPad has not trusted this computer yet. Unlock it, tap Trust when it asks, then connect again."},
        {"pairing record, other code", ptr(TransportError::muxError("ReadPairRecord", 1)), std::nullopt},
        {"connect refused by usbmuxd", ptr(TransportError::muxError("Connect", 2)), std::nullopt},
        {"pairing record refused", ptr(TransportError::lockdownError("StartSession", "InvalidHostID")),
         "Kitchen iPad no longer trusts this computer. Unplug it, plug it in, unlock it and tap Trust."},
        {"session, other error", ptr(TransportError::lockdownError("StartSession", "PasswordProtected")), std::nullopt},
        {"host id refused elsewhere", ptr(TransportError::lockdownError("StartService", "InvalidHostID")), std::nullopt},
        {"device gone", ptr(DeviceConnectionError::notFound("UDID")), std::nullopt},
        {"connection closed", ptr(TransportError::connectionClosed()), std::nullopt},
        {"no error", nullptr, std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(firstRunAdvice(c.error, "Kitchen iPad"), c.advice);
        // describeForPerson is the advice when there is one, otherwise the plain description.
        EXPECT_EQ(describeForPerson(c.error, "Kitchen iPad"), c.advice.value_or(describe(c.error)));
    }
}

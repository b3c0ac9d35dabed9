#pragma once

#include "tessellon/diagnostics/failure_facts.h"
#include "tessellon/dsl/compile_issue.h"
#include "tessellon/model/timing.h"
#include "tessellon/saved_layouts/saved_layout_store.h"
#include "tessellon/snapshots/snapshot_provenance.h"
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/transport/device_connection.h"
#include "tessellon/transport/device_listing.h"
#include "tessellon/verification/verified_writer.h"

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessellon {

// Threads of a front end's work pool: about as many as an apply to a large screen starts
// beside its caller (the baseline's fingerprint, the installed list, the diff and the two
// walks of the summary).
inline constexpr std::size_t actionThreads = 4;

// The actions' sentences that name a front end's own commands and arguments; the defaults are
// the agent server's.
struct ActionWords {
    // Ends a refusal to pick one of several devices.
    std::string nameDevice = "name one with `udid` (from list_devices)";
    // The argument that takes a device's identifier and not its name, where a name was given.
    std::string identifierArgument = "`udid`";
    // The refusal of a write bound to a state the device no longer has.
    std::string staleExpectation =
        "the device's layout is not the state this call expected: `expectedBaseline` does not match the current "
        "baseline fingerprint; nothing was written and no snapshot was taken. Read or preview again and retry with "
        "the new fingerprint.";
    // How to go on from a saved layout renamed or replaced since it was read.
    std::string savedLayoutRetry =
        "Call list_saved_layouts or preview_saved_layout again and retry with the current revision.";
    // Why a saved layout's payload is not the one the call is held to, and how to go on.
    std::string checksumMismatch = "`expectedChecksum` does not match the record's `payloadChecksum`";
    std::string checksumRetry = "Preview again and retry with the current checksum.";
    // A deletion of a readable record that names no revision.
    std::string revisionRequired = "`revision` (a UUID string from list_saved_layouts) is required";
    // The refusal of a write of a snapshot or a saved layout bound to a state the device no
    // longer has: the spec's words may name a way to see the state that only a spec takes.
    std::string staleRecordedExpectation = staleExpectation;
    // After "breaks the device's rules" in a refused write: where the answer lists them.
    std::string rulesListed = "; \"errors\" lists them";
};

// Everything the actions reach outside themselves, fixed by the front end: where the
// multiplexer is and how the device link waits (its sleeper also settles writes), where
// snapshots and saved layouts live, the wall clock for new records, and who writes.
struct ActionContext {
    DeviceLinkOptions link;
    // The data folder, holding "Snapshots" and "SavedLayouts", guarded once a store is made of it;
    // empty: the stores' own default folders, found at each use.
    std::filesystem::path dataRoot;
    WallClock clock = Date::now;

    // Who the writes are recorded as, and the labels of their snapshots.
    SnapshotProvenance provenance = SnapshotProvenance::agent();
    SnapshotProvenance restoreProvenance = SnapshotProvenance::agentRestore();
    std::string applyLabel = "mcp-apply";
    std::string savedLayoutLabel = "mcp-apply-saved";
    // The front end's names in the spec compiler's messages, and in the actions' own.
    SpecWords words;
    ActionWords actionWords;
    // Wraps the SpringBoard session a writer works through. Empty: the connection's own.
    std::function<std::shared_ptr<SpringBoardSession>(std::shared_ptr<SpringBoardSession>)> writeSession;

    // Where the actions and their writers work beside themselves: the link's, else the calling thread.
    Executor& executor() const { return link.executor ? *link.executor : inlineExecutor(); }
    std::shared_ptr<const SnapshotStore> snapshotStore() const;
    SavedLayoutStore savedLayoutStore() const;
    // Keeps the device's name as its session tells it in the records of the snapshots it
    // takes, for naming the device when it is not attached.
    VerifiedWriter writer(const std::shared_ptr<DeviceConnection>& device,
                          std::shared_ptr<const SnapshotStore> snapshots) const;
};

// Opens a connection to `udid` (the first device listed when none), runs the body and closes
// the connection on every path. Over the network, a locked phone's entry comes and goes, so
// that is tried 30 times a second apart.
void withDevice(const ActionContext& context, const std::optional<std::string>& udid, bool network,
                const std::function<void(const std::shared_ptr<DeviceConnection>&)>& body);

} // namespace tessellon

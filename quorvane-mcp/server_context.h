#pragma once

#include "quorvane-mcp/tool_result.h"

#include "tessellon/dsl/compile_issue.h"
#include "tessellon/model/timing.h"
#include "tessellon/saved_layouts/saved_layout_store.h"
#include "tessellon/snapshots/snapshot_provenance.h"
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/transport/device_listing.h"
#include "tessellon/verification/verified_writer.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvane::mcp {

// Threads of the server's and the command-line tool's work pool: about as many as an apply
// to a large screen starts beside its caller (the baseline's fingerprint, the installed
// list, the diff and the two walks of the summary).
inline constexpr std::size_t workThreads = 4;

// The words of a front end's answers where they name its own tools and arguments.
// The agent server's by default; the CLI has its own.
struct FrontEndWords {
    tessellon::SpecWords spec;
    // A stale_plan refusal of a write bound to a device state: the keys of the fingerprint
    // asked for and of the device's current one, and what to do.
    std::string expectedKey = "expectedBaseline";
    std::string currentKey = "currentBaseline";
    std::string staleMessage = "the device's layout is not the state this call expected: `expectedBaseline` does not "
                               "match the current baseline fingerprint; nothing was written and no snapshot was taken. "
                               "Read or preview again and retry with the new fingerprint.";
};

// Everything the tools reach outside themselves, fixed when the catalogue is made:
// where the multiplexer is and how the device link waits (its sleeper also settles
// writes), where snapshots and saved layouts live, and the wall clock for new records.
struct ServerContext {
    tessellon::DeviceLinkOptions link;
    // Holds "Snapshots" and "SavedLayouts"; empty: the stores' own default folders,
    // found at each use as before.
    std::filesystem::path dataRoot;
    tessellon::WallClock clock = tessellon::Date::now;

    // Who the writes are recorded as, and the labels of their snapshots.
    tessellon::SnapshotProvenance provenance = tessellon::SnapshotProvenance::agent();
    tessellon::SnapshotProvenance restoreProvenance = tessellon::SnapshotProvenance::agentRestore();
    std::string applyLabel = "mcp-apply";
    std::string savedLayoutLabel = "mcp-apply-saved";
    FrontEndWords words;
    // Asked with a plan that passed every check and the spec's compile warnings (an
    // array, empty for a write that compiled nothing), just before it is executed; an
    // answer is returned instead of writing. Empty: every such plan is written.
    std::function<std::optional<ToolResult>(const tessellon::WritePlan&, const Json& compileWarnings)> beforeWrite;
    // Wraps the SpringBoard session a writer works through. Empty: the connection's own.
    std::function<std::shared_ptr<tessellon::SpringBoardSession>(std::shared_ptr<tessellon::SpringBoardSession>)>
        writeSession;

    // Where the tools and their writers work beside themselves: the link's, else the calling thread.
    tessellon::Executor& executor() const { return link.executor ? *link.executor : tessellon::inlineExecutor(); }
    std::shared_ptr<const tessellon::SnapshotStore> snapshotStore() const;
    tessellon::SavedLayoutStore savedLayoutStore() const;
    tessellon::VerifiedWriter writer(const std::shared_ptr<tessellon::DeviceConnection>& device,
                                     std::shared_ptr<const tessellon::SnapshotStore> snapshots) const;
    // beforeWrite's answer for the plan, nothing when it may be written.
    std::optional<ToolResult> answerBeforeWrite(const tessellon::WritePlan& plan,
                                                const Json& compileWarnings = Json::array()) const;
};

} // namespace quorvane::mcp

#pragma once

#include "tessellon/actions/action_context.h"
#include "tessellon/actions/action_failure.h"
#include "tessellon/actions/action_json.h"
#include "tessellon/actions/device_choice.h"
#include "tessellon/dsl/spec_parser.h"
#include "tessellon/saved_layouts/uuid.h"
#include "tessellon/state/device_context.h"
#include "tessellon/verification/springboard_normalization.h"
#include "tessellon/verification/verified_writer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessellon {

// What an action did: the answer every front end gives (a read, a plan, a write's report or a
// refusal, as one JSON document), and the facts a front end decides by.
struct ActionResult {
    Json document = Json::object();
    // Refused, nothing written: the kind and its facts (the document is its answer).
    std::optional<ActionFailure> failure;
    // The device was written.
    bool written = false;
    // The write ended verified clean; true where nothing was written.
    bool verifiedClean = true;
    // The snapshot the write took; none when nothing was written.
    std::optional<Snapshot> snapshot;
    // What a restore of that snapshot is predicted to leave as SpringBoard makes it, not as
    // the snapshot holds it; empty when nothing was written.
    std::vector<PredictedNormalization> restoreNormalizations;
    // The warnings the spec compiled with (an array; empty where no spec was compiled).
    Json compileWarnings = Json::array();
    // The write's report in full, when the options asked to keep it.
    std::optional<WriteReport> report;

    bool failed() const { return failure.has_value() || !verifiedClean; }
};

// The answer of a refusal: its document, nothing written.
ActionResult refused(ActionFailure failure);

// A preview whose plan cannot be executed: refused as validation_failed, with its errors.
void previewRefused(ActionResult& preview);

// Asked with a plan that passed every check and the spec's compile warnings just before it is
// executed: a refusal to give instead of writing, nothing to go on.
using BeforeWrite = std::function<std::optional<ActionFailure>(const WritePlan&, const Json& compileWarnings)>;

struct WriteOptions {
    // The fingerprint of the state the caller decided against; the write is refused when the
    // device no longer has it.
    std::optional<std::string> expectedBaseline;
    WriteProgress progress;
    BeforeWrite beforeWrite;
    // The front end shows the report as it is (the app), not only the answer.
    bool keepReport = false;
};

// What a write that ran answers: its report as a document with `extra` beside it, whether it
// wrote and verified clean, its snapshot and what a restore of that would not undo. The report
// moves into the result when `options` keep it, and is left to the caller otherwise.
ActionResult writtenResult(WriteReport& report, const Json& extra, const WriteOptions& options);

// The refusal of a spec whose text the parser could not read as a spec (not JSON, or not of its
// shape), answered before any device is reached; nothing when it was read. `write`: the answer
// of a write, which says nothing was written.
std::optional<ActionResult> unreadSpec(const SpecParseResult& parsed, bool write);

// A layout spec against a device state already read; parts run side by side on `executor`.
ActionResult validateSpec(SpecParseResult parsed, const DeviceContext& state, Executor& executor = inlineExecutor());
ActionResult previewSpec(SpecParseResult parsed, const DeviceContext& state, TransportKind transport,
                         const SpecWords& words = {}, Executor& executor = inlineExecutor());
// Writes as `context` records writes, on its executor; the plan takes the state.
ActionResult applySpec(SpecParseResult parsed, DeviceContext state, const VerifiedWriter& writer,
                       const WriteOptions& options, const ActionContext& context);
// A layout edited by hand, planned by `writer` against the device as it is now, each of
// `trusted` taken as its own source (a snapshot or saved layout it was staged from).
ActionResult applyLayout(const HomeScreenLayout& target, const std::vector<HomeScreenLayout>& trusted,
                         const VerifiedWriter& writer, const WriteOptions& options, const ActionContext& context);

// The device's snapshots, newest first, the damaged ones marked.
ActionResult listSnapshots(const ActionContext& context, const std::string& udid);
// A snapshot of the device by file name; the newest when none is named.
ActionResult previewRestore(const ActionContext& context, const std::shared_ptr<DeviceConnection>& device,
                            const std::optional<std::string>& snapshot);
ActionResult restoreSnapshot(const ActionContext& context, const std::shared_ptr<DeviceConnection>& device,
                             const std::optional<std::string>& snapshot, const WriteOptions& options);
// The same, for a front end that keeps its stores and its connection's writer open.
ActionResult restoreSnapshot(const ActionContext& context, std::shared_ptr<const SnapshotStore> store,
                             const VerifiedWriter& writer, const std::optional<std::string>& snapshot,
                             const WriteOptions& options);

// The saved-layout library, only the records captured from `udid` when one is given.
ActionResult listSavedLayouts(const ActionContext& context, const std::optional<std::string>& udid);
// Refuses as invalid_name a name the library would not keep (blank ones too), before a front
// end reaches for the device.
void checkSavedLayoutName(const std::string& name);
ActionResult saveLayout(const ActionContext& context, const std::shared_ptr<DeviceConnection>& device,
                        const std::string& name);
ActionResult previewSavedLayout(const ActionContext& context, const std::shared_ptr<DeviceConnection>& device,
                                const Uuid& id, const std::optional<Uuid>& revision);
ActionResult applySavedLayout(const ActionContext& context, const std::shared_ptr<DeviceConnection>& device,
                              const Uuid& id, const Uuid& revision, const std::optional<std::string>& expectedChecksum,
                              const WriteOptions& options);
// The same, for a front end that keeps its stores and its connection's writer open.
ActionResult applySavedLayout(const ActionContext& context, const SavedLayoutStore& store, const VerifiedWriter& writer,
                              const Uuid& id, const Uuid& revision, const std::optional<std::string>& expectedChecksum,
                              const WriteOptions& options);
ActionResult renameSavedLayout(const ActionContext& context, const Uuid& id, const Uuid& revision,
                               const std::string& name);
// A record that reads is deleted at its `revision` (required); one whose file cannot be read by
// its id alone, its file named.
ActionResult deleteSavedLayout(const ActionContext& context, const Uuid& id, const std::optional<Uuid>& revision);

} // namespace tessellon

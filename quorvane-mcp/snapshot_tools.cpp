#include "quorvane-mcp/device_session.h"
#include "quorvane-mcp/layout_tools.h"
#include "quorvane-mcp/result_builders.h"
#include "quorvane-mcp/tool_catalogue.h"
#include "quorvane-mcp/tools.h"

#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/state/baseline_fingerprint.h"
#include "tessellon/transport/usbmux.h"
#include "tessellon/verification/verified_writer.h"

namespace quorvane::mcp {

using namespace tessellon;

namespace {

Snapshot selectSnapshot(const std::optional<std::string>& named, const std::vector<Snapshot>& from,
                        const std::string& udid) {
    if (!named) {
        if (from.empty()) throw ToolArgumentError("no_snapshots", "no snapshots exist for " + udid);
        return from.front();
    }
    for (const Snapshot& snapshot : from)
        if (snapshot.filename() == *named) return snapshot;
    std::vector<std::string> candidates;
    for (std::size_t i = 0; i < from.size() && i < 5; ++i) candidates.push_back(from[i].filename());
    throw ToolArgumentError("unknown_snapshot", "no snapshot with that filename for " + udid, *named,
                            std::move(candidates));
}

// The device chosen as connecting does: its first USB entry, else its first entry.
std::string udidFromMultiplexer(const ServerContext& context) {
    USBMuxClient client(context.link.socketPath);
    const std::vector<USBMuxDevice> devices = client.listDevices();
    for (const USBMuxDevice& device : devices)
        if (device.connectionType == "USB") return device.udid;
    if (devices.empty()) throw DeviceConnectionError::noDevices();
    return devices.front().udid;
}

struct RestoreSetup {
    std::shared_ptr<const SnapshotStore> store;
    Snapshot snapshot;
};

RestoreSetup chooseSnapshot(const ServerContext& context, const Json& arguments, const DeviceConnection& device) {
    auto store = context.snapshotStore();
    const std::optional<std::string> named = optionalString(arguments, "snapshot");
    const std::vector<Snapshot> snapshots = store->listed(device.udid());
    return {store, selectSnapshot(named, snapshots, device.udid())};
}

} // namespace

ToolResult listSnapshots(const ServerContext& context, const Json& arguments) {
    std::optional<std::string> udid = udidArgument(arguments);
    if (!udid) udid = udidFromMultiplexer(context);
    const std::shared_ptr<const SnapshotStore> stored = context.snapshotStore();
    const SnapshotStore& store = *stored;
    Json entries = Json::array();
    for (const Snapshot& snapshot : store.checked(*udid)) {
        Json entry = {{"snapshot", snapshot.filename()}, {"date", isoDateText(snapshot.date)}};
        if (snapshot.label) entry["label"] = *snapshot.label;
        // Listed all the same, so that a caller sees why a restore of it would be refused.
        if (snapshot.damage) entry["damaged"] = *snapshot.damage;
        entries.push_back(std::move(entry));
    }
    const std::size_t count = entries.size();
    return ToolResult::json(
        Json{{"udid", *udid}, {"snapshots", std::move(entries)}, {"count", count}, {"root", store.root().string()}});
}

ToolResult previewRestoreSnapshot(const ServerContext& context, const Json& arguments) {
    requireStringArguments(arguments, {"udid", "snapshot"});
    return withDeviceConnection(context, arguments, [&](const std::shared_ptr<DeviceConnection>& device) {
        const RestoreSetup setup = chooseSnapshot(context, arguments, *device);
        const VerifiedWriter writer = context.writer(device, setup.store);
        const WritePlan plan = writer.restorePlan(setup.snapshot);
        Json object = planPreviewObject(plan);
        object["snapshot"] = setup.snapshot.filename();
        return ToolResult::json(object, !plan.canExecute());
    });
}

ToolResult restoreSnapshot(const ServerContext& context, const Json& arguments, const WriteProgress& progress) {
    requireStringArguments(arguments, {"udid", "snapshot", "expectedBaseline"});
    return withDeviceConnection(context, arguments, [&](const std::shared_ptr<DeviceConnection>& device) {
        const RestoreSetup setup = chooseSnapshot(context, arguments, *device);
        const VerifiedWriter writer = context.writer(device, setup.store);
        const std::optional<std::string> expected = optionalString(arguments, "expectedBaseline");
        const WritePlan plan = writer.restorePlan(setup.snapshot);
        const std::string current = BaselineFingerprint::of(plan.baselineWire);
        if (expected && *expected != current) return staleBaselineResult(*expected, current, context.words);
        // The writer refuses a plan with errors itself (validation_failed).
        if (plan.canExecute())
            if (auto answer = context.answerBeforeWrite(plan)) return *answer;
        const WriteReport report =
            writer.execute(plan, std::string("pre-restore"), context.restoreProvenance, progress);
        const Json extra = {{"restored", setup.snapshot.filename()},
                            {"baselineFingerprint", current},
                            {"warnings", issueObjects(plan.warnings())}};
        return ToolResult::json(writeReportObject(report, extra), !report.verifiedClean());
    });
}

} // namespace quorvane::mcp

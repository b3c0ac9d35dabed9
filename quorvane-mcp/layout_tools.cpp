#include "quorvane-mcp/layout_tools.h"
#include "quorvane-mcp/device_session.h"
#include "quorvane-mcp/result_builders.h"
#include "quorvane-mcp/tool_catalogue.h"
#include "quorvane-mcp/tools.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/dsl/layout_compiler.h"
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/state/baseline_fingerprint.h"
#include "tessellon/verification/verified_writer.h"

namespace quorvane::mcp {

using namespace tessellon;

namespace {

const char* const specErrorsMessage = "the layout spec has errors; \"errors\" lists them";

} // namespace

const Json& layoutArgument(const Json& arguments) {
    if (!arguments.empty()) {
        auto it = arguments.find("layout");
        if (it != arguments.end() && it->is_object()) return *it;
    }
    throw ToolArgumentError("invalid_spec",
                            "the `layout` argument must be a layout-spec JSON object; see the tool description for "
                            "the grammar");
}

std::optional<std::string> optionalString(const Json& arguments, const char* key) {
    auto it = arguments.find(key);
    if (it != arguments.end() && it->is_string()) return it->get<std::string>();
    return std::nullopt;
}

ToolResult runPreviewLayout(SpecParseResult parsed, const DeviceContext& context, TransportKind transport,
                            const SpecWords& words, Executor& executor) {
    // Independent of the compile, as in an apply.
    Pending<std::string> fingerprint = startBeside(executor, [&context] { return context.baselineFingerprint(); });
    const CompileResult compiled = LayoutCompiler::compileParsed(std::move(parsed), context, words, executor);
    Json object = compiled.report.sortedJsonObject();
    if (compiled.layout && compiled.report.ok()) {
        // Moved in member by member: update() would copy the predicted layout.
        Json prediction = predictionObject(*compiled.layout, context.baseline, context.installedIdentifiers());
        for (auto& [key, value] : prediction.items()) object[key] = std::move(value);
    }
    object["transport"] = transportText(transport);
    object["wireless"] = transport.isWireless();
    object["baselineFingerprint"] = fingerprint.get();
    if (!compiled.report.ok()) {
        object["error"] = "invalid_spec";
        object["message"] = specErrorsMessage;
    }
    return ToolResult::json(object, !compiled.report.ok());
}

ToolResult runPreviewLayout(const std::string& data, const DeviceContext& context, TransportKind transport,
                            const SpecWords& words, Executor& executor) {
    return runPreviewLayout(SpecParser::parse(data, words), context, transport, words, executor);
}

ToolResult runApplyLayout(SpecParseResult parsed, DeviceContext context, const VerifiedWriter& writer,
                          const std::optional<std::string>& expectedBaseline, const ServerContext& server,
                          const WriteProgress& progress) {
    // Beside the compile, which takes longer on a large screen: the icon state's tree for the
    // plan, when the context has none, and its fingerprint. The codec gives back the very value
    // the reply reads into (encode(decode(s)) == s), for less than reading the reply again.
    struct Baseline {
        std::optional<PlistValue> wire;
        std::string fingerprint;
    };
    Pending<Baseline> baseline = startBeside(server.executor(), [&context] {
        Baseline read;
        if (!context.baselineWire) read.wire = LayoutCodec::encode(context.baseline);
        read.fingerprint = BaselineFingerprint::of(read.wire ? *read.wire : *context.baselineWire);
        return read;
    });
    CompileResult compiled =
        LayoutCompiler::compileParsed(std::move(parsed), context, server.words.spec, server.executor());
    Baseline read = baseline.get();
    const std::string current = std::move(read.fingerprint);
    if (read.wire) context.baselineWire = std::move(read.wire);
    if (!compiled.layout || !compiled.report.ok()) {
        Json object = toJson(compiled.report.jsonObject());
        object["applied"] = false;
        object["error"] = "invalid_spec";
        object["message"] = "compile failed; nothing was written";
        return ToolResult::json(object, true);
    }
    // The compile validated, diffed and summarised against this very context: the plan keeps it all.
    WritePlan plan =
        writer.plan(std::move(*compiled.layout), std::move(context), {}, {},
                    {std::move(compiled.report.diff), std::move(compiled.report.summary),
                     std::move(compiled.report.validationIssues), std::move(compiled.installedIdentifiers)});
    if (expectedBaseline && *expectedBaseline != current)
        return staleBaselineResult(*expectedBaseline, current, server.words);
    if (!plan.canExecute()) return validationFailedResult(plan);
    Json warnings = compileIssueObjects(compiled.report.warnings());
    if (auto answer = server.answerBeforeWrite(plan, warnings)) return *answer;
    WriteReport report = writer.execute(std::move(plan), server.applyLabel, server.provenance, progress);
    const Json extra = {{"compileWarnings", std::move(warnings)}, {"baselineFingerprint", current}};
    return writeReportResult(std::move(report), extra, server.executor());
}

ToolResult runApplyLayout(const std::string& data, DeviceContext context, const VerifiedWriter& writer,
                          const std::optional<std::string>& expectedBaseline, const ServerContext& server,
                          const WriteProgress& progress) {
    return runApplyLayout(SpecParser::parse(data, server.words.spec), std::move(context), writer, expectedBaseline,
                          server, progress);
}

ToolResult runValidateLayout(SpecParseResult parsed, const DeviceContext& context, Executor& executor) {
    const CompileResult compiled = LayoutCompiler::compileParsed(std::move(parsed), context, SpecWords{}, executor);
    const bool ok = compiled.report.ok();
    Json object{{"ok", ok},
                {"errors", compileIssueObjects(compiled.report.errors())},
                {"warnings", compileIssueObjects(compiled.report.warnings())}};
    if (!ok) {
        object["error"] = "invalid_spec";
        object["message"] = specErrorsMessage;
    }
    return ToolResult::json(object, !ok);
}

ToolResult runValidateLayout(const std::string& data, const DeviceContext& context, Executor& executor) {
    return runValidateLayout(SpecParser::parse(data), context, executor);
}

ToolResult validateLayout(const ServerContext& context, const Json& arguments) {
    const Json& layout = layoutArgument(arguments);
    return withDeviceConnection(context, arguments, [&](const std::shared_ptr<DeviceConnection>& device) {
        return runValidateLayout(SpecParser::parseDocument(layout), device->deviceContext(), context.executor());
    });
}

ToolResult previewLayout(const ServerContext& context, const Json& arguments) {
    requireStringArguments(arguments, {"udid"});
    const Json& layout = layoutArgument(arguments);
    return withDeviceConnection(context, arguments, [&](const std::shared_ptr<DeviceConnection>& device) {
        return runPreviewLayout(SpecParser::parseDocument(layout),
                                device->deviceContext(DeviceConnection::ContextWire::replyOnly), device->kind(),
                                context.words.spec, context.executor());
    });
}

ToolResult applyLayout(const ServerContext& context, const Json& arguments, const WriteProgress& progress) {
    requireStringArguments(arguments, {"udid", "expectedBaseline"});
    const Json& layout = layoutArgument(arguments);
    // The spec needs no device: it is read while the connection opens and the state is read.
    Pending<SpecParseResult> parsed =
        startBeside(context.executor(), [&layout] { return SpecParser::parseDocument(layout); });
    return withDeviceConnection(context, arguments, [&](const std::shared_ptr<DeviceConnection>& device) {
        DeviceContext state = device->deviceContext(DeviceConnection::ContextWire::replyOnly);
        const VerifiedWriter writer = context.writer(device, context.snapshotStore());
        return runApplyLayout(parsed.get(), std::move(state), writer, optionalString(arguments, "expectedBaseline"),
                              context, progress);
    });
}

} // namespace quorvane::mcp

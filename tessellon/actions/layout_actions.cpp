#include "tessellon/actions/actions.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/dsl/layout_compiler.h"
#include "tessellon/state/baseline_fingerprint.h"
#include "tessellon/text/text.h"

#include <algorithm>

namespace tessellon {

namespace {

const char* const specErrorsMessage = "the layout spec has errors; \"errors\" lists them";

// Who broke the rules decides the answer: an error in what the spec placed is the spec's to
// correct; errors only in entries the device holds and the spec left as they were are not.
ActionFailure compileFailure(const CompileReport& report, const std::string& specMessage, Json facts = Json::object(),
                             const std::string& listed = ActionWords().rulesListed) {
    std::vector<std::string> owners;
    for (const CompileIssue& issue : report.issues) {
        if (issue.severity != ValidationSeverity::error) continue;
        if (!issue.deviceEntry) return ActionFailure{FailureKind::invalidSpec, specMessage, std::move(facts)};
        if (std::find(owners.begin(), owners.end(), *issue.deviceEntry) == owners.end())
            owners.push_back(*issue.deviceEntry);
    }
    std::string message = text::joined(owners, ", ");
    message += owners.size() == 1 ? " breaks" : " break";
    message += " the device's rules as the device holds ";
    message += owners.size() == 1 ? "it" : "them";
    message += ", not the spec" + listed + ". Nothing was written";
    return ActionFailure{FailureKind::validationFailed, std::move(message), std::move(facts)};
}

// Every write of a planned layout, in this order: refused when the device moved on from the
// state the caller decided against, when the plan breaks the device's rules, or when the
// front end says no at the last moment; else written.
ActionResult writeChecked(WritePlan plan, const std::string& current, const VerifiedWriter& writer,
                          const WriteOptions& options, const ActionContext& context, Json warnings) {
    ActionResult result;
    if (options.expectedBaseline && *options.expectedBaseline != current) {
        result = refused(ActionFailure::stale(StaleBaseline{*options.expectedBaseline, current},
                                              context.actionWords.staleExpectation));
    } else if (!plan.canExecute()) {
        result = refused(ActionFailure{FailureKind::validationFailed,
                                       "validation failed against the device's current state; nothing was written",
                                       {{"applied", false}, {"errors", issueObjects(plan.errors())}}});
    } else if (auto refusal = options.beforeWrite ? options.beforeWrite(plan, warnings) : std::nullopt) {
        result = refused(std::move(*refusal));
        result.compileWarnings = std::move(warnings);
    } else {
        WriteReport report = writer.execute(std::move(plan), context.applyLabel, context.provenance, options.progress);
        result = writtenResult(report, {{"compileWarnings", warnings}, {"baselineFingerprint", current}}, options);
        // Freed beside the answer rather than before it, unless the front end shows it.
        if (!options.keepReport) freeAside(context.executor(), std::move(report));
        result.compileWarnings = std::move(warnings);
    }
    return result;
}

} // namespace

ActionResult writtenResult(WriteReport& report, const Json& extra, const WriteOptions& options) {
    ActionResult result;
    result.document = writeReportObject(report, extra);
    result.written = report.written;
    result.verifiedClean = report.verifiedClean();
    if (report.written) result.snapshot = report.snapshot;
    result.restoreNormalizations = SpringBoardNormalization::afterRestore(report);
    if (options.keepReport) result.report = std::move(report);
    return result;
}

ActionResult refused(ActionFailure failure) {
    ActionResult result;
    result.document = failureDocument(failure);
    result.failure = std::move(failure);
    return result;
}

std::optional<ActionResult> unreadSpec(const SpecParseResult& parsed, bool write) {
    if (parsed.spec) return std::nullopt;
    std::vector<CompileIssue> errors;
    std::vector<CompileIssue> warnings;
    for (const CompileIssue& issue : parsed.issues)
        (issue.severity == ValidationSeverity::error ? errors : warnings).push_back(issue);
    Json facts = {{"ok", false}, {"errors", compileIssueObjects(errors)}, {"warnings", compileIssueObjects(warnings)}};
    if (write) facts["applied"] = false;
    return refused(ActionFailure(FailureKind::invalidSpec,
                                 write ? "compile failed; nothing was written" : specErrorsMessage, std::move(facts)));
}

void previewRefused(ActionResult& preview) {
    // The preview's own members stay; the code and words join them.
    preview.failure = ActionFailure(FailureKind::validationFailed,
                                    "the plan breaks the device's rules; \"errors\" lists them. Nothing was written");
    preview.document["error"] = preview.failure->wireCode();
    preview.document["message"] = preview.failure->message;
}

ActionResult validateSpec(SpecParseResult parsed, const DeviceContext& state, Executor& executor) {
    const CompileResult compiled = LayoutCompiler::compileParsed(std::move(parsed), state, SpecWords{}, executor);
    ActionResult result;
    const bool ok = compiled.report.ok();
    result.document = Json{{"ok", ok},
                           {"errors", compileIssueObjects(compiled.report.errors())},
                           {"warnings", compileIssueObjects(compiled.report.warnings())}};
    if (!ok) {
        result.failure = compileFailure(compiled.report, specErrorsMessage);
        result.document["error"] = result.failure->wireCode();
        result.document["message"] = result.failure->message;
    }
    return result;
}

ActionResult previewSpec(SpecParseResult parsed, const DeviceContext& state, TransportKind transport,
                         const SpecWords& words, Executor& executor) {
    // Independent of the compile, as in an apply.
    Pending<std::string> fingerprint = startBeside(executor, [&state] { return state.baselineFingerprint(); });
    const CompileResult compiled = LayoutCompiler::compileParsed(std::move(parsed), state, words, executor);
    ActionResult result;
    Json& object = result.document;
    object = compiled.report.sortedJsonObject();
    if (compiled.layout && compiled.report.ok()) {
        // Moved in member by member: update() would copy the predicted layout.
        Json prediction = predictionObject(*compiled.layout, state.baseline, state.installedIdentifiers());
        for (auto& [key, value] : prediction.items()) object[key] = std::move(value);
    }
    object["transport"] = transportText(transport);
    object["wireless"] = transport.isWireless();
    object["baselineFingerprint"] = fingerprint.get();
    if (!compiled.report.ok()) {
        result.failure = compileFailure(compiled.report, specErrorsMessage);
        object["error"] = result.failure->wireCode();
        object["message"] = result.failure->message;
    }
    return result;
}

ActionResult applySpec(SpecParseResult parsed, DeviceContext state, const VerifiedWriter& writer,
                       const WriteOptions& options, const ActionContext& context) {
    // Beside the compile, which takes longer on a large screen: the icon state's tree for the
    // plan, when the state has none, and its fingerprint. The codec gives back the very value
    // the reply reads into (encode(decode(s)) == s), for less than reading the reply again.
    struct Baseline {
        std::optional<PlistValue> wire;
        std::string fingerprint;
    };
    Pending<Baseline> baseline = startBeside(context.executor(), [&state] {
        Baseline read;
        if (!state.baselineWire) read.wire = LayoutCodec::encode(state.baseline);
        read.fingerprint = BaselineFingerprint::of(read.wire ? *read.wire : *state.baselineWire);
        return read;
    });
    CompileResult compiled = LayoutCompiler::compileParsed(std::move(parsed), state, context.words, context.executor());
    Baseline read = baseline.get();
    const std::string current = std::move(read.fingerprint);
    if (read.wire) state.baselineWire = std::move(read.wire);
    if (!compiled.layout || !compiled.report.ok()) {
        Json facts = toJson(compiled.report.jsonObject());
        facts["applied"] = false;
        return refused(compileFailure(compiled.report, "compile failed; nothing was written", std::move(facts),
                                      context.actionWords.rulesListed));
    }
    Json warnings = compileIssueObjects(compiled.report.warnings());
    // The compile validated, diffed and summarised against this very state: the plan keeps it all.
    WritePlan plan =
        writer.plan(std::move(*compiled.layout), std::move(state), {}, {},
                    {std::move(compiled.report.diff), std::move(compiled.report.summary),
                     std::move(compiled.report.validationIssues), std::move(compiled.installedIdentifiers)});
    return writeChecked(std::move(plan), current, writer, options, context, std::move(warnings));
}

ActionResult applyLayout(const HomeScreenLayout& target, const std::vector<HomeScreenLayout>& trusted,
                         const VerifiedWriter& writer, const WriteOptions& options, const ActionContext& context) {
    WritePlan plan = writer.plan(target, trusted, {});
    const std::string current = BaselineFingerprint::of(plan.baselineWire);
    return writeChecked(std::move(plan), current, writer, options, context, Json::array());
}

} // namespace tessellon

#pragma once

#include "cli.h"
#include "options.h"
#include "text_views.h"

#include "tessellon/actions/actions.h"
#include "tessellon/model/failure_kind.h"

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace tessellon {
struct DeviceContext;
} // namespace tessellon

namespace quorvane::cli {

// The library's names, read as this program's own.
using namespace tessellon;

// What a command produced: the JSON document (--json), the text for people, the status.
struct Outcome {
    int status = exitSuccess;
    Json document = Json::object();
    // On standard output unless the document is an error.
    std::string text;
    // The document is an error; its text goes to standard error.
    bool failed = false;
    // The text is what the command was asked for, so --quiet keeps it.
    bool isData = false;
    // The text is JSON or a property list, escaped by its format: written as it is, where
    // people's text is cleaned.
    bool dataFormat = false;
    // Remarks for standard error.
    std::vector<std::string> notes;
};

// A command stopped with an error document of this kind.
struct CommandFailure {
    FailureKind kind;
    Json document;
};

Outcome runCommand(const Options& options, Environment& environment);
// The outcome of whatever a command threw (never a UsageError). `writeStarted`: the writer
// had reached its write step, so the request may have left and the device may hold it.
Outcome failureOutcome(std::exception_ptr error, bool writeStarted);
// The exit status of a failure of this kind: never "refused" once the write started.
int exitStatusOf(FailureKind kind, bool writeStarted);
// An action's answer as this program gives it: its document, the exit status from the
// failure's kind or the write's verdict.
Outcome actionOutcome(const ActionResult& result, const std::function<std::string(const Json&)>& render, bool isData);

// The names this program gives in the spec compiler's messages, and in the actions' own.
const SpecWords& cliSpecWords();
const ActionWords& cliActionWords();

// Whether a diff of these files has references to resolve: one of them is a layout spec.
bool diffNeedsDevice(const std::string& first, const std::string& second);
// The layouts of two files (layout spec or icon-state property list) and the change
// sentences from the first to the second. A spec's references resolve as a write to `device`
// resolves them; without one, against the other file, and those that name none of its apps
// are listed under "unresolved", compared as written.
Json diffDocument(const std::string& first, const std::string& firstName, const std::string& second,
                  const std::string& secondName, const DeviceContext* device = nullptr);

} // namespace quorvane::cli

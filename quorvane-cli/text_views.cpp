/*
 * Turns layouts and the library's JSON answers into text for people. Each public function builds
 * its text in an ostringstream and returns it, passing strings from a device or a file through
 * printable. The shared helpers do most of the work: field reads one key with a fallback,
 * issueLine renders one error or warning, and appendList writes a titled bullet list whose line
 * form is picked per item. jsonOutput is the data path instead: indented JSON with a final line
 * break.
 */
#include "text_views.h"

#include "tessellon/model/json_output.h"
#include "tessellon/text/text.h"

#include <iomanip>
#include <sstream>
#include <vector>

namespace quorvane::cli {

namespace {

const char* const bullet = "  \xE2\x80\xA2 ";

std::string field(const Json& object, const char* key, const std::string& fallback = "-") {
    // A missing or null key gives the fallback ("-" unless given); a string is shown through
    // printable, anything else as its JSON text, so 3 gives "3" and true gives "true".
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return fallback;
    if (it->is_string()) return printable(it->get<std::string>());
    return it->dump();
}

std::string appLine(const App& app) {
    // The name followed by the identifier in parentheses, or the identifier alone when the name is
    // missing or empty.
    std::string line =
        printable(app.displayName && !app.displayName->empty() ? *app.displayName : app.displayIdentifier);
    if (app.displayName && !app.displayName->empty()) line += "  (" + printable(app.displayIdentifier) + ")";
    return line;
}

// What a widget shows: its widget's identifier, or a stack's, " / " between them.
std::string widgetContents(const Widget& widget) {
    if (!widget.isStack()) {
        // A single widget shows the first of these keys that holds a string; with neither it shows
        // nothing.
        for (const char* key : {"widgetIdentifier", "displayIdentifier"})
            if (const auto it = widget.raw.find(key); it != widget.raw.end() && it->second.isString())
                return *it->second.asString();
        return {};
    }
    std::string contents;
    for (const PlistValue& element : widget.elements()) {
        const PlistValue* identifier = element.find("widgetIdentifier");
        // A stack element without a string identifier is skipped, so a stack can show nothing.
        if (!identifier || !identifier->isString()) continue;
        contents += (contents.empty() ? "" : " / ") + *identifier->asString();
    }
    return contents;
}

std::int64_t slotCost(const LayoutEntry& entry, const DeviceMetrics& metrics) {
    // A widget size the metrics give no cost for counts as one slot, as an app does.
    if (const Widget* widget = entry.widget()) return metrics.widgetSlotCost(widget->gridSize()).value_or(1);
    return 1;
}

void appendEntries(std::ostringstream& out, const std::vector<LayoutEntry>& entries, const std::string& indent) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const LayoutEntry& entry = entries[i];
        // Numbers are right-aligned in two columns, so "9." and "10." line up.
        out << indent << std::setw(2) << (i + 1) << ". ";
        switch (entry.kind()) {
        case LayoutEntry::Kind::app: out << appLine(*entry.app()) << '\n'; break;
        case LayoutEntry::Kind::folder: {
            const Folder& folder = *entry.folder();
            out << "Folder \"" << printable(folder.displayName) << "\"\n";
            // Folder pages are numbered from 1, and each page's apps are numbered again from 1,
            // further indented.
            for (std::size_t p = 0; p < folder.pages.size(); ++p) {
                out << indent << "      Folder page " << (p + 1) << '\n';
                for (std::size_t a = 0; a < folder.pages[p].size(); ++a)
                    out << indent << "        " << std::setw(2) << (a + 1) << ". " << appLine(folder.pages[p][a])
                        << '\n';
            }
            break;
        }
        case LayoutEntry::Kind::widget: {
            const Widget& widget = *entry.widget();
            const std::string contents = widgetContents(widget);
            out << (widget.isStack() ? "Smart Stack" : "Widget") << " (" << printable(widget.gridSize()) << ")"
                << (contents.empty() ? "" : ": " + printable(contents)) << "  [" << printable(widget.id()) << "]\n";
            break;
        }
        // An entry of unknown kind still takes its number, so positions stay those of the layout.
        case LayoutEntry::Kind::unknown: out << "(an entry of an unrecognised kind, kept as it is)\n"; break;
        }
    }
}

std::string issueLine(const Json& issue) {
    // An issue with an "error" code is labelled an error; otherwise it is labelled a warning, with
    // the "warning" code if there is one. {"error":"x","path":"p","message":"m"} gives "error: p:
    // m [x]".
    std::string code = field(issue, "error", "");
    std::string kind = "error";
    if (code.empty()) {
        code = field(issue, "warning", "");
        kind = "warning";
    }
    std::string line = kind + ": ";
    // A present but null path shows as "-", since field falls back only after contains has said
    // yes.
    if (issue.contains("path")) line += field(issue, "path") + ": ";
    line += field(issue, "message", "");
    if (!code.empty()) line += " [" + code + "]";
    // Only what the message does not already say.
    auto listed = [&](const char* key, const char* title) {
        auto it = issue.find(key);
        if (it == issue.end() || !it->is_array() || it->empty()) return;
        // Only the first suggestion is checked: if the message already holds it, the whole list is
        // left out. Items are written as JSON text, so strings appear quoted.
        if ((*it)[0].is_string() && line.find((*it)[0].get<std::string>()) != std::string::npos) return;
        line += std::string("; ") + title + " ";
        for (std::size_t i = 0; i < it->size(); ++i) line += (i ? ", " : "") + printable((*it)[i].dump());
    };
    listed("did_you_mean", "did you mean");
    listed("candidates", "candidates:");
    return line;
}

void appendList(std::ostringstream& out, const Json& object, const char* key, const std::string& title) {
    auto it = object.find(key);
    // A missing, non-array or empty list writes nothing, not even its title.
    if (it == object.end() || !it->is_array() || it->empty()) return;
    out << title << '\n';
    for (const Json& item : *it) {
        // A string item is written as it is; an object with exactly "message" and "path" as "path:
        // message"; one with a message and no error or warning code as the message alone; any
        // other item as an issue line.
        if (item.is_string()) out << bullet << printable(item.get<std::string>()) << '\n';
        else if (item.contains("message") && item.contains("path") && item.size() == 2)
            out << bullet << field(item, "path") << ": " << field(item, "message") << '\n';
        else if (item.contains("message") && !item.contains("error") && !item.contains("warning"))
            out << bullet << field(item, "message") << '\n';
        else out << bullet << issueLine(item) << '\n';
    }
}

} // namespace

// Indented two spaces, with a final line break.
std::string jsonOutput(const Json& value) { return jsonText(value, JsonForm{.indent = 2}) + "\n"; }

std::string jsonOutput(const nlohmann::ordered_json& value) { return jsonText(value, JsonForm{.indent = 2}) + "\n"; }

std::string layoutTree(const HomeScreenLayout& layout, const std::optional<DeviceMetrics>& metrics) {
    std::ostringstream out;
    for (std::size_t i = 0; i < layout.pages.size(); ++i) {
        const Page& page = layout.pages[i];
        out << "Page " << (i + 1);
        // With metrics, each page shows the slots its entries cost against the page's capacity:
        // three apps and a widget costing 4 give "(7 of N slots)".
        if (metrics) {
            std::int64_t used = 0;
            for (const LayoutEntry& entry : page.entries) used += slotCost(entry, *metrics);
            out << " (" << used << " of " << metrics->pageCapacity() << " slots)";
        }
        out << '\n';
        // An empty page still gets its heading, with "(empty)" under it.
        if (page.entries.empty()) out << "    (empty)\n";
        appendEntries(out, page.entries, "  ");
    }
    out << "Dock";
    // The dock counts entries, not slot costs, against its capacity.
    if (metrics) out << " (" << layout.dock.entries.size() << " of " << metrics->dockCapacity << ")";
    out << '\n';
    if (layout.dock.entries.empty()) out << "    (empty)\n";
    appendEntries(out, layout.dock.entries, "  ");
    return out.str();
}

std::string devicesText(const Json& devices) {
    const std::vector<std::string> titles = {"NAME", "IDENTIFIER", "TRANSPORT", "MODEL", "SYSTEM"};
    std::vector<std::vector<std::string>> rows;
    // Every link that reaches the device, on its one line.
    const auto links = [](const Json& device) {
        // Every link named in "transports" is joined on the one line; without that key, the single
        // "transport" field is shown.
        if (!device.contains("transports")) return field(device, "transport");
        std::string joined;
        for (const Json& kind : device.at("transports"))
            joined += (joined.empty() ? "" : ", ") + printable(kind.get<std::string>());
        return joined;
    };
    for (const Json& device : devices)
        rows.push_back({field(device, "name"), field(device, "udid"), links(device), field(device, "model"),
                        field(device, "iosVersion")});
    std::vector<std::size_t> widths(titles.size());
    auto measure = [&](const std::vector<std::string>& row) {
        // Widths are counted in graphemes rather than bytes, so names with multi-byte characters
        // still line up.
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], text::graphemeCount(row[c]));
    };
    measure(titles);
    for (const auto& row : rows) measure(row);
    std::ostringstream out;
    auto write = [&](const std::vector<std::string>& row) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            out << row[c];
            // Each column but the last is padded to its widest cell plus two spaces: a 4-grapheme
            // cell in a column 6 wide gets 4 spaces.
            if (c + 1 < row.size()) out << std::string(widths[c] - text::graphemeCount(row[c]) + 2, ' ');
        }
        out << '\n';
    };
    write(titles);
    for (const auto& row : rows) write(row);
    return out.str();
}

std::string refusedDevicesText(const Json& refused) {
    std::string text;
    for (const Json& device : refused)
        text += "Refused (" + field(device, "transport") + "): " + field(device, "message") + "\n";
    return text;
}

std::string issuesText(const Json& issues) {
    std::ostringstream out;
    for (const Json& issue : issues) out << bullet << issueLine(issue) << '\n';
    return out.str();
}

namespace {

// The command that puts back the state a write's snapshot holds.
std::string undoLine(const std::string& snapshot, const std::string& udid) {
    // Names the snapshot to restore and the device to restore it to.
    return "To undo the write: quorvane-cli snapshots restore " + snapshot + " --device " + printable(udid) + "\n";
}

} // namespace

std::string deviceLine(const Json& answer) {
    const auto device = answer.find("device");
    // Without a device object nothing is written; a device with no name is shown by its identifier
    // in both places.
    if (device == answer.end() || !device->is_object()) return {};
    return "Device: " + field(*device, "name", field(*device, "udid")) + " (" + field(*device, "udid") + ")\n";
}

std::string planText(const Json& plan) {
    std::ostringstream out;
    const Json& summary = plan.contains("summary") ? plan.at("summary") : Json::array();
    const bool refused = plan.contains("errors") && !plan.at("errors").empty();
    if (summary.empty()) {
        // A refused plan with no changes does not claim the device already has the layout; its
        // errors follow instead.
        if (!refused) out << "No changes: the device already has this layout.\n";
    } else {
        // The count comes first: two sentences give "Changes (2):".
        out << "Changes (" << summary.size() << "):\n";
        for (const Json& sentence : summary) out << bullet << printable(sentence.get<std::string>()) << '\n';
    }
    appendList(out, plan, "errors", "Errors (nothing can be written):");
    appendList(out, plan, "warnings", "Warnings:");
    appendList(out, plan, "normalizations", "Predicted by SpringBoard after the write:");
    out << deviceLine(plan);
    // The fingerprint of the state the plan was made on, offered for --expect.
    if (plan.contains("baselineFingerprint"))
        out << "Device state: " << field(plan, "baselineFingerprint") << " (pass as --expect to write only onto it)\n";
    return out.str();
}

std::string reportText(const Json& report, const std::string& udid, const Json& restoreNormalizations) {
    std::ostringstream out;
    // Its first line: an unclean summary goes on to list the differences, which follow as a list.
    const std::string summary = report.value("outcomeSummary", "");
    // Only the summary's first line is kept; with no line break the whole summary is, and a
    // missing summary gives an empty line.
    out << printable(summary.substr(0, summary.find('\n'))) << '\n';
    // A report without verifiedClean counts as not clean and lists its differences.
    if (!report.value("verifiedClean", false)) {
        // The sentences a person reads first, the exact lines for the record after them.
        appendList(out, report, "unexpectedSummary", "How the device differs:");
        appendList(out, report, "unexpectedDifferences", "Unexpected differences:");
        appendList(out, report, "observedAppDrops", "Apps the device dropped:");
        if (report.contains("recoveryAdvice")) out << field(report, "recoveryAdvice") << '\n';
    }
    out << deviceLine(report);
    out << "Snapshot before the write: " << field(report, "snapshot") << '\n';
    out << undoLine(field(report, "snapshot"), udid);
    // The restore's normalizations are wrapped in an object so appendList can write them; an empty
    // list adds nothing.
    appendList(out, Json{{"normalizations", restoreNormalizations}}, "normalizations",
               "What that restore will not undo:");
    return out.str();
}

std::string snapshotsText(const Json& list) {
    std::ostringstream out;
    const Json& snapshots = list.at("snapshots");
    // With no snapshots only this line is written.
    if (snapshots.empty()) out << "No snapshots of " << field(list, "udid") << ".\n";
    for (const Json& snapshot : snapshots) {
        out << field(snapshot, "snapshot") << "  " << field(snapshot, "date") << "  " << field(snapshot, "label", "")
            << '\n';
        // A damaged snapshot is listed, with the reason it cannot be restored.
        if (snapshot.contains("damaged"))
            out << "    damaged: " << field(snapshot, "damaged") << "; it cannot be restored\n";
    }
    return out.str();
}

std::string savedLayoutsText(const Json& list) {
    std::ostringstream out;
    const Json& layouts = list.at("layouts");
    if (layouts.empty()) out << "No saved layouts.\n";
    for (const Json& layout : layouts) {
        const Json& source = layout.at("source");
        out << field(layout, "id") << "  \"" << field(layout, "name") << "\"  from "
            << field(source, "name", field(source, "udid")) << "  captured " << field(layout, "capturedAt") << '\n';
    }
    // "unavailable" is optional; without it no lines are added.
    for (const Json& file : list.value("unavailable", Json::array()))
        out << "Unreadable: " << field(file, "file") << ": " << field(file, "reason") << '\n';
    return out.str();
}

std::string historyText(const Json& history) {
    std::ostringstream out;
    const Json& entries = history.at("writes");
    if (entries.empty()) out << "No writes recorded for " << field(history, "udid") << ".\n";
    for (const Json& entry : entries) {
        out << field(entry, "date") << "  " << field(entry, "actor") << "  " << field(entry, "headline") << "  ("
            << field(entry, "verification") << ")\n";
        out << "    snapshot " << field(entry, "snapshot") << '\n';
        // Why the verdict is unknown (or the write not sent), as --json names it.
        if (entry.contains("reason")) out << "    " << field(entry, "reason") << '\n';
        if (entry.contains("damaged")) out << "    damaged: " << field(entry, "damaged") << "; it cannot be restored\n";
        if (entry.contains("changesUnknown")) out << "    " << field(entry, "changesUnknown") << '\n';
        // Marks changes taken from the write's report rather than read from the device.
        if (entry.value("changesFrom", "") == "report")
            out << "    as its report recorded them (the device was not read):\n";
        // The extra indent nests the change sentences under their write.
        for (const Json& sentence : entry.at("changes"))
            out << "  " << bullet << printable(sentence.get<std::string>()) << '\n';
    }
    return out.str();
}

std::string sentencesText(const Json& sentences) {
    // An empty list gives a single sentence rather than no text.
    if (sentences.empty()) return "No differences.\n";
    std::ostringstream out;
    for (const Json& sentence : sentences) out << bullet << printable(sentence.get<std::string>()) << '\n';
    return out.str();
}

std::string unresolvedText(const Json& references) {
    std::string out = "Not resolved without a device, so compared as written:";
    // Wrapping each reference in a one-key object sends it through field: a string is shown
    // through printable and unquoted, anything else as JSON text.
    for (const Json& reference : references) out += " " + field(Json{{"r", reference}}, "r");
    return out + "\n";
}

std::string errorText(const Json& error) {
    std::ostringstream out;
    std::string message = field(error, "message", "");
    // With no message, an error holding "errors" says the spec had errors and nothing was written;
    // any other says only "failed".
    if (message.empty())
        message = error.contains("errors") ? "the layout spec has errors; nothing was written" : "failed";
    out << "quorvane-cli: " << message << '\n';
    if (error.contains("issues")) out << issuesText(error.at("issues"));
    if (error.contains("errors")) out << issuesText(error.at("errors"));
    // What a refused write also found, as a plan shows it.
    if (const auto warnings = error.find("warnings");
        warnings != error.end() && warnings->is_array() && !warnings->empty())
        out << "Warnings:\n" << issuesText(*warnings);
    // The differences name places in the raw icon state, which --json keeps for a script.
    if (const auto drift = error.find("drift"); drift != error.end() && drift->is_array() && !drift->empty())
        out << drift->size() << (drift->size() == 1 ? " difference" : " differences")
            << " from the state the plan was made on (--json lists them).\n";
    if (error.contains("devices") && !error.at("devices").empty()) out << devicesText(error.at("devices"));
    if (error.contains("candidates")) {
        out << "Known:";
        for (const Json& candidate : error.at("candidates")) out << ' ' << field(Json{{"c", candidate}}, "c");
        out << '\n';
    }
    if (error.contains("cause")) out << "Cause: " << field(error, "cause") << '\n';
    if (error.contains("snapshot")) out << "Snapshot before the write: " << field(error, "snapshot") << '\n';
    if (error.contains("recoveryAdvice")) out << field(error, "recoveryAdvice") << '\n';
    // The device the answer read; for a write that went out and whose end was lost or not
    // verified, how to put back what it held before, as a write's report says.
    out << deviceLine(error);
    // The undo command is added only when the error names a snapshot, says the write was sent and
    // holds a device object; a missing writeSent counts as false.
    if (error.contains("snapshot") && error.value("writeSent", false))
        if (const auto device = error.find("device"); device != error.end() && device->is_object())
            out << undoLine(field(error, "snapshot"), field(*device, "udid"));
    return out.str();
}

} // namespace quorvane::cli

#pragma once

#include "tessellon/actions/action_json.h"
#include "tessellon/model/device_metrics.h"
#include "tessellon/model/layout.h"
#include "tessellon/text/text.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::cli {

// The library's names, read as this program's own.
using namespace tessellon;

using tessellon::Json;

// Names from a device or a file, as every front end shows them.
using tessellon::text::printable;

// The JSON this program writes (--json, a layout as a spec or JSON): the library's, two spaces a
// level, exact as data and inert in a terminal (tessellon::jsonText).
std::string jsonOutput(const Json& value);
std::string jsonOutput(const nlohmann::ordered_json& value);

// Pages with their entries (slots used of the page's capacity when the metrics are
// known), folders with their pages, widgets with their sizes, then the dock.
std::string layoutTree(const HomeScreenLayout& layout, const std::optional<DeviceMetrics>& metrics);

// The readable forms of the commands' JSON documents.
std::string devicesText(const Json& devices);
// One line for each device refused, its sentence.
std::string refusedDevicesText(const Json& refused);
std::string issuesText(const Json& issues);
// Change sentences, validation issues and predicted normalizations of a plan.
std::string planText(const Json& plan);
// The verified writer's report: clean, or the unexpected differences; then the snapshot, the
// command that restores it to `udid`, and what that restore is predicted to leave as SpringBoard
// makes it (normalization objects, as a plan lists them).
std::string reportText(const Json& report, const std::string& udid, const Json& restoreNormalizations);
std::string snapshotsText(const Json& list);
std::string savedLayoutsText(const Json& list);
std::string historyText(const Json& history);
std::string sentencesText(const Json& sentences);
// The references a diff could not resolve without a device, which it compared as written.
std::string unresolvedText(const Json& references);
// An error document: its message, then what it lists (issues, devices, candidates).
std::string errorText(const Json& error);
// The device an answer read, as the device list names it ("Device: NAME (UDID)"); nothing when
// the answer names none.
std::string deviceLine(const Json& answer);

} // namespace quorvane::cli

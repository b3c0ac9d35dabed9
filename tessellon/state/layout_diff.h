#pragma once

#include "tessellon/model/layout.h"
#include "tessellon/model/plist_value.h"
#include "tessellon/model/record_decoding_error.h"

#include <nlohmann/json_fwd.hpp>

#include <set>
#include <string>
#include <vector>

namespace tessellon {

// One place where two icon states differ: "state[1][3].displayName" and a
// message such as "\"Mail\" -> \"Post\"". Stored in write reports.
struct LayoutDifference {
    std::string path;
    std::string message;

    // path + ": " + message.
    std::string description() const { return path + ": " + message; }

    // {"path", "message"} in that order. Decoding requires both as strings and
    // throws RecordDecodingError otherwise.
    nlohmann::ordered_json toJson() const;
    static LayoutDifference fromJson(const nlohmann::ordered_json& record);
    static LayoutDifference fromJson(const nlohmann::json& record);

    friend bool operator==(const LayoutDifference&, const LayoutDifference&) = default;
};

void to_json(nlohmann::ordered_json& j, const LayoutDifference& difference);
void to_json(nlohmann::json& j, const LayoutDifference& difference);
void from_json(const nlohmann::ordered_json& j, LayoutDifference& difference);
void from_json(const nlohmann::json& j, LayoutDifference& difference);

// Exhaustive comparison of two states in the device's property-list form, after
// removing the keys the device rewrites on its own. The result is in depth-first
// pre-order; callers rely on that order.
namespace LayoutDiff {

// "iconModDate" and "bundleVersion".
const std::set<std::string>& deviceOwnedKeys();

// Encodes both layouts and walks from "state"; old side first.
std::vector<LayoutDifference> diff(const HomeScreenLayout& oldLayout, const HomeScreenLayout& newLayout);
// Strips both trees and walks from the given root path.
std::vector<LayoutDifference> diff(const PlistValue& oldValue, const PlistValue& newValue, const std::string& path);

// A copy without the device-owned keys in any dictionary at any depth.
PlistValue stripped(const PlistValue& value);

} // namespace LayoutDiff

} // namespace tessellon

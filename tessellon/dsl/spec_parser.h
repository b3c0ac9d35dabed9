#pragma once

#include "tessellon/dsl/compile_issue.h"
#include "tessellon/dsl/layout_spec.h"
#include "tessellon/model/plist_value.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tessellon {

struct SpecParseResult {
    // Present only when no error was recorded.
    std::optional<LayoutSpec> spec;
    std::vector<CompileIssue> issues;
};

// Reads an agent's layout spec. Checks shapes, types and the fixed vocabulary only;
// every problem becomes an issue and the walk goes on.
//
// A spec is untrusted input, so the reader is bounded: documents nested deeper than
// maxNestingDepth are refused before they are decoded, at most maxEntries pages,
// items and app refs are read in all, and an app ref holds at most maxReferenceBytes.
namespace SpecParser {

inline constexpr int maxNestingDepth = 64;
inline constexpr std::size_t maxEntries = 10000;
inline constexpr std::size_t maxReferenceBytes = 256;

// JSON text; only an object or an array counts as a JSON document.
SpecParseResult parse(std::string_view data, const SpecWords& words = {});
SpecParseResult parse(const Bytes& data, const SpecWords& words = {});
// An already decoded JSON document, refused as its text would be.
SpecParseResult parseDocument(const nlohmann::json& document, const SpecWords& words = {});

// An already decoded JSON value of any kind.
SpecParseResult parseJsonObject(const nlohmann::json& value, const SpecWords& words = {});
SpecParseResult parseJsonObject(const nlohmann::ordered_json& value, const SpecWords& words = {});

} // namespace SpecParser

// True when arrays and objects in the JSON text nest deeper than `limit`; brackets inside
// strings do not count. Cheap enough to run before any recursive parse or copy.
bool jsonNestsDeeperThan(std::string_view json, std::size_t limit);

} // namespace tessellon

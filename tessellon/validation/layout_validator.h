#pragma once

#include "tessellon/model/layout.h"
#include "tessellon/validation/validation.h"

#include <functional>
#include <string>
#include <vector>

namespace tessellon {

// Decides whether a layout may be written to a device and says why not. Pure:
// no device, file or shared state; never fails; every check runs (no early exit).
namespace LayoutValidator {

using EntryVisitor = std::function<void(const LayoutEntry& entry, const std::string& path)>;

// The issues in the order the checks run: dock, page count, pages, entries,
// duplicates, app availability, cross-device layout, predicted drops, provenance.
std::vector<ValidationIssue> validate(const HomeScreenLayout& layout, const ValidationContext& context);

// Visits the dock entries ("dock[i]"), then each page's entries ("page[p][i]",
// p from 1). Folders are one entry each; their apps are not visited.
void forEachEntry(const HomeScreenLayout& layout, const EntryVisitor& body);

} // namespace LayoutValidator

} // namespace tessellon

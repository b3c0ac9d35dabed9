#pragma once

#include "tessellon/model/layout.h"
#include "tessellon/operations/entry_location.h"

#include <optional>
#include <string>

namespace tessellon {

// The edits a person makes on the canvas. Each one completes or throws EditError;
// a refused edit leaves the layout exactly as it was. Capacities are not checked
// here: that is the validator's business before anything is written.
namespace LayoutEdits {

// The entry at a location (an app inside a folder comes back as an app entry),
// or nothing when the location does not resolve.
std::optional<LayoutEntry> entry(const HomeScreenLayout& layout, const EntryLocation& location);

// Moves the entry at `from` to `to`. A page or dock index counts positions after
// the source has been taken out; a page index beyond the last page lands on one
// new page at the end. Empty folder pages, folders and pages are pruned after.
void move(HomeScreenLayout& layout, const EntryLocation& from, const EntryLocation& to);

// Replaces the app at `onto` with a new folder named `name` holding
// [target app, source app], the source taken from `merging`.
void makeFolder(HomeScreenLayout& layout, const std::string& name, const EntryLocation& merging,
                const EntryLocation& onto);

void renameFolder(HomeScreenLayout& layout, const EntryLocation& at, const std::string& name);

void removeWidget(HomeScreenLayout& layout, const EntryLocation& at);

// Sets the widget's "gridSize"; nothing is reflowed.
void resizeWidget(HomeScreenLayout& layout, const EntryLocation& at, const std::string& gridSize);

} // namespace LayoutEdits

} // namespace tessellon

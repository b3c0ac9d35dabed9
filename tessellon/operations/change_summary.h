#pragma once

#include "tessellon/concurrency/executor.h"
#include "tessellon/model/layout.h"
#include "tessellon/operations/layout_change.h"

#include <vector>

namespace tessellon {

// The readable list of changes that turn one layout into another: entries are
// followed by identity, so an app moved to the front of a page is reported once.
namespace LayoutChangeSummary {

// Removals first, then moves, additions, widget and key changes, folder
// renames, folder removals and folder creations, each group by place. The two layouts
// are walked side by side on `executor`.
std::vector<LayoutChange> summarize(const HomeScreenLayout& baseline, const HomeScreenLayout& target,
                                    Executor& executor = inlineExecutor());

} // namespace LayoutChangeSummary

} // namespace tessellon

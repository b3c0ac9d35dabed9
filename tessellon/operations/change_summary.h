#pragma once

#include "tessellon/concurrency/executor.h"
#include "tessellon/model/layout.h"
#include "tessellon/operations/layout_change.h"

#include <cstddef>
#include <memory>
#include <optional>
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

// The number of changes `LayoutChangeSummary::summarize` lists, kept with a layout as it is
// edited: after an edit that keeps the baseline, the dock, the number of pages and every
// folder, with no identity met twice among what it touched, only the pages it changed are
// looked at; anything else is counted in full. One thread at a time.
class LayoutChangeCount {
public:
    LayoutChangeCount();
    ~LayoutChangeCount();
    LayoutChangeCount(const LayoutChangeCount&) = delete;
    LayoutChangeCount& operator=(const LayoutChangeCount&) = delete;

    // A count in full walks the two layouts side by side on `executor`.
    std::size_t count(const HomeScreenLayout& baseline, const HomeScreenLayout& layout,
                      Executor& executor = inlineExecutor());
    // The count when it can be had from the pages changed since the last count alone (a few
    // pages' work, whatever the size of the screen); empty, and nothing changed, otherwise.
    std::optional<std::size_t> countChangedPages(const HomeScreenLayout& baseline, const HomeScreenLayout& layout);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tessellon

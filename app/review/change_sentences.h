#pragma once

#include "tessellon/model/device_metrics.h"
#include "tessellon/model/layout.h"
#include "tessellon/operations/grid_placement.h"
#include "tessellon/operations/layout_change.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace quorvane {

// Places in the review's sentences as the editor draws them. A home page is told by row and
// column, which a widget's several cells shift, so an entry's slot number is not its cell;
// the dock by position; a folder by its own grid.
class ChangePlaces {
public:
    enum class Side { before, after };

    // `before` holds the places changes come from, `after` the places they go to; `metrics`
    // gives the columns of the page grid and of a folder's grid.
    ChangePlaces(const tessellon::HomeScreenLayout& before, const tessellon::HomeScreenLayout& after,
                 const tessellon::DeviceMetrics& metrics);

    // "row 1, column 4", "position 2" in the dock; "position 5" when the layout has no such entry.
    QString cell(const tessellon::ChangeLocation& at, Side side) const;

private:
    tessellon::DeviceMetrics metrics_;
    std::vector<std::vector<tessellon::PlacedEntry>> before_;
    std::vector<std::vector<tessellon::PlacedEntry>> after_;
};

// "page 2", "the dock", "folder “Work”", "page 2 of folder “Work”"; the folder's name isolated.
QString changeContainer(const tessellon::ChangeLocation& at);

// The name `naming` gives the subject, isolated; at a sentence's start capitalised, unless it
// is an app's identifier, whose case is part of it.
QString namedSubject(const tessellon::ChangeSubject& subject, const tessellon::LayoutChange::Naming& naming,
                     bool first = false);

// A change told in the editor's places, each name set off from the sentence so that a
// right-to-left name keeps the sentence's order: "Maps moves from row 1, column 1 to row 1,
// column 2 on page 2.". Without places, positions as the library counts its slots, the words
// the dock's places have: "Maps moves from position 1 to position 6 on page 2.".
QString changeSentence(const tessellon::LayoutChange& change, const tessellon::LayoutChange::Naming& naming,
                       const ChangePlaces* places);

// A change sentence the library recorded (a write's report), its places in those words:
// "page 1 slot 5" becomes "page 1, position 5", "dock slot 2" "the dock, position 2".
QString recordedChangeSentence(const QString& recorded);

}  // namespace quorvane

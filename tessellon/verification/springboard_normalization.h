#pragma once

#include "tessellon/model/layout.h"
#include "tessellon/model/plist_value.h"
#include "tessellon/validation/validation.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessellon {

struct WriteReport;

// One app SpringBoard is predicted to put back or drop on its own after a write.
struct PredictedNormalization {
    enum class Action { reinsert, drop };

    std::string bundleID;
    Action action = Action::reinsert;

    // "reinsert" or "drop".
    std::string actionName() const;
    // omittedApp for a put-back, uninstalledApp for a drop.
    ValidationRule reason() const;
    // The sentence shown with it.
    std::string message() const;

    friend bool operator==(const PredictedNormalization&, const PredictedNormalization&) = default;
};

// What SpringBoard does to a written icon state on its own: it drops apps it does
// not have and puts back apps it had that the new state leaves out. Also the
// identity form in which a read-back is compared with the prediction. Pure.
namespace SpringBoardNormalization {

// The layout the device is expected to read back after `sent` replaced `previous`.
// Without `installed` nothing is dropped; put-backs happen either way.
HomeScreenLayout predictedReadBack(const HomeScreenLayout& sent, const HomeScreenLayout& previous,
                                   const std::optional<AppIdentifierSet>& installed);

// The apps `predicted` (the read-back of `sent`) holds that `sent` does not, as put-backs,
// then those `sent` holds that `predicted` does not, as drops; each group in byte order.
std::vector<PredictedNormalization> normalizations(const HomeScreenLayout& sent, const HomeScreenLayout& predicted);

// [dock, page...]: apps as {"displayIdentifier"}, folders as {"listType",
// "displayName", "iconLists"}, widgets and unknown entries stripped of the
// device-owned keys.
PlistValue identityForm(const HomeScreenLayout& layout);

// What restoring the snapshot `report` took is predicted to leave as SpringBoard makes it,
// restored onto the layout the write left (its read-back, else the one predicted): the apps
// the snapshot lacks that SpringBoard puts back, and those it drops. None when nothing was
// written.
std::vector<PredictedNormalization> afterRestore(const WriteReport& report);

} // namespace SpringBoardNormalization

} // namespace tessellon

#pragma once

#include "tessellon/model/layout.h"
#include "tessellon/model/plist_value.h"
#include "tessellon/validation/validation.h"

#include <functional>
#include <optional>
#include <string>

namespace tessellon {

// What SpringBoard does to a written icon state on its own: it drops apps it does
// not have and puts back apps it had that the new state leaves out. Also the
// identity form in which a read-back is compared with the prediction. Pure.
class SpringBoardNormalization {
public:
    SpringBoardNormalization() = delete;

    // The layout the device is expected to read back after `sent` replaced `previous`.
    // Without `installed` nothing is dropped; put-backs happen either way.
    static HomeScreenLayout predictedReadBack(const HomeScreenLayout& sent, const HomeScreenLayout& previous,
                                              const std::optional<AppIdentifierSet>& installed);

    // [dock, page...]: apps as {"displayIdentifier"}, folders as {"listType",
    // "displayName", "iconLists"}, widgets and unknown entries stripped of the
    // device-owned keys.
    static PlistValue identityForm(const HomeScreenLayout& layout);

private:
    static void collectAppIDs(const HomeScreenLayout& layout, const std::function<void(const std::string&)>& body);
    static bool reinsert(const App& app, const std::string& folderName, HomeScreenLayout& layout);
    static void dropUninstalled(HomeScreenLayout& result, const HomeScreenLayout& previous,
                                const AppIdentifierSet& installed);
    static void restoreOmitted(HomeScreenLayout& result, const HomeScreenLayout& previous);
    static PlistValue identityPage(const Page& page);
    static PlistValue identityEntry(const LayoutEntry& entry);
};

} // namespace tessellon

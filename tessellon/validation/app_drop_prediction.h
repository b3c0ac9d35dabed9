#pragma once

#include "tessellon/model/layout.h"
#include "tessellon/validation/validation.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessellon {

// Which apps of a layout the device will drop because it neither has them
// installed nor already shows them, and how that is worded. Pure.
namespace AppDropPrediction {

// Every app of the layout once (first occurrence), dock then pages, folder apps included.
void forEachApp(const HomeScreenLayout& layout, const std::function<void(const App&)>& body);
// The same apps, copied.
std::vector<App> apps(const HomeScreenLayout& layout);

// The apps of `layout` in neither `installed` nor the baseline, in walk order.
// Empty when `installed` is absent.
std::vector<App> missing(const HomeScreenLayout& layout, const HomeScreenLayout* baseline,
                         const std::optional<AppIdentifierSet>& installed);
std::vector<App> missing(const HomeScreenLayout& layout, const std::optional<HomeScreenLayout>& baseline,
                         const std::optional<AppIdentifierSet>& installed);

// "Name (id)" or the id alone when the name is absent or empty, joined with ", ".
std::string names(const std::vector<App>& apps);

// The validator's predictedAppDrops message.
std::string warning(const std::vector<App>& apps);

} // namespace AppDropPrediction

} // namespace tessellon

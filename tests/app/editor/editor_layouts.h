#pragma once

// The device the editor tests start from, on the simulator and in memory alike.

#include "support/layout_builder.h"

#include <string>
#include <vector>

namespace quorvane::testing {

inline const std::string kUdid = "00008110-00E2E0000000001E";

inline tessellon::HomeScreenLayout deviceLayout() {
    using namespace tessellon::build;
    return layout(dock{app("com.apple.mobilesafari", "Safari"), app("com.apple.mobilemail", "Mail")},
                  pages{{app("com.a"), app("com.b"), folder("Tools", {{app("com.t1"), app("com.t2")}})},
                        {app("com.c"), app("com.d")}});
}

// Every app of the layout is installed, named "Name of <identifier>".
inline std::vector<std::string> installedIdentifiers() {
    return {"com.apple.mobilesafari", "com.apple.mobilemail", "com.a", "com.b", "com.c", "com.d", "com.t1", "com.t2"};
}

}  // namespace quorvane::testing

#pragma once

#include "tessellon/model/layout.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace tessellon {

// A layout written as a layout spec that compiles back to the same layout, so that a
// file read from a device and applied unchanged changes nothing.
struct WrittenLayoutSpec {
    nlohmann::ordered_json spec;
    // Home pages left out because an entry on them has no spec form (they stay as they
    // are: the spec is then a patch that names every other page). 1-based.
    std::vector<std::int64_t> omittedPages;
    // The dock holds something other than apps and is left out (kept as it is).
    bool dockOmitted = false;
};

class LayoutSpecWriter {
public:
    LayoutSpecWriter() = delete;

    // Apps by bundle identifier, folders with their interior pages, widgets by UUID with
    // their size. The whole home screen ("otherPages": "replace") when every page can be
    // written, else a patch of the pages that can.
    static WrittenLayoutSpec write(const HomeScreenLayout& layout);
};

} // namespace tessellon

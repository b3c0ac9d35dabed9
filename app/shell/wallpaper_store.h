#pragma once

#include <QImage>

#include <map>
#include <set>
#include <string>

namespace quorvane {

// Wallpapers fetched in this run. A UDID in `attempted` is never fetched again; it is in
// `images` only when its fetch and decoding succeeded.
struct WallpaperStore {
    std::set<std::string> attempted;
    std::map<std::string, QImage> images;
};

}  // namespace quorvane

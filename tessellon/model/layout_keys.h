#pragma once

#include <string_view>

// The icon state's keys that the layout reads into typed fields or classifies entries by, and
// the two values it tells apart: one list for the codec and the binary reader and writer.
namespace tessellon::keys {

inline constexpr std::string_view listType = "listType";
inline constexpr std::string_view elements = "elements";
inline constexpr std::string_view elementType = "elementType";
inline constexpr std::string_view displayIdentifier = "displayIdentifier";
inline constexpr std::string_view bundleIdentifier = "bundleIdentifier";
inline constexpr std::string_view displayName = "displayName";
inline constexpr std::string_view bundleVersion = "bundleVersion";
inline constexpr std::string_view iconModDate = "iconModDate";
inline constexpr std::string_view iconLists = "iconLists";

// The "listType" of a folder and the "elementType" of a single widget.
inline constexpr std::string_view folderListType = "folder";
inline constexpr std::string_view widgetElementType = "widget";

} // namespace tessellon::keys

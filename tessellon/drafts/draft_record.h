#pragma once

#include <cstdint>
#include <string_view>

// A draft's stored form: one dictionary under these keys, the layouts as the icon state's
// lists. Read and written by DraftStore, written by DraftWriter too.
namespace tessellon::draft_record {

inline constexpr std::int64_t version = 1;

inline constexpr std::string_view versionKey = "version";
inline constexpr std::string_view udidKey = "udid";
inline constexpr std::string_view savedAtKey = "savedAt";
inline constexpr std::string_view baselineKey = "baseline";
inline constexpr std::string_view layoutKey = "layout";

} // namespace tessellon::draft_record

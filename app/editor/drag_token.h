#pragma once

#include "tessellon/operations/entry_location.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// The plain-text payload of a drag on the canvas: the dragged entry's location.
// Drops may bring text from any application, so decoding is lenient about separators
// and stray pieces but never guesses a location the numbers do not spell out.
class DragToken {
public:
    DragToken() = delete;

    static constexpr std::string_view prefix = "quorvane-entry:";
    // The format a canvas drag carries beside the text, so text fields can tell it apart.
    static constexpr const char* mimeType = "application/x-quorvane-entry";

    // "quorvane-entry:dock:i", "quorvane-entry:page:p:i" or
    // "quorvane-entry:folder:p:e:f:i", numbers in plain decimal.
    static std::string encode(const tessellon::EntryLocation& location);

    // The location a token names, or nothing. Empty pieces between colons are dropped,
    // pieces that are not 64-bit integers are skipped, and the kind must come with
    // exactly its count of numbers. Negative numbers decode.
    static std::optional<tessellon::EntryLocation> decode(std::string_view token);
};

}  // namespace quorvane

#pragma once

#include "tessellon/text/text.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessellon {

// A device's identifier is chosen by the device (usbmuxd passes on what the USB device says)
// or typed by a person, and it names the device's folders in the data folder. It is taken
// only in the form real devices give it (ASCII letters, digits and "-"), so that it is its own
// folder name: two identifiers never share a folder, and none reaches outside its store.
inline constexpr std::size_t maximumDeviceIdentifierLength = 64;

// Why the text cannot be a device's identifier; nothing when it can (1 to 64 ASCII letters,
// digits and "-").
inline std::optional<std::string> deviceIdentifierProblem(std::string_view udid) {
    const auto identifierCharacter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    };
    if (udid.empty()) return "it is empty";
    if (udid.size() > maximumDeviceIdentifierLength)
        return "it is longer than " + std::to_string(maximumDeviceIdentifierLength) + " characters";
    if (!std::all_of(udid.begin(), udid.end(), identifierCharacter))
        return "it holds a character other than ASCII letters, digits and \"-\"";
    return std::nullopt;
}

// The identifier as a sentence may show it (text::printable), cut short with "…" past the
// longest identifier taken.
inline std::string shownDeviceIdentifier(std::string_view udid) {
    return text::printable(text::shortened(udid, maximumDeviceIdentifierLength));
}

// What a device says of itself (its name, model and system version) is shown in lists and
// answers and kept in records, and the device may say anything: past a length no real device
// gives, it is cut where it is read, ending in "…" so that it is seen to be cut. The texts of
// its refusals (a lockdown error, a refused write) are cut as its name is.
inline constexpr std::size_t maximumDeviceNameLength = 255;
inline constexpr std::size_t maximumDeviceFactLength = 64;

// The text cut after `maximum` characters on a grapheme boundary, "…" in place of the rest
// (text::shortened); as it came when it is no longer. Only the kept part is read.
inline std::string boundedDeviceText(std::string_view text, std::size_t maximum) {
    return text::shortened(text, maximum);
}

} // namespace tessellon

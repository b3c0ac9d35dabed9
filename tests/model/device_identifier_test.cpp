/*
 * Checks two cutters for text a device reports: shownDeviceIdentifier, for an identifier put in a
 * sentence, and boundedDeviceText, which holds any device text to a given limit. Both count
 * characters rather than bytes, and both add a single ellipsis only when something is dropped.
 * Neither keeps a letter whose following combining mark would fall past the limit. The shown form
 * also puts U+FFFD in place of controls, direction overrides and bytes that are not UTF-8.
 */
#include "tessellon/model/device_identifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tessellon;

namespace {

// Joins times copies of piece, so that multi-byte characters can be counted past a limit.
std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

const std::string ellipsis = "\u2026";

} // namespace

// An identifier shown in a sentence is cut after the longest one taken, and shows nothing a
// terminal would act on.
TEST(DeviceIdentifier, ShownCutAfterTheLongestTakenWithoutControls) {
    const std::size_t longest = maximumDeviceIdentifierLength;
    struct Case {
        const char* name;
        std::string udid;
        std::string shown;
    };
    // In the mark case the A's and the e fill the limit exactly, but the combining accent after
    // the e is one character more, so the e goes with it. Only longest - 1 A's then remain before
    // the ellipsis. In the controls case only the escape and the newline are replaced, and the
    // printable [2J stays.
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"as real devices give it", "00008110-001A2B3C4D5E801E", "00008110-001A2B3C4D5E801E"},
        {"the longest taken", std::string(longest, 'A'), std::string(longest, 'A')},
        {"one past it", std::string(longest + 1, 'A'), std::string(longest, 'A') + ellipsis},
        {"two past it", std::string(longest + 2, 'A'), std::string(longest, 'A') + ellipsis},
        {"counted in characters", repeated("\u00e9", longest + 1), repeated("\u00e9", longest) + ellipsis},
        {"controls", "A\x1b[2J\nB", "A\uFFFD[2J\uFFFDB"},
        {"a bidi override", "A\u202EB", "A\uFFFDB"},
        {"a mark past the cut", std::string(longest - 1, 'A') + "e\u0301", std::string(longest - 1, 'A') + ellipsis},
        {"not UTF-8", "A\xff", "A\uFFFD"},
    };
    for (const Case& c : cases) EXPECT_EQ(shownDeviceIdentifier(c.udid), c.shown) << c.name;
}

// What a device says of itself is kept whole up to the limit and cut after it, on a
// grapheme boundary, however long it is.
TEST(DeviceIdentifier, DeviceTextIsCutAfterItsLimitOnACharacter) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
        std::string kept;
    };
    const std::string name(maximumDeviceNameLength, 'n');
    // Each emoji is four bytes and é is two, so the limit-4 rows keep or cut by character count:
    // four of either is kept whole even though its bytes exceed 4.
    const std::vector<Case> cases = {
        {"empty", "", 4, ""},
        {"short", "Zo\u00eb\u2019s iPhone", maximumDeviceNameLength, "Zo\u00eb\u2019s iPhone"},
        {"exactly the limit", name, maximumDeviceNameLength, name},
        {"one past it", name + "x", maximumDeviceNameLength, name + ellipsis},
        {"a megabyte", name + std::string(std::size_t(1) << 20, 'x'), maximumDeviceNameLength, name + ellipsis},
        {"wide characters at the limit", repeated("\U0001F4F1", 4), 4, repeated("\U0001F4F1", 4)},
        {"wide characters past it", repeated("\U0001F4F1", 5), 4, repeated("\U0001F4F1", 4) + ellipsis},
        {"mixed widths past it", "a\u00e9\u2019\U0001F4F1bc", 4, "a\u00e9\u2019\U0001F4F1" + ellipsis},
        {"more bytes than the limit, not more characters", repeated("\u00e9", 4), 4, repeated("\u00e9", 4)},
        {"a mark past the limit", std::string(maximumDeviceNameLength - 1, 'x') + "e\u0301yyy", maximumDeviceNameLength,
         std::string(maximumDeviceNameLength - 1, 'x') + ellipsis},
        {"a model", "iPhone15,3", maximumDeviceFactLength, "iPhone15,3"},
        {"a long model", std::string(maximumDeviceFactLength + 10, '9'), maximumDeviceFactLength,
         std::string(maximumDeviceFactLength, '9') + ellipsis},
    };
    for (const Case& c : cases) EXPECT_EQ(boundedDeviceText(c.text, c.limit), c.kept) << c.name;
}

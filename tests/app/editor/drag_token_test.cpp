/*
 * Checks that DragToken turns an EntryLocation into a text token and back. Encoding writes a fixed
 * prefix, the kind, and each index in plain decimal. Decoding accepts some loose spellings but
 * refuses malformed, unknown or overflowing input by returning no location. The last test ties the
 * two together: a loosely spelled token decodes, but encoding the result gives the canonical text,
 * so token strings cannot be compared as if they were locations.
 */
#include "app/editor/drag_token.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace quorvane {
namespace {

using tessellon::EntryLocation;

// Each row is checked both ways, so encode and decode are inverses on canonical tokens. This
// includes a negative index and the largest int64.
TEST(DragToken, EncodesEachKindInPlainDecimal) {
    struct Case {
        EntryLocation location;
        std::string token;
    };
    const Case cases[] = {
        {EntryLocation::dock(3), "quorvane-entry:dock:3"},
        {EntryLocation::page(1, 2), "quorvane-entry:page:1:2"},
        {EntryLocation::folder(0, 4, 1, 7), "quorvane-entry:folder:0:4:1:7"},
        {EntryLocation::page(0, -1), "quorvane-entry:page:0:-1"},
        {EntryLocation::dock(std::numeric_limits<std::int64_t>::max()), "quorvane-entry:dock:9223372036854775807"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DragToken::encode(c.location), c.token);
        EXPECT_EQ(DragToken::decode(c.token), c.location) << c.token;
    }
}

TEST(DragToken, DecodesByTheLenientRulesAndRefusesTheRest) {
    struct Case {
        std::string token;
        std::optional<EntryLocation> location;
    };
    // clang-format off
    const Case cases[] = {
        {"quorvane-entry:dock:3", EntryLocation::dock(3)},
        {"quorvane-entry:page:1:x:2", EntryLocation::page(1, 2)},   // a stray piece is skipped
        {"quorvane-entry:page::1:2", EntryLocation::page(1, 2)},    // empty pieces are dropped
        {"quorvane-entry::page:1:2:", EntryLocation::page(1, 2)},
        {"quorvane-entry:folder:+1:0:0:2", EntryLocation::folder(1, 0, 0, 2)},
        {"quorvane-entry:page:-3:007", EntryLocation::page(-3, 7)},
        {"quorvane-entry:dock:-9223372036854775808", EntryLocation::dock(std::numeric_limits<std::int64_t>::min())},
        {"quorvane-entry:dock:9223372036854775808", std::nullopt},  // overflow is not a number
        {"quorvane-entry:dock:1:2", std::nullopt},                  // dock takes exactly one number
        {"quorvane-entry:", std::nullopt},
        {"quorvane-entry:::", std::nullopt},
        {"quorvane-entry:shelf:1", std::nullopt},
        {"quorvane-entry:page:1", std::nullopt},
        {"quorvane-entry:folder:1:2:3", std::nullopt},
        {"quorvane-entry:dock:+", std::nullopt},
        {"quorvane-entry:dock:1e3", std::nullopt},
        {"quorvane-entry:dock: 3", std::nullopt},
        {"quorvane-entry:Dock:3", std::nullopt},                    // the kind is case-sensitive
        {"Quorvane-entry:dock:3", std::nullopt},
        {"xquorvane-entry:dock:3", std::nullopt},
        {"dock:3", std::nullopt},
        {"", std::nullopt},
        {"quorvane-entry:dock:\xd9\xa3", std::nullopt},             // only ASCII digits count
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(DragToken::decode(c.token), c.location) << c.token;
}

// Each token decodes, but encode writes the canonical form. For example, "dock:-0" decodes to
// dock(0) and comes back as "quorvane-entry:dock:0", while "+1" and "01" come back as "1", and an
// empty piece disappears.
TEST(DragToken, NonCanonicalTokensDecodeButDoNotRoundTrip) {
    for (std::string token : {"quorvane-entry:folder:+1:0:0:2", "quorvane-entry:page:01:2", "quorvane-entry:page::1:2",
                              "quorvane-entry:dock:-0"}) {
        auto location = DragToken::decode(token);
        ASSERT_TRUE(location) << token;
        EXPECT_NE(DragToken::encode(*location), token);
    }
}

}  // namespace
}  // namespace quorvane

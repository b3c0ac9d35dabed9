#include "plist_test_support.h"

#include "tessellon/model/codec_error.h"
#include "tessellon/model/plist_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tessellon;
using namespace plist_test;

namespace {

// Objects appended bytewise: GCC 12 misreads the range inserts of the shared
// helpers once they are inlined into these tests (-Warray-bounds).
Bytes text(const std::string& s) {
    Bytes b;
    b.push_back(static_cast<std::uint8_t>(0x50 | s.size()));
    for (char c : s) b.push_back(static_cast<std::uint8_t>(c));
    return b;
}

// A dictionary of up to 14 entries, or of more with `count` set, with one-byte references.
Bytes dictObject(const std::vector<std::uint8_t>& keys, const std::vector<std::uint8_t>& values) {
    Bytes b;
    if (keys.size() < 15) {
        b.push_back(static_cast<std::uint8_t>(0xD0 | keys.size()));
    } else {
        b.push_back(0xDF);
        b.push_back(0x10);
        b.push_back(static_cast<std::uint8_t>(keys.size()));
    }
    for (std::uint8_t k : keys) b.push_back(k);
    for (std::uint8_t v : values) b.push_back(v);
    return b;
}

Bytes number(std::uint8_t v) {
    Bytes b;
    b.push_back(0x10);
    b.push_back(v);
    return b;
}

std::vector<std::string> keysOf(const PlistValue& value) {
    std::vector<std::string> keys;
    for (const auto& [key, item] : *value.asDict()) keys.push_back(key);
    return keys;
}

// Devices store dictionary keys unsorted; they read back sorted with their values.
TEST(PlistBinaryDict, UnsortedKeysReadBackInOrderWithTheirValues) {
    BinaryPlist p;
    // {"zeta": 1, "alpha": 2, "mid": 3, "Beta": 4}
    // clang-format off
    p.objects = {dictObject({1, 2, 3, 4}, {5, 6, 7, 8}), text("zeta"), text("alpha"), text("mid"),
                 text("Beta"), number(1), number(2), number(3), number(4)};
    // clang-format on
    const PlistValue value = PlistValue::fromPlistData(p.build());
    EXPECT_EQ(keysOf(value), (std::vector<std::string>{"Beta", "alpha", "mid", "zeta"}));
    EXPECT_EQ(*value.find("zeta"), PlistValue::integer(1));
    EXPECT_EQ(*value.find("alpha"), PlistValue::integer(2));
    EXPECT_EQ(*value.find("mid"), PlistValue::integer(3));
    EXPECT_EQ(*value.find("Beta"), PlistValue::integer(4));
}

TEST(PlistBinaryDict, ManyUnsortedKeysAndSharedKeyObjects) {
    // 40 keys stored in descending order, and two dicts sharing the same key objects.
    BinaryPlist p;
    p.offsetSize = 2;
    const int n = 40;
    std::vector<std::uint8_t> keys, values;
    for (int i = 0; i < n; ++i) keys.push_back(static_cast<std::uint8_t>(3 + i));
    for (int i = 0; i < n; ++i) values.push_back(static_cast<std::uint8_t>(3 + n + i));
    Bytes pair;
    pair.push_back(0xA2);
    pair.push_back(1);
    pair.push_back(2);
    p.objects = {pair, dictObject(keys, values), dictObject(keys, values)};
    for (int i = 0; i < n; ++i) p.objects.push_back(text("key" + std::to_string(100 + n - i)));
    for (int i = 0; i < n; ++i) p.objects.push_back(number(static_cast<std::uint8_t>(n - i)));
    const PlistValue value = PlistValue::fromPlistData(p.build());
    for (const PlistValue& dict : *value.asArray()) {
        ASSERT_EQ(dict.asDict()->size(), static_cast<std::size_t>(n));
        int expected = 1;
        for (const auto& [key, item] : *dict.asDict()) {
            EXPECT_EQ(key, "key" + std::to_string(100 + expected));
            EXPECT_EQ(item, PlistValue::integer(expected));
            ++expected;
        }
    }
}

TEST(PlistBinaryDict, ARepeatedKeyKeepsItsLastValue) {
    BinaryPlist p;
    // {"k": 1, "a": 2, "k": 3}, the second "k" a separate but equal string object.
    p.objects = {dictObject({1, 2, 3}, {4, 5, 6}), text("k"), text("a"), text("k"), number(1), number(2), number(3)};
    const PlistValue value = PlistValue::fromPlistData(p.build());
    EXPECT_EQ(keysOf(value), (std::vector<std::string>{"a", "k"}));
    EXPECT_EQ(*value.find("k"), PlistValue::integer(3));

    // The same key object twice.
    BinaryPlist shared;
    shared.objects = {dictObject({1, 1}, {2, 3}), text("k"), number(1), number(2)};
    const PlistValue again = PlistValue::fromPlistData(shared.build());
    EXPECT_EQ(again.asDict()->size(), 1u);
    EXPECT_EQ(*again.find("k"), PlistValue::integer(2));
}

TEST(PlistBinaryDict, TheValueARepeatedKeyReplacesIsStillChecked) {
    BinaryPlist p;
    // {"k": null, "k": 1}: the null is refused although the later value wins.
    p.objects = {dictObject({1, 1}, {2, 3}), text("k"), Bytes(1, 0x00), number(1)};
    EXPECT_THROW(PlistValue::fromPlistData(p.build()), CodecError);
}

TEST(PlistBinaryDict, NestedDictsKeepTheirOwnEntries) {
    BinaryPlist p;
    // {"b": {"y": 1, "x": 2}, "a": {"z": 3}}: inner dictionaries are read between the outer entries.
    // clang-format off
    p.objects = {dictObject({1, 2}, {3, 4}), text("b"), text("a"), dictObject({5, 6}, {8, 9}),
                 dictObject({7}, {10}), text("y"), text("x"), text("z"), number(1),
                 number(2), number(3)};
    // clang-format on
    const PlistValue value = PlistValue::fromPlistData(p.build());
    EXPECT_EQ(keysOf(value), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(keysOf(*value.find("b")), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(*value.find("b")->find("y"), PlistValue::integer(1));
    EXPECT_EQ(*value.find("b")->find("x"), PlistValue::integer(2));
    EXPECT_EQ(*value.find("a")->find("z"), PlistValue::integer(3));
}

} // namespace

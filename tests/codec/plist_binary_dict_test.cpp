#include "plist_test_support.h"

#include "tessellon/model/codec_error.h"
#include "tessellon/model/plist_value.h"

#include <gtest/gtest.h>

#include <random>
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

// Files of the program's own refuse what the device's replies tolerate, in either format.
TEST(PlistBinaryDict, ARepeatedKeyIsRefusedWhenAskedTo) {
    BinaryPlist separate;
    separate.objects = {
        dictObject({1, 2, 3}, {4, 5, 6}), text("k"), text("a"), text("k"), number(1), number(2), number(3)};
    BinaryPlist shared;
    shared.objects = {dictObject({1, 1}, {2, 3}), text("k"), number(1), number(2)};
    BinaryPlist nested; // {"a": {"k": 1, "k": 2}}
    nested.objects = {dictObject({1}, {2}), text("a"), dictObject({3, 3}, {4, 5}), text("k"), number(1), number(2)};
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array><dict>"
                            "<key>k</key><integer>1</integer><key>k</key><integer>2</integer></dict></array></plist>";
    // A dictionary's value read as the dictionary itself was asked to be.
    const std::string xmlInner = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                                 "<key>a</key><dict><key>k</key><integer>1</integer><key>k</key><integer>2</integer>"
                                 "</dict></dict></plist>";
    const struct {
        const char* title;
        Bytes bytes;
        std::string message;
    } cases[] = {
        {"separate key objects", separate.build(), "binary plist: the key \"k\" comes twice in a dictionary"},
        {"one key object twice", shared.build(), "binary plist: the key \"k\" comes twice in a dictionary"},
        {"inner dictionary", nested.build(), "binary plist: the key \"k\" comes twice in a dictionary"},
        {"XML", Bytes(xml.begin(), xml.end()), "XML plist: the key \"k\" comes twice in a dictionary"},
        {"XML inner dictionary", Bytes(xmlInner.begin(), xmlInner.end()),
         "XML plist: the key \"k\" comes twice in a dictionary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_NO_THROW((void)PlistValue::fromPlistData(c.bytes));
        try {
            (void)PlistValue::fromPlistData(c.bytes, RepeatedPlistKeys::refused);
            ADD_FAILURE() << "read";
        } catch (const PlistSerializationError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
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

// The value or the error of reading `bytes`, as text.
std::string outcome(const Bytes& bytes) {
    try {
        return canon(PlistValue::fromPlistData(bytes));
    } catch (const std::exception& error) {
        return std::string("error: ") + error.what();
    }
}

// Dictionaries whose key sequence comes again are sorted once and then read the way it
// was sorted; each must read as it reads alone, first in its document, and so must the
// error of the first one that fails. Random dictionaries over a shared pool of keys
// (two of them equal texts in separate objects), each twice in the document, some
// with a repeated key, too many keys to remember, or a value that is the dictionary
// itself or the document.
TEST(PlistBinaryDict, RepeatedKeySequencesReadAsEachDictionaryAlone) {
    std::mt19937 random(42);
    const std::vector<std::string> pool = {"k",  "alpha", "k",        "displayName", "b",        "bundleIdentifier",
                                           "zz", "a",     "elements", "iconLists",   "listType", "Zeta",
                                           "m",  "q",     "x",        "y",           "w",        "displayIdentifier",
                                           "c"};
    for (int round = 0; round < 400; ++round) {
        const std::size_t dicts = 1 + random() % 7;
        const std::size_t firstKey = 1 + dicts;
        const std::size_t firstValue = firstKey + pool.size();
        const std::size_t values = 4;
        BinaryPlist p;
        std::vector<std::uint8_t> top;
        for (std::size_t d = 0; d < dicts; ++d) {
            top.push_back(static_cast<std::uint8_t>(1 + d));
            top.push_back(static_cast<std::uint8_t>(1 + (d + random() % dicts) % dicts));
        }
        Bytes array;
        array.push_back(static_cast<std::uint8_t>(0xA0 | top.size()));
        for (std::uint8_t ref : top) array.push_back(ref);
        p.objects.push_back(array);
        std::vector<std::uint8_t> keys;
        for (std::size_t d = 0; d < dicts; ++d) {
            // A sequence used before now and then, otherwise a fresh one.
            if (d == 0 || random() % 2 == 0) {
                keys.clear();
                const std::size_t count = random() % 5 == 0 ? 15 + random() % 3 : random() % 8;
                for (std::size_t i = 0; i < count; ++i)
                    keys.push_back(static_cast<std::uint8_t>(firstKey + random() % pool.size()));
            }
            std::vector<std::uint8_t> refs;
            for (std::size_t i = 0; i < keys.size(); ++i) {
                std::size_t ref = firstValue + random() % values;
                if (random() % 60 == 0) ref = random() % 2 == 0 ? 0 : 1 + d;
                refs.push_back(static_cast<std::uint8_t>(ref));
            }
            p.objects.push_back(dictObject(keys, refs));
        }
        for (const std::string& key : pool) p.objects.push_back(text(key));
        for (std::size_t v = 0; v < values; ++v) p.objects.push_back(number(static_cast<std::uint8_t>(v)));

        const std::string whole = outcome(p.build());
        std::string expected;
        for (std::uint8_t ref : top) {
            BinaryPlist alone = p;
            alone.top = ref;
            const std::string one = outcome(alone.build());
            if (one.starts_with("error: ")) {
                expected = one;
                break;
            }
            expected += one;
        }
        if (!expected.starts_with("error: ")) {
            std::vector<PlistValue> items;
            for (std::uint8_t ref : top) {
                BinaryPlist alone = p;
                alone.top = ref;
                items.push_back(PlistValue::fromPlistData(alone.build()));
            }
            expected = canon(PlistValue::array(std::move(items)));
        }
        ASSERT_EQ(whole, expected) << "round " << round;
    }
}

} // namespace

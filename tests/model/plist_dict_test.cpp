/*
 * Tests PlistDict as a std::map-like container from string keys to PlistValues. Iteration follows
 * the unsigned byte order of keys, whatever the insertion order or hints. The insert family keeps
 * or overwrites entries as std::map does, and lookup and erase return map-style results. A value
 * argument taken from the dict itself must survive the dict's reallocation. Equality and hashing
 * ignore insertion order. keysOf collects keys in iteration order, so orders can be compared as
 * vectors.
 */
#include "tessellon/model/plist_value.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace tessellon;

namespace {

std::vector<std::string> keysOf(const PlistDict& dict) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : dict) keys.push_back(key);
    return keys;
}

PlistValue integer(std::int64_t v) { return PlistValue::integer(v); }

TEST(PlistDict, IteratesInByteOrderWhateverTheInsertionOrder) {
    const std::vector<std::vector<std::string>> orders = {
        {"b", "a", "\xC3\xA9", "B", ""},
        {"", "B", "\xC3\xA9", "a", "b"},
        {"\xC3\xA9", "b", "", "a", "B"},
    };
    // Three permutations of the same five keys, including the empty key and one with bytes above
    // 0x7F, must all give one order.
    for (const auto& order : orders) {
        PlistDict dict;
        // Each key maps to a string of itself, so the loop below can check that values moved with
        // their keys.
        for (const std::string& key : order) dict.insert_or_assign(key, PlistValue::string(key));
        // Unsigned bytes: upper case before lower case, UTF-8 lead bytes last.
        EXPECT_EQ(keysOf(dict), (std::vector<std::string>{"", "B", "a", "b", "\xC3\xA9"}));
        for (const auto& [key, value] : dict) EXPECT_EQ(*value.asString(), key);
    }
}

TEST(PlistDict, InsertionKeepsOrOverwritesLikeAStdMap) {
    // The list holds k twice and the first value, 1, is kept, leaving two entries.
    PlistDict dict{{"k", integer(1)}, {"a", integer(0)}, {"k", integer(2)}};
    EXPECT_EQ(dict.size(), 2u); // of equal keys in a list the first stays
    EXPECT_EQ(dict.at("k"), integer(1));

    EXPECT_FALSE(dict.insert({"k", integer(3)}).second);
    EXPECT_FALSE(dict.try_emplace("k", integer(4)).second);
    EXPECT_FALSE(dict.emplace("k", integer(5)).second);
    EXPECT_EQ(dict.at("k"), integer(1));

    // Overwrites the value but reports false, because the key already existed.
    EXPECT_FALSE(dict.insert_or_assign("k", integer(6)).second);
    EXPECT_EQ(dict.at("k"), integer(6));

    EXPECT_TRUE(dict.try_emplace("m", integer(7)).second);
    EXPECT_TRUE(dict.emplace("c", integer(8)).second);
    EXPECT_EQ(dict["new"], PlistValue()); // default-inserted
    EXPECT_EQ(keysOf(dict), (std::vector<std::string>{"a", "c", "k", "m", "new"}));
}

TEST(PlistDict, LookupAndErase) {
    PlistDict dict{{"a", integer(1)}, {"b", integer(2)}, {"c", integer(3)}, {"d", integer(4)}};
    EXPECT_EQ(dict.count("b"), 1u);
    EXPECT_EQ(dict.count("bb"), 0u);
    EXPECT_TRUE(dict.contains(std::string("c")));
    EXPECT_EQ(dict.find("z"), dict.end());
    EXPECT_EQ(dict.find("c")->second, integer(3));
    EXPECT_THROW(dict.at("z"), std::out_of_range);
    // b < bb < c, so the first key not below bb is c.
    EXPECT_EQ(dict.lower_bound("bb")->first, "c");
    EXPECT_EQ(dict.upper_bound("c")->first, "d");

    EXPECT_EQ(dict.erase("z"), 0u);
    EXPECT_EQ(dict.erase("b"), 1u);
    // Erasing by iterator returns the next entry: with b already gone, the entry after a is c.
    auto next = dict.erase(dict.find("a"));
    EXPECT_EQ(next->first, "c");
    dict.erase(dict.find("c"), dict.end());
    EXPECT_TRUE(dict.empty());
}

TEST(PlistDict, WrongHintsStillKeepTheOrder) {
    PlistDict dict;
    const std::vector<std::string> keys = {"m", "a", "z", "k", "b", "y"};
    for (const std::string& key : keys) {
        // Hints at begin, end and the middle are mostly wrong for these keys. Each key adds three
        // distinct entries, so six keys give 18.
        dict.insert_or_assign(dict.begin(), key, PlistValue::string(key));
        dict.try_emplace(dict.end(), key + "2", integer(0));
        dict.emplace_hint(dict.begin() + static_cast<std::ptrdiff_t>(dict.size() / 2), key + "1", integer(1));
    }
    const std::vector<std::string> got = keysOf(dict);
    EXPECT_EQ(got.size(), keys.size() * 3);
    // Sorted with no equal neighbours means strictly ascending, so no hint misplaced or duplicated
    // a key.
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end());
}

TEST(PlistDict, ValuesTakenFromTheDictItselfSurviveItsGrowth) {
    for (const bool atEnd : {true, false}) {
        PlistDict dict{{"b", PlistValue::string(std::string(40, 'x'))}, {"c", integer(1)}};
        dict.reserve(dict.size()); // the next insertion reallocates
        const std::string key = atEnd ? "d" : "a";
        // The value argument refers into the dict's own storage. It must still be read correctly
        // when this insertion reallocates, whether the new key lands at the end (d) or the front
        // (a).
        dict.insert_or_assign(key, dict.at("b"));
        EXPECT_EQ(dict.at(key), PlistValue::string(std::string(40, 'x')));
        dict.try_emplace(key + "2", dict.at("c"));
        EXPECT_EQ(dict.at(key + "2"), integer(1));
    }
}

TEST(PlistDict, EqualityAndHashIgnoreInsertionOrder) {
    PlistDict a, b;
    a["x"] = integer(1);
    a["y"] = PlistValue::string("s");
    b["y"] = PlistValue::string("s");
    b["x"] = integer(1);
    EXPECT_EQ(a, b);
    // Hashes are taken on the wrapped PlistValue::dict values, as hash is a PlistValue member.
    EXPECT_EQ(PlistValue::dict(a).hash(), PlistValue::dict(b).hash());
    b["x"] = integer(2);
    EXPECT_NE(a, b);
}

TEST(PlistDict, BuildsFromStdMapStyleEntries) {
    const std::initializer_list<std::pair<const std::string, PlistValue>> entries = {{"b", integer(2)},
                                                                                     {"a", integer(1)}};
    // Entries arrive unsorted and construction sorts them, both from an initializer list of
    // const-key pairs and from an iterator range of non-const-key pairs.
    const PlistDict dict(entries);
    EXPECT_EQ(keysOf(dict), (std::vector<std::string>{"a", "b"}));
    const std::vector<std::pair<std::string, PlistValue>> list = {{"z", integer(0)}, {"y", integer(1)}};
    const PlistDict fromRange(list.begin(), list.end());
    EXPECT_EQ(keysOf(fromRange), (std::vector<std::string>{"y", "z"}));
}

} // namespace

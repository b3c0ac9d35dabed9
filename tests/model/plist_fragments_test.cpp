/*
 * Tests plist::Fragment and plist::FragmentList, which build a binary property list out of
 * separately encoded pieces. A Fragment is made from a value with of, or split from a binary
 * plist's top array with itemsOf. FragmentList::add places a fragment and returns its root object
 * index; addArray and addDict build containers over such indices, and finish names the top object
 * before bytes are read. Each assembled list must decode to the expected value, with reference and
 * offset widths that fit its object count and size, including at width edges and when a fragment
 * is reused across lists. Malformed input must throw PlistSerializationError.
 */
#include "tessellon/model/plist_fragments.h"

#include "codec/plist_test_support.h"
#include "plist_builders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace tessellon;
using namespace plist_builders;
using plist::Fragment;
using plist::FragmentList;

namespace {

// Reads the finished list's bytes back through PlistValue::fromPlistData, so the tests compare
// decoded values rather than raw bytes.
PlistValue decoded(const FragmentList& list) { return PlistValue::fromPlistData(list.bytes()); }

// One fragment as a whole list.
PlistValue alone(Fragment fragment) {
    FragmentList list;
    // add returns the fragment's root index, which finish then names as the top object.
    list.finish(list.add(fragment));
    return decoded(list);
}

// Distinct texts, one object each, and the array holding them.
PlistValue texts(std::size_t count, const std::string& prefix) {
    PlistArray items;
    items.reserve(count);
    // The texts are distinct, and the tests count the result as count + 1 objects: count strings
    // plus the array, so texts(3, p) is four.
    for (std::size_t i = 0; i < count; ++i) items.push_back(PlistValue::string(prefix + std::to_string(i)));
    return a(std::move(items));
}

PlistValue randomText(std::mt19937& random) {
    static const char* const pieces[] = {"a", "Zürich", "\xF0\x9F\x8D\x8E", "", "日本", "com.x", " ", "Café 2"};
    std::string text;
    // Zero to three random pieces, so the text may be empty and pieces may repeat.
    for (int n = std::uniform_int_distribution<int>(0, 3)(random); n > 0; --n)
        text += pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(random)];
    return PlistValue::string(text);
}

PlistValue randomValue(std::mt19937& random, int depth) {
    // At depth 0 only the scalar kinds 0 to 5 are drawn, so the recursion ends. Above that, arrays
    // take two of the nine kinds and dicts one.
    const int kind = std::uniform_int_distribution<int>(0, depth > 0 ? 8 : 5)(random);
    switch (kind) {
    case 0: return randomText(random);
    case 1: return PlistValue::integer(std::uniform_int_distribution<std::int64_t>(-5, 1LL << 40)(random));
    case 2: return PlistValue::real(std::uniform_real_distribution<double>(-1e6, 1e6)(random));
    case 3: return PlistValue::boolean(random() % 2 == 0);
    case 4: return PlistValue::date(Date(std::uniform_real_distribution<double>(-1e9, 1e9)(random)));
    // Data of 0 to 19 bytes, all set to one random byte.
    case 5: return PlistValue::data(Bytes(random() % 20, static_cast<std::uint8_t>(random())));
    case 6:
    case 7: {
        PlistArray items;
        for (int n = std::uniform_int_distribution<int>(0, 5)(random); n > 0; --n)
            items.push_back(randomValue(random, depth - 1));
        return a(std::move(items));
    }
    default: {
        PlistDict entries;
        for (int n = std::uniform_int_distribution<int>(0, 5)(random); n > 0; --n)
            entries.insert_or_assign(*randomText(random).asString(), randomValue(random, depth - 1));
        return d(std::move(entries));
    }
    }
}

} // namespace

TEST(PlistFragmentTest, AValueAloneReadsBackAsItself) {
    // clang-format off
    const struct { const char* name; PlistValue value; } cases[] = {
        {"ASCII text", s("com.apple.mobilesafari")},
        {"empty text", s("")},
        {"non-ASCII text", s("Zürich Café")},
        {"text beyond the basic plane", s("\xF0\x9F\x8D\x8E and \xF0\x9F\x8C\x8D")},
        {"negative integer", PlistValue::integer(-7)},
        {"wide integer", PlistValue::integer(std::int64_t{1} << 50)},
        {"real", PlistValue::real(-0.25)},
        {"boolean", PlistValue::boolean(true)},
        {"date", PlistValue::date(Date(787'000'000.5))},
        {"empty data", PlistValue::data({})},
        {"data", PlistValue::data(Bytes(300, 0x5a))},
        {"empty array", a()},
        {"empty dictionary", d({})},
        {"texts shared within", a({s("x"), d({{"x", s("x")}, {"y", a({s("x"), s("")})}}), s("")})},
        {"long array", texts(40, "item ")},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each value is a single fragment finished as the top object, so its root is the whole
        // list.
        EXPECT_EQ(alone(Fragment::of(c.value)), c.value);
    }
}

TEST(PlistFragmentTest, ContainersNameTheFragmentsRoots) {
    std::vector<Fragment> parts{Fragment::of(s("displayName")), Fragment::of(texts(20, "a")),
                                Fragment::of(d({{"k", PlistValue::integer(1)}})), Fragment::of(s("Zürich"))};
    FragmentList list;
    std::vector<std::uint64_t> roots;
    // Roots are recorded in order: 0 the text, 1 the twenty-text array, 2 the small dict, 3 the
    // second text.
    for (Fragment& part : parts) roots.push_back(list.add(part));
    // The array names roots[1] twice, so one placed fragment is referred to from two slots and
    // decodes as two equal items.
    const std::uint64_t array = list.addArray(std::vector<std::uint64_t>{roots[1], roots[2], roots[1]});
    const std::vector<std::uint64_t> keys{roots[0], roots[3]};
    const std::vector<std::uint64_t> values{array, roots[2]};
    // Keys and values pair by position: roots[0] maps to the array and roots[3] to the dict.
    list.finish(list.addDict(keys, values));
    const PlistValue twenty = texts(20, "a");
    const PlistValue one = d({{"k", PlistValue::integer(1)}});
    EXPECT_EQ(decoded(list), d({{"displayName", a({twenty, one, twenty})}, {"Zürich", one}}));
    // size must report the byte count of the finished list.
    EXPECT_EQ(list.size(), list.bytes().size());
}

// Fragments kept from list to list are placed again wherever each list puts them, with
// references and offsets as wide as each list needs.
TEST(PlistFragmentTest, KeptFragmentsServeListsOfEveryWidth) {
    Fragment kept = Fragment::of(d({{"name", s("Café")}, {"apps", texts(3, "com.app")}}));
    // 70,000 bytes of data push later objects past offset 65,535, so offsets need more than two
    // bytes while references may stay narrow.
    Fragment wide = Fragment::of(PlistValue::data(Bytes(70'000, 0x11)));
    // Placed far out first, at the widest references, then brought back by every list below.
    kept.place(1000, 8);
    kept.place(std::uint64_t{1} << 40, 8);
    // Objects in all: the filler's texts plus its array, the kept fragment's, one array.
    const std::size_t keptObjects = kept.objectCount();
    // Totals step across the one- and two-byte reference limits and back down again. A kept
    // fragment last placed with wide references must therefore narrow again.
    for (const std::size_t total : {std::size_t{200}, std::size_t{255}, std::size_t{256}, std::size_t{65'535},
                                    std::size_t{65'536}, std::size_t{65'600}, std::size_t{256}, std::size_t{255}}) {
        for (const bool wideFirst : {false, true}) {
            SCOPED_TRACE(testing::Message() << total << " objects" << (wideFirst ? ", wide data first" : ""));
            // The filler gets total minus kept's objects minus 2 (its own array and the top
            // array), minus 1 more with wide data, so the list holds exactly total objects. For
            // example, total 256 without wide data leaves 254 - keptObjects strings.
            const PlistValue fillerValue = texts(total - keptObjects - 2 - (wideFirst ? 1 : 0), "t");
            Fragment filler = Fragment::of(fillerValue);
            FragmentList list;
            std::vector<std::uint64_t> roots;
            if (wideFirst) roots.push_back(list.add(wide));
            roots.push_back(list.add(filler));
            roots.push_back(list.add(kept));
            list.finish(list.addArray(roots));
            const Bytes bytes = list.bytes();
            // The byte 25 from the end is the object reference size in the binary plist trailer.
            // 256 objects have indices up to 255 and fit one byte, 65,536 fit two, and 65,600 need
            // four, with no three-byte width expected.
            ASSERT_EQ(bytes[bytes.size() - 25], total <= 256 ? 1 : total <= 65'536 ? 2 : 4); // reference width
            PlistArray expected;
            if (wideFirst) expected.push_back(PlistValue::data(Bytes(70'000, 0x11)));
            expected.push_back(fillerValue);
            expected.push_back(d({{"name", s("Café")}, {"apps", texts(3, "com.app")}}));
            EXPECT_EQ(PlistValue::fromPlistData(bytes), a(expected));
        }
    }
}

// At each edge of one- and two-byte references and offsets, a fragment alone and a list
// holding one are written as narrow as names all their objects and read back.
TEST(PlistFragmentTest, ReferencesAndOffsetsAreWideEnoughAtEachEdge) {
    for (const std::uint64_t objects : plist_test::widthEdges) {
        SCOPED_TRACE(testing::Message() << objects << " objects");
        // texts(objects - 1) is exactly objects objects, so the fragment alone sits right at the
        // edge.
        const PlistValue value = texts(objects - 1, "t");
        EXPECT_EQ(alone(Fragment::of(value)), value);
        // objects - 2 strings, plus the inner array, plus the top array, again make objects in
        // all.
        Fragment inner = Fragment::of(texts(objects - 2, "t"));
        FragmentList list;
        const std::vector<std::uint64_t> roots{list.add(inner)};
        list.finish(list.addArray(roots));
        const plist_test::Widths widths = plist_test::widthsOf(list.bytes());
        EXPECT_EQ(widths.objects, objects);
        // The highest index is objects - 1, so the reference width is whatever that index needs.
        EXPECT_EQ(widths.refSize, plist_test::widthFor(objects - 1));
        EXPECT_EQ(decoded(list), a({texts(objects - 2, "t")}));
    }
    for (const std::uint64_t offset : plist_test::widthEdges) {
        SCOPED_TRACE(testing::Message() << "the last object at " << offset);
        bool placed = false;
        // The data's own marker grows with its length: the length that puts the array there.
        for (std::uint64_t length = offset - 20; length < offset && !placed; ++length) {
            Fragment data = Fragment::of(PlistValue::data(Bytes(length, 0x5A)));
            FragmentList list;
            const std::vector<std::uint64_t> roots{list.add(data)};
            list.finish(list.addArray(roots));
            const plist_test::Widths widths = plist_test::widthsOf(list.bytes());
            // Lengths that land elsewhere are skipped; placed stays false only if none of the
            // twenty fits.
            if (widths.lastOffset != offset) continue;
            placed = true;
            EXPECT_EQ(widths.offsetSize, plist_test::widthFor(offset));
            EXPECT_EQ(decoded(list), a({PlistValue::data(Bytes(length, 0x5A))}));
        }
        EXPECT_TRUE(placed) << "no data length puts the last object there";
    }
}

TEST(PlistFragmentTest, RandomValuesSurviveBeingRegroupedAgainAndAgain) {
    // A fixed seed gives the same values, subsets and orders on every run.
    std::mt19937 random(20261215);
    std::vector<PlistValue> values;
    std::vector<Fragment> fragments;
    for (int i = 0; i < 60; ++i) {
        values.push_back(randomValue(random, 4));
        // Each fragment is made once and reused in every round, so each round re-places fragments
        // that earlier lists already placed.
        fragments.push_back(Fragment::of(values.back()));
    }
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        // Some of them, in some order, sometimes behind many other objects.
        std::vector<std::size_t> order(values.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), random);
        // Keeps a random non-empty prefix of the shuffled order, from 1 to all 60 values.
        order.resize(std::uniform_int_distribution<std::size_t>(1, order.size())(random));
        FragmentList list;
        // Every third round the filler is 301 objects, which pushes the fragments past index 255
        // so their references need two bytes. Otherwise the filler is two objects.
        Fragment filler = Fragment::of(texts(round % 3 == 0 ? 300 : 1, "f"));
        list.add(filler);
        std::vector<std::uint64_t> roots;
        PlistArray expected;
        for (const std::size_t i : order) {
            roots.push_back(list.add(fragments[i]));
            expected.push_back(values[i]);
        }
        list.finish(list.addArray(roots));
        ASSERT_EQ(decoded(list), a(expected));
    }
}

TEST(PlistFragmentTest, ItemsOfAListAreWholeValuesEachEvenWhenTheyShareObjects) {
    const PlistValue list = a({d({{"displayIdentifier", s("com.a")}, {"bundleIdentifier", s("com.a")}}),
                               a({d({{"displayIdentifier", s("com.a")}})}), a(), s("com.a")});
    // itemsOf splits the encoded top array into one fragment per item. The string com.a appears at
    // several depths, so items may refer to objects shared in the encoding.
    const std::vector<Fragment> items = Fragment::itemsOf(list.plistData(PlistFormat::binary));
    ASSERT_EQ(items.size(), list.asArray()->size());
    // Each item finished alone must decode to the whole item, so any objects it shared with its
    // siblings must come along with it.
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(alone(items[i]), (*list.asArray())[i]) << i;
}

TEST(PlistFragmentTest, RefusesWhatItCannotTakeApart) {
    const Bytes good = a({s("com.a"), d({{"k", PlistValue::integer(3)}})}).plistData(PlistFormat::binary);
    // Returns true only when itemsOf throws PlistSerializationError; any other exception escapes
    // and fails the test.
    const auto refused = [](const Bytes& bytes) {
        try {
            Fragment::itemsOf(bytes);
        } catch (const PlistSerializationError&) {
            return true;
        }
        return false;
    };
    EXPECT_TRUE(refused(Bytes{'n', 'o'}));
    EXPECT_TRUE(refused(d({{"k", s("v")}}).plistData(PlistFormat::binary))) << "a top that is no array";
    // Every strict prefix of a good encoding, from empty to one byte short, must be refused.
    for (std::size_t cut = 0; cut < good.size(); ++cut) EXPECT_TRUE(refused(Bytes(good.begin(), good.begin() + cut)));
    // Any damaged byte is refused or taken apart, never read out of bounds.
    for (std::size_t at = 0; at < good.size(); ++at) {
        for (const std::uint8_t value :
             {std::uint8_t{0x00}, std::uint8_t{0x0F}, std::uint8_t{0xAF}, std::uint8_t{0xFF}}) {
            Bytes damaged = good;
            damaged[at] = value;
            try {
                // Each position takes four byte values in turn. Either success or
                // PlistSerializationError is accepted, and placing each item at 0 with 8-byte
                // references also runs the placement code on whatever was taken apart.
                for (Fragment& item : Fragment::itemsOf(damaged)) item.place(0, 8);
            } catch (const PlistSerializationError&) {}
        }
    }
}

TEST(PlistFragmentTest, ListsRefuseWhatWouldNotBeAPropertyList) {
    FragmentList list;
    // finish before any add has no object to name.
    EXPECT_THROW(list.finish(0), PlistSerializationError) << "an empty list";
    Fragment empty;
    // A default Fragment holds nothing to place.
    EXPECT_THROW(list.add(empty), PlistSerializationError);
    Fragment text = Fragment::of(s("x"));
    const std::uint64_t root = list.add(text);
    // root + 1 names no object yet, so addArray, and finish below, must refuse it.
    EXPECT_THROW(list.addArray(std::vector<std::uint64_t>{root + 1}), PlistSerializationError);
    // One key with no value: the key and value counts must match.
    EXPECT_THROW(list.addDict(std::vector<std::uint64_t>{root}, std::vector<std::uint64_t>{}), PlistSerializationError);
    EXPECT_THROW(list.finish(root + 1), PlistSerializationError);
    Fragment many = Fragment::of(texts(300, "n"));
    // 300 texts and their array make 301 objects, more than one-byte references can index.
    // Likewise, one text placed at index 256 lies past the one-byte maximum of 255.
    EXPECT_THROW(many.place(0, 1), PlistSerializationError) << "301 objects named by one byte";
    EXPECT_THROW(text.place(256, 1), PlistSerializationError);
    // The failed calls leave the list usable: finishing on the valid root still gives the text.
    list.finish(root);
    EXPECT_EQ(decoded(list), s("x"));
}

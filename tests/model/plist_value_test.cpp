/*
 * Tests PlistValue, the tagged property-list value with eight cases. Covered are type names and
 * the order of the Type enum, and accessors that give a payload only for their own case. Also
 * covered are dict subscripting and find, equality, hashing and use in unordered sets, NaN
 * handling in reals and dates, and copy independence. oneOfEach supplies one value per case in
 * enum order, and most tests loop over it so every case is checked.
 */
#include "tessellon/model/plist_value.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

using tessellon::Bytes;
using tessellon::Date;
using tessellon::PlistArray;
using tessellon::PlistDict;
using tessellon::PlistValue;

namespace {

// Pairs a sample value with the name typeName should return and the Type it should report.
struct Named {
    PlistValue value;
    std::string typeName;
    PlistValue::Type type;
};

std::vector<Named> oneOfEach() {
    return {
        {PlistValue::string("s"), "string", PlistValue::Type::string},
        {PlistValue::integer(1), "int", PlistValue::Type::integer},
        {PlistValue::real(1.0), "real", PlistValue::Type::real},
        {PlistValue::boolean(true), "bool", PlistValue::Type::boolean},
        {PlistValue::date(Date(1.0)), "date", PlistValue::Type::date},
        {PlistValue::data(Bytes{1}), "data", PlistValue::Type::data},
        {PlistValue::array({PlistValue::integer(1)}), "array", PlistValue::Type::array},
        {PlistValue::dict({{"k", PlistValue::integer(1)}}), "dict", PlistValue::Type::dict},
    };
}

TEST(PlistValue, TypeNamesAreTheEightWordsInCaseOrder) {
    const auto values = oneOfEach();
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i].value.typeName(), values[i].typeName);
        EXPECT_EQ(values[i].value.type(), values[i].type);
        // Enum values must match list positions 0 to 7, so the list order fixes the enum order.
        EXPECT_EQ(static_cast<std::size_t>(values[i].value.type()), i);
    }
    // A default-constructed PlistValue is the string case.
    EXPECT_EQ(PlistValue().typeName(), "string");
}

TEST(PlistValue, AccessorsGivePayloadsOnlyForTheirOwnCase) {
    for (const auto& named : oneOfEach()) {
        const PlistValue& v = named.value;
        // Each optional accessor is empty for every other case, so a caller can test the case and
        // read the payload in one step.
        EXPECT_EQ(v.stringValue().has_value(), named.type == PlistValue::Type::string) << named.typeName;
        EXPECT_EQ(v.dateValue().has_value(), named.type == PlistValue::Type::date) << named.typeName;
        EXPECT_EQ(v.arrayValue().has_value(), named.type == PlistValue::Type::array) << named.typeName;
        EXPECT_EQ(v.dictValue().has_value(), named.type == PlistValue::Type::dict) << named.typeName;
    }
    EXPECT_EQ(PlistValue::string("s").stringValue(), "s");
    EXPECT_EQ(PlistValue::date(Date(5.5)).dateValue(), Date(5.5));
    EXPECT_EQ(PlistValue::array({PlistValue::integer(2)}).arrayValue(), PlistArray{PlistValue::integer(2)});
    EXPECT_EQ(PlistValue::dict({{"a", PlistValue::boolean(false)}}).dictValue(),
              (PlistDict{{"a", PlistValue::boolean(false)}}));
}

TEST(PlistValue, SubscriptReadsDictsAndGivesNothingElsewhere) {
    const PlistValue d = PlistValue::dict({{"k", PlistValue::integer(7)}, {"", PlistValue::string("empty key")}});
    EXPECT_EQ(d["k"], PlistValue::integer(7));
    EXPECT_EQ(d[""], PlistValue::string("empty key"));
    // Subscripting gives an optional and find gives a pointer; both are empty for a missing key.
    EXPECT_EQ(d["missing"], std::nullopt);
    EXPECT_EQ(d.find("missing"), nullptr);
    for (const auto& named : oneOfEach()) {
        if (named.type == PlistValue::Type::dict) continue;
        // A non-dict value answers every key with nothing rather than throwing.
        EXPECT_EQ(named.value["k"], std::nullopt) << named.typeName;
        EXPECT_EQ(named.value.find("k"), nullptr) << named.typeName;
    }
    // An array holding a dict is still not a dict.
    EXPECT_EQ(PlistValue::array({d})["k"], std::nullopt);
}

TEST(PlistValue, CasesNeverEqualOneAnother) {
    // Six values that each read as one in some sense. The double loop requires each to equal only
    // itself, so integer 1, real 1.0 and true stay apart.
    const std::vector<PlistValue> ones = {PlistValue::integer(1),      PlistValue::real(1.0),
                                          PlistValue::boolean(true),   PlistValue::string("1"),
                                          PlistValue::date(Date(1.0)), PlistValue::data(Bytes{1})};
    for (std::size_t i = 0; i < ones.size(); ++i)
        for (std::size_t j = 0; j < ones.size(); ++j) EXPECT_EQ(ones[i] == ones[j], i == j) << i << " " << j;
    EXPECT_NE(PlistValue::array(), PlistValue::dict());
    // An empty string and empty data differ by case alone.
    EXPECT_NE(PlistValue::string(""), PlistValue::data({}));
}

TEST(PlistValue, EqualityComparesPayloads) {
    // Reals compare by value, so positive and negative zero are equal.
    EXPECT_EQ(PlistValue::real(0.0), PlistValue::real(-0.0));
    EXPECT_EQ(PlistValue::date(Date(3.25)), PlistValue::date(Date(3.25)));
    // Dates one representable step apart are different.
    EXPECT_NE(PlistValue::date(Date(3.25)), PlistValue::date(Date(std::nextafter(3.25, 4.0))));
    EXPECT_NE(PlistValue::data(Bytes{1, 2}), PlistValue::data(Bytes{1, 2, 0}));
    EXPECT_NE(PlistValue::array({PlistValue::integer(1), PlistValue::integer(2)}),
              PlistValue::array({PlistValue::integer(2), PlistValue::integer(1)}));
    EXPECT_NE(PlistValue::array({PlistValue::integer(1)}),
              PlistValue::array({PlistValue::integer(1), PlistValue::integer(1)}));
    EXPECT_NE(PlistValue::dict({{"a", PlistValue::integer(1)}}), PlistValue::dict({{"a", PlistValue::integer(2)}}));
    EXPECT_NE(PlistValue::dict({{"a", PlistValue::integer(1)}}), PlistValue::dict({{"b", PlistValue::integer(1)}}));
    EXPECT_NE(PlistValue::dict({{"a", PlistValue::integer(1)}}),
              PlistValue::dict({{"a", PlistValue::integer(1)}, {"b", PlistValue::integer(1)}}));
    // Keys are exact bytes: canonically equivalent keys stay apart.
    EXPECT_NE(PlistValue::dict({{"\xC3\xA9", PlistValue::integer(1)}}),
              PlistValue::dict({{"e\xCC\x81", PlistValue::integer(1)}}));
}

// A NaN read from a device must equal itself, or no later compare against that
// state can succeed; different NaN bits stay different values.
TEST(PlistValue, NotANumberEqualsTheSameBitsOnly) {
    const double quiet = std::numeric_limits<double>::quiet_NaN();
    const double negative = -quiet;
    // Setting the lowest mantissa bit of the quiet NaN gives another NaN with different bits.
    const double payload = std::bit_cast<double>(std::bit_cast<std::uint64_t>(quiet) | 1u);
    ASSERT_TRUE(std::isnan(negative) && std::isnan(payload));
    struct Case {
        const char* name;
        double a, b;
        bool equal;
    };
    // The zero case has different bits yet must stay equal, so equality is not a plain bit
    // comparison.
    const Case cases[] = {
        {"same quiet NaN", quiet, quiet, true},
        {"same NaN with a payload", payload, payload, true},
        {"NaN against its negative", quiet, negative, false},
        {"NaN against another payload", quiet, payload, false},
        {"NaN against zero", quiet, 0.0, false},
        {"NaN against infinity", quiet, std::numeric_limits<double>::infinity(), false},
        {"both zeros", 0.0, -0.0, true},
        {"neighbouring numbers", 1.0, std::nextafter(1.0, 2.0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlistValue realA = PlistValue::real(c.a), realB = PlistValue::real(c.b);
        const PlistValue dateA = PlistValue::date(Date(c.a)), dateB = PlistValue::date(Date(c.b));
        EXPECT_EQ(realA == realB, c.equal);
        EXPECT_EQ(realA != realB, !c.equal);
        EXPECT_EQ(dateA == dateB, c.equal);
        EXPECT_EQ(Date(c.a) == Date(c.b), c.equal);
        // Every value, NaN included, must equal itself.
        EXPECT_EQ(realA, realA);
        EXPECT_EQ(dateA, dateA);
        // Hashes must match only for pairs that compare equal.
        if (c.equal) {
            EXPECT_EQ(realA.hash(), realB.hash());
            EXPECT_EQ(dateA.hash(), dateB.hash());
        }
    }
    // Deep inside a tree, as in an icon state's uninterpreted keys.
    const PlistValue tree = PlistValue::array({PlistValue::dict({{"displayIdentifier", PlistValue::string("x")},
                                                                 {"score", PlistValue::real(quiet)},
                                                                 {"seen", PlistValue::date(Date(payload))}})});
    const PlistValue copy = tree;
    EXPECT_EQ(copy, tree);
    EXPECT_EQ(copy.hash(), tree.hash());
    // A NaN real and a date built from NaN bits survive a round trip through the binary format and
    // still equal the original.
    EXPECT_EQ(PlistValue::fromPlistData(tree.plistData(tessellon::PlistFormat::binary)), tree);
    std::unordered_set<PlistValue> set{tree};
    // The set lookup needs both the hash and equality to treat the NaN tree as equal to its copy.
    EXPECT_TRUE(set.contains(copy));
}

TEST(PlistValue, DictsCompareAndHashIndependentOfInsertionOrder) {
    PlistDict forward, backward;
    // Twenty keys inserted in opposite orders must give equal values and equal hashes.
    for (int i = 0; i < 20; ++i) forward.emplace("k" + std::to_string(i), PlistValue::integer(i));
    for (int i = 19; i >= 0; --i) backward.emplace("k" + std::to_string(i), PlistValue::integer(i));
    EXPECT_EQ(PlistValue::dict(forward), PlistValue::dict(backward));
    EXPECT_EQ(PlistValue::dict(forward).hash(), PlistValue::dict(backward).hash());
}

TEST(PlistValue, HashAgreesWithEquality) {
    // Both zeros compare equal, so they must hash alike, also when nested in a dict inside an
    // array.
    EXPECT_EQ(PlistValue::real(0.0).hash(), PlistValue::real(-0.0).hash());
    EXPECT_EQ(PlistValue::date(Date(0.0)).hash(), PlistValue::date(Date(-0.0)).hash());
    const PlistValue nested = PlistValue::array({PlistValue::dict({{"a", PlistValue::real(-0.0)}})});
    EXPECT_EQ(nested.hash(), PlistValue::array({PlistValue::dict({{"a", PlistValue::real(0.0)}})}).hash());
    for (const auto& named : oneOfEach()) {
        const PlistValue copy = named.value;
        EXPECT_EQ(copy.hash(), named.value.hash()) << named.typeName;
        // std::hash<PlistValue>, which unordered_set uses, must give the same result as hash().
        EXPECT_EQ(std::hash<PlistValue>{}(copy), named.value.hash());
    }
}

TEST(PlistValue, WorksAsASetElement) {
    std::unordered_set<PlistValue> set;
    for (const auto& named : oneOfEach()) set.insert(named.value);
    // Inserting the eight values a second time adds nothing.
    for (const auto& named : oneOfEach()) set.insert(named.value);
    // -1.0 + 2.0 is exactly 1.0, equal to the real already present, so the size stays at eight.
    set.insert(PlistValue::real(-1.0 + 2.0));
    EXPECT_EQ(set.size(), 8u);
    EXPECT_EQ(set.count(PlistValue::integer(1)), 1u);
    EXPECT_EQ(set.count(PlistValue::integer(2)), 0u);
    EXPECT_EQ(set.count(PlistValue::dict({{"k", PlistValue::integer(1)}})), 1u);
}

TEST(PlistValue, CopiesAreIndependent) {
    PlistValue original = PlistValue::dict({{"list", PlistValue::array({PlistValue::integer(1)})}});
    PlistValue copy = original;
    // Writing into the copy's nested array must leave the original's one-element array unchanged,
    // so copies are deep for nested containers.
    copy.asDict()->at("list").asArray()->push_back(PlistValue::integer(2));
    EXPECT_EQ(original["list"]->asArray()->size(), 1u);
    EXPECT_EQ(copy["list"]->asArray()->size(), 2u);
    EXPECT_NE(original, copy);
}

} // namespace

// Damaged bytes must come back as a value or as one of the two documented
// errors: never a crash, a hang or any other exception.

#include "support/file_bytes.h"
#include "tessellon/codec/layout_codec.h"
#include "tessellon/model/plist_binary.h"

#include "model/plist_builders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <variant>

using namespace tessellon;
using namespace plist_builders;

namespace {

Bytes largeFixture() { return test_support::fileBytes(QUORVANE_TEST_DATA_DIR "/iconstate/large.bplist"); }

Bytes smallState(PlistFormat format) {
    // clang-format off
    const PlistValue state = a({
        a({d({{"displayIdentifier", s("com.apple.mobilephone")}, {"iconModDate", PlistValue::date(Date(7.5))}}),
           d({{"listType", s("folder")}, {"displayName", s("F")},
              {"iconLists", a({a({d({{"displayIdentifier", s("x")}, {"bundleVersion", s("1")}})}), a()})}})}),
        a({d({{"elementType", s("widget")}, {"gridSize", s("small")}, {"n", PlistValue::real(1.0)}}),
           d({{"elements", a({d({{"widgetIdentifier", s("w")}})})}, {"on", PlistValue::boolean(true)}}),
           PlistValue::integer(-1), PlistValue::data({1, 2, 3})}),
    });
    // clang-format on
    return state.plistData(format);
}

enum class Outcome { decoded, serializationError, codecError };

Outcome decode(const Bytes& bytes) {
    try {
        LayoutCodec::decodePlistData(bytes);
        return Outcome::decoded;
    } catch (const PlistSerializationError&) {
        return Outcome::serializationError;
    } catch (const CodecError&) {
        return Outcome::codecError;
    }
    // Anything else propagates and fails the test.
}

// One random edit: flip bits, overwrite with boundary bytes, cut, duplicate or
// delete a run. Edits near the end hit a binary plist's trailer and offset table.
void mutateLayout(Bytes& bytes, std::mt19937& rng) {
    if (bytes.empty()) {
        bytes.push_back(static_cast<std::uint8_t>(rng()));
        return;
    }
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    const bool nearEnd = pick(3) == 0;
    const std::size_t tail = std::min<std::size_t>(bytes.size(), 64);
    const std::size_t at = nearEnd ? bytes.size() - 1 - pick(tail) : pick(bytes.size());
    static const std::uint8_t boundary[] = {0x00, 0x01, 0x0f, 0x10, 0x7f, 0x80, 0xff,
                                            0xd0, 0xdf, 0xaf, 0x5f, 0x6f, 0x4f};
    switch (pick(6)) {
    case 0: bytes[at] ^= static_cast<std::uint8_t>(1u << pick(8)); break;
    case 1: bytes[at] = boundary[pick(sizeof boundary)]; break;
    case 2: bytes.resize(at); break;
    case 3: {
        const std::size_t length = std::min<std::size_t>(1 + pick(16), bytes.size() - at);
        bytes.insert(bytes.begin() + at, bytes.begin() + at, bytes.begin() + at + length);
        break;
    }
    case 4: {
        const std::size_t length = std::min<std::size_t>(1 + pick(16), bytes.size() - at);
        bytes.erase(bytes.begin() + at, bytes.begin() + at + length);
        break;
    }
    default: bytes[at] = static_cast<std::uint8_t>(rng()); break;
    }
}

void runMutations(const Bytes& seed, unsigned seedNumber, int iterations) {
    ASSERT_EQ(decode(seed), Outcome::decoded);
    std::mt19937 rng(seedNumber);
    int outcomes[3] = {0, 0, 0};
    for (int i = 0; i < iterations; ++i) {
        Bytes bytes = seed;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) mutateLayout(bytes, rng);
        ++outcomes[static_cast<int>(decode(bytes))];
    }
    // The damage must reach the parser's error paths, not only harmless string bytes.
    EXPECT_GT(outcomes[static_cast<int>(Outcome::serializationError)], 0);
}

TEST(LayoutCodecMutationTest, SmallBinaryState) { runMutations(smallState(PlistFormat::binary), 1234, 4000); }

TEST(LayoutCodecMutationTest, SmallXmlState) { runMutations(smallState(PlistFormat::xml), 5678, 2000); }

TEST(LayoutCodecMutationTest, LargeFixture) { runMutations(largeFixture(), 20261213, 400); }

TEST(LayoutCodecMutationTest, StructuralDamageGivesCodecErrors) {
    // Valid property lists of the wrong shape exercise the decoder's own errors.
    // clang-format off
    const std::vector<PlistValue> shapes = {
        d({}), a(), a({s("x")}), a({a({d({{"listType", s("folder")}})})}),
        a({a({d({{"listType", s("folder")}, {"displayName", s("F")}, {"iconLists", a({a({PlistValue::integer(1)})})}})})}),
    };
    // clang-format on
    for (const PlistValue& shape : shapes) {
        for (PlistFormat format : {PlistFormat::binary, PlistFormat::xml}) {
            EXPECT_EQ(decode(shape.plistData(format)), Outcome::codecError);
        }
    }
}

// A layout, or the error's kind and text.
using Result = std::variant<HomeScreenLayout, std::string>;

template <class Read>
Result resultOf(Read read) {
    try {
        return read();
    } catch (const PlistSerializationError& e) {
        return std::string("serialization: ") + e.what();
    } catch (const CodecError& e) {
        return std::string("codec: ") + e.what();
    }
}

// Binary bytes are read straight into the layout when they can be; the answer, value
// or error, must be the general reading's (bytes to tree, tree to layout).
TEST(LayoutCodecMutationTest, DirectReadingAgreesWithTheGeneralReading) {
    const std::vector<Bytes> seeds = {smallState(PlistFormat::binary), largeFixture()};
    int direct = 0;
    for (std::size_t n = 0; n < seeds.size(); ++n) {
        ASSERT_TRUE(plist::readLayoutBinary(seeds[n].data(), seeds[n].size()).has_value()) << n;
        std::mt19937 rng(4242 + static_cast<unsigned>(n));
        for (int i = 0; i < (n == 0 ? 3000 : 300); ++i) {
            Bytes bytes = seeds[n];
            const int edits = 1 + static_cast<int>(rng() % 3);
            for (int e = 0; e < edits; ++e) mutateLayout(bytes, rng);
            if (plist::readLayoutBinary(bytes.data(), bytes.size())) ++direct;
            const Result general = resultOf([&] { return LayoutCodec::decode(PlistValue::fromPlistData(bytes)); });
            const Result ours = resultOf([&] { return LayoutCodec::decodePlistData(bytes); });
            ASSERT_EQ(ours, general) << "seed " << n << ", mutation " << i;
        }
    }
    // Damaged bytes that still read reach the direct reading, not only the general one.
    EXPECT_GT(direct, 100);

    // Shapes the direct reading leaves to the general one give the general answer.
    // clang-format off
    std::vector<PlistValue> shapes = {
        d({}), a(), a({s("x")}), a({a({d({{"listType", s("folder")}})})}),
        a({a({d({{"listType", s("folder")}, {"displayName", PlistValue::integer(1)}, {"iconLists", a()}})})}),
        a({a({d({{"listType", s("folder")}, {"displayName", s("F")}, {"iconLists", a({a({PlistValue::integer(1)})})}})})}),
        a({a({d({{"listType", s("folder")}, {"displayName", s("F")}, {"iconLists", a({s("not a list")})}})})}),
        a({a({d({{"displayIdentifier", s("x")}, {"iconModDate", s("no date")}, {"displayName", PlistValue::integer(3)}})})}),
        a({a({d({{"elementType", s("widget")}, {"displayIdentifier", s("w")}}), d({{"elements", a()}}), d({{"elementType", s("other")}})})}),
    };
    // clang-format on
    // An app with more untyped keys than the direct reading sizes `extra` for up front.
    PlistDict crowded{
        {"displayIdentifier", s("many")}, {"bundleVersion", s("2")}, {"iconModDate", PlistValue::date(Date(3))}};
    for (int k = 0; k < 20; ++k) crowded.insert_or_assign("k" + std::to_string(k), PlistValue::integer(k));
    shapes.push_back(a({a({PlistValue::dict(crowded)})}));
    const Bytes crowdedBytes = shapes.back().plistData(PlistFormat::binary);
    EXPECT_TRUE(plist::readLayoutBinary(crowdedBytes.data(), crowdedBytes.size()).has_value());
    for (const PlistValue& shape : shapes) {
        const Bytes bytes = shape.plistData(PlistFormat::binary);
        EXPECT_EQ(resultOf([&] { return LayoutCodec::decodePlistData(bytes); }),
                  resultOf([&] { return LayoutCodec::decode(PlistValue::fromPlistData(bytes)); }))
            << shape.typeName();
    }
}

} // namespace

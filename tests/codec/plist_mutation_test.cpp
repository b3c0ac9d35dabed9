// Randomly damaged property lists, with a fixed seed: the readers must either
// give a value or throw their own errors, and every value they give must
// serialise again. The libFuzzer target in tests/fuzz explores further.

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

std::vector<Bytes> seeds() {
    const PlistValue sample = PlistValue::dict({
        {"dates", PlistValue::array({PlistValue::date(Date(1.5)), PlistValue::date(Date(-7e8))})},
        {"text", PlistValue::string("h\xC3\xA9llo \xF0\x9F\x98\x80")},
        {"numbers", PlistValue::array({PlistValue::integer(-1), PlistValue::integer(70000), PlistValue::real(0.1)})},
        {"flags", PlistValue::array({PlistValue::boolean(true), PlistValue::boolean(false)})},
        {"blob", PlistValue::data(Bytes{0, 1, 2, 3})},
        {"empty", PlistValue::dict()},
    });
    return {readFixture("scalars.bplist"), readFixture("scalars.xml"), readFixture("iconstate.bplist"),
            sample.plistData(PlistFormat::binary), sample.plistData(PlistFormat::xml)};
}

Bytes mutatePlist(Bytes bytes, std::mt19937& random) {
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    // Bytes that matter most to a parser: markers, small counts, XML syntax.
    static const std::uint8_t interesting[] = {0x00, 0x01, 0x0F, 0x10, 0x13, 0x14, 0x33, 0x4F, 0x5F, 0x6F, 0x80,
                                               0xAF, 0xD1, 0xDF, 0xFF, '<',  '>',  '/',  '&',  ';',  '#',  '"'};
    const std::size_t edits = 1 + pick(4);
    for (std::size_t e = 0; e < edits; ++e) {
        if (bytes.empty()) bytes.push_back(0);
        const std::size_t at = pick(bytes.size());
        switch (pick(7)) {
        case 0: bytes[at] ^= static_cast<std::uint8_t>(1u << pick(8)); break;
        case 1: bytes[at] = static_cast<std::uint8_t>(pick(256)); break;
        case 2: bytes[at] = interesting[pick(sizeof interesting)]; break;
        case 3:
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(pick(256)));
            break;
        case 4: bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at)); break;
        case 5: bytes.resize(at); break;
        case 6: { // copy a short run elsewhere
            const std::size_t length = std::min<std::size_t>(1 + pick(16), bytes.size() - at);
            const Bytes run(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
            const std::size_t to = pick(bytes.size());
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(to), run.begin(), run.end());
            break;
        }
        }
    }
    return bytes;
}

TEST(PlistMutation, DamagedInputNeverEscapesTheCodecErrors) {
    const std::vector<Bytes> originals = seeds();
    for (const Bytes& seed : originals) ASSERT_FALSE(seed.empty());
    std::mt19937 random(20240506);
    std::size_t parsed = 0;
    std::size_t refused = 0;
    for (int iteration = 0; iteration < 20000; ++iteration) {
        const Bytes input = mutatePlist(originals[static_cast<std::size_t>(iteration) % originals.size()], random);
        PlistValue value;
        try {
            value = PlistValue::fromPlistData(input);
        } catch (const PlistSerializationError&) {
            ++refused;
            continue;
        } catch (const CodecError& error) {
            ASSERT_EQ(error.kind(), CodecError::Kind::unsupportedType) << "iteration " << iteration;
            ++refused;
            continue;
        } catch (const std::exception& error) {
            FAIL() << "iteration " << iteration << ": unexpected error " << error.what();
        }
        ++parsed;
        // Whatever was read writes again, and the binary form reads back to the same bytes.
        const Bytes binary = value.plistData(PlistFormat::binary);
        ASSERT_EQ(PlistValue::fromPlistData(binary).plistData(PlistFormat::binary), binary)
            << "iteration " << iteration;
        try {
            const Bytes xml = value.plistData(PlistFormat::xml);
            ASSERT_NO_THROW(PlistValue::fromPlistData(xml)) << "iteration " << iteration;
        } catch (const PlistSerializationError&) {
            // XML cannot carry most controls or dates outside years 1 to 9999; the binary form can.
        }
    }
    // Both outcomes must actually occur, or the mutations are not exercising the readers.
    EXPECT_GT(parsed, 100u);
    EXPECT_GT(refused, 100u);
}

} // namespace

/*
 * Checks the property-list codec by writing values with PlistValue::plistData and reading them
 * back with PlistValue::fromPlistData, in both the binary and the XML format. everyCase supplies
 * one catalogue of values that both round-trip tests compare. For XML, wholeSecondDates adjusts
 * the expected value, because that format keeps only whole seconds of a date. Writer tests inspect
 * exact output: the first object after the 8-byte binary header, the counts in the binary trailer,
 * and the full XML text. Reader tests feed hand-built binary objects through BinaryPlist and
 * hand-written XML, checking both the values read and the exact PlistSerializationError messages
 * for refused input.
 */
#include "plist_test_support.h"

#include "tessellon/model/plist_value.h"
#include "tessellon/text/text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace tessellon;
using namespace plist_test;

namespace {

// Writes in one format and reads the bytes straight back. fromPlistData is given no format, so the
// reader must tell binary from XML by the bytes alone.
PlistValue roundTrip(const PlistValue& value, PlistFormat format) {
    return PlistValue::fromPlistData(value.plistData(format));
}

// Dates lose their fraction in XML, rounded down.
PlistValue wholeSecondDates(const PlistValue& value) {
    // Rebuilds the value with every date, at any depth inside arrays and dicts, floored to a whole
    // second. For example, 736000000.123456789 becomes 736000000 and -86400.75 becomes -86401.
    // Dict keys are copied unchanged.
    switch (value.type()) {
    case PlistValue::Type::date: return PlistValue::date(Date(std::floor(value.asDate()->secondsSinceReferenceDate)));
    case PlistValue::Type::array: {
        PlistArray items;
        for (const PlistValue& item : *value.asArray()) items.push_back(wholeSecondDates(item));
        return PlistValue::array(std::move(items));
    }
    case PlistValue::Type::dict: {
        PlistDict entries;
        for (const auto& [key, item] : *value.asDict()) entries.emplace(key, wholeSecondDates(item));
        return PlistValue::dict(std::move(entries));
    }
    // Scalars other than dates come back as they are.
    default: return value;
    }
}

// Copies the bytes into a std::string one for one, with no decoding, so XML output can be searched
// and compared as text.
std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// One named value. The name is streamed into failure messages so a failing entry can be found in
// the catalogue.
struct Case {
    std::string name;
    PlistValue value;
};

// Builds the values both round-trip tests use. The 300 integers run from 0 to 299000 in steps of
// 1000, so one array holds numbers needing one, two and four bytes. The 40 keys map onto only 7
// distinct strings, so the writer sees repeated values inside one dict.
std::vector<Case> everyCase() {
    PlistArray longArray;
    for (int i = 0; i < 300; ++i) longArray.push_back(PlistValue::integer(i * 1000));
    PlistDict wideDict;
    for (int i = 0; i < 40; ++i)
        wideDict.emplace("key" + std::to_string(i), PlistValue::string("value" + std::to_string(i % 7)));
    // Entries cover empty and boundary values of each kind, non-ASCII and control text, infinities
    // and the smallest denormal, dates on both sides of zero, and a nested tree with an empty key.
    // kindsApart checks that 1, 1.0, true and "1" stay distinct kinds after reading.
    return {
        {"string", PlistValue::string("hello")},
        {"emptyString", PlistValue::string("")},
        {"latin", PlistValue::string("P\xC3\xA0ge \xC3\xA9t\xC3\xA9")},
        {"astral", PlistValue::string("\xF0\x9F\x98\x80 and \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9")},
        {"escapes", PlistValue::string("<a href=\"x\">&amp;</a> ]]> \t\n\r end")},
        {"longString", PlistValue::string(std::string(1000, 'x'))},
        {"controls XML carries", PlistValue::string("\x7F \r\n \r \n\r\t \u0085\u009B\u009F")},
        {"bidirectional controls and separators",
         PlistValue::dict({{"k\u202E\u2066", PlistValue::string("\u2028\u2029\u202A\u202E\u2066\u2069\u200E\u061C")}})},
        {"zero", PlistValue::integer(0)},
        {"one", PlistValue::integer(1)},
        {"negative", PlistValue::integer(-42)},
        {"u32max", PlistValue::integer(4294967295LL)},
        {"i64max", PlistValue::integer(std::numeric_limits<std::int64_t>::max())},
        {"i64min", PlistValue::integer(std::numeric_limits<std::int64_t>::min())},
        {"realOne", PlistValue::real(1.0)},
        {"realThird", PlistValue::real(1.0 / 3.0)},
        {"realTiny", PlistValue::real(std::numeric_limits<double>::denorm_min())},
        {"realHuge", PlistValue::real(std::numeric_limits<double>::max())},
        {"realNegative", PlistValue::real(-2.5e-8)},
        {"realInfinity", PlistValue::real(std::numeric_limits<double>::infinity())},
        {"realMinusInfinity", PlistValue::real(-std::numeric_limits<double>::infinity())},
        {"true", PlistValue::boolean(true)},
        {"false", PlistValue::boolean(false)},
        {"dateWhole", PlistValue::date(Date(736000000.0))},
        {"dateFraction", PlistValue::date(Date(736000000.123456789))},
        {"dateBeforeReference", PlistValue::date(Date(-86400.75))},
        {"data", PlistValue::data(Bytes{0, 1, 2, 0xFE, 0xFF})},
        {"dataLong", PlistValue::data(Bytes(100, 0xAB))},
        {"emptyData", PlistValue::data({})},
        {"emptyArray", PlistValue::array()},
        {"emptyDict", PlistValue::dict()},
        {"longArray", PlistValue::array(longArray)},
        {"wideDict", PlistValue::dict(wideDict)},
        {"kindsApart", PlistValue::array({PlistValue::integer(1), PlistValue::real(1.0), PlistValue::boolean(true),
                                          PlistValue::string("1"), PlistValue::integer(0), PlistValue::real(0.0),
                                          PlistValue::boolean(false)})},
        {"nested",
         PlistValue::dict({{"a", PlistValue::array({PlistValue::dict({{"b", PlistValue::array({PlistValue::array()})}}),
                                                    PlistValue::dict()})},
                           {"\xC3\xA9t\xC3\xA9", PlistValue::date(Date(1.5))},
                           {"", PlistValue::string("empty key")}})},
    };
}

// Binary must return every value exactly, including the fraction of each date.
TEST(PlistRoundTrip, EveryCaseThroughBinary) {
    for (const Case& c : everyCase()) EXPECT_EQ(roundTrip(c.value, PlistFormat::binary), c.value) << c.name;
}

// XML is compared against the catalogue with dates floored, since the XML date form carries whole
// seconds only.
TEST(PlistRoundTrip, EveryCaseThroughXmlWithWholeSecondDates) {
    for (const Case& c : everyCase())
        EXPECT_EQ(roundTrip(c.value, PlistFormat::xml), wholeSecondDates(c.value)) << c.name;
}

// Binary stores dates as eight-byte doubles, so every bit pattern must survive, including negative
// zero, the largest double and NaNs with payloads.
TEST(PlistRoundTrip, BinaryKeepsDateBitsExactly) {
    const std::vector<double> seconds = {
        0.0,
        -0.0,
        1e-9,
        736000000.000000123,
        std::nextafter(736000000.0, 1e12),
        -978307200.0000001,
        std::numeric_limits<double>::max(),
        std::numeric_limits<double>::quiet_NaN(),
        std::bit_cast<double>(std::uint64_t{0x7FF0000000000123}), // signalling NaN with a payload
    };
    for (double s : seconds) {
        const PlistValue back = roundTrip(PlistValue::date(Date(s)), PlistFormat::binary);
        ASSERT_TRUE(back.isDate());
        // Bits are compared rather than values, because == treats -0.0 as equal to 0.0 and never
        // treats a NaN as equal to itself.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back.asDate()->secondsSinceReferenceDate),
                  std::bit_cast<std::uint64_t>(s))
            << bitsOf(s);
    }
}

// Unlike dates, reals must keep their bits through XML as well as binary. So the XML text written
// for 0.1 and 123456789.125 must read back to the very same double.
TEST(PlistRoundTrip, RealsKeepTheirBitsIncludingNegativeZeroAndNaN) {
    for (double d : {-0.0, std::numeric_limits<double>::quiet_NaN(), 0.1, 123456789.125}) {
        for (PlistFormat format : {PlistFormat::binary, PlistFormat::xml}) {
            const PlistValue back = roundTrip(PlistValue::real(d), format);
            ASSERT_TRUE(back.isReal());
            // A NaN only has to come back as some NaN; its payload is not compared here.
            if (std::isnan(d)) EXPECT_TRUE(std::isnan(*back.asReal()));
            else EXPECT_EQ(std::bit_cast<std::uint64_t>(*back.asReal()), std::bit_cast<std::uint64_t>(d)) << d;
        }
    }
}

// Binary integers use marker 0x1n for 2^n bytes: unsigned one-, two- and four-byte forms, and a
// signed eight-byte form for anything larger or negative. So 255 fits 0x10, 256 needs 0x11, and -1
// takes the eight-byte 0x13 because the narrower forms hold no sign.
TEST(PlistBinaryWriter, UsesTheSmallestIntegerWidthAndSignedEightBytes) {
    struct IntCase {
        std::int64_t value;
        std::uint8_t marker;
    };
    // clang-format off
    const std::vector<IntCase> cases = {
        {0, 0x10},          {255, 0x10},        {256, 0x11},     {65535, 0x11}, {65536, 0x12},
        {4294967295, 0x12}, {4294967296, 0x13}, {-1, 0x13},      {std::numeric_limits<std::int64_t>::min(), 0x13},
    };
    // clang-format on
    for (const auto& c : cases) {
        const Bytes bytes = PlistValue::integer(c.value).plistData(PlistFormat::binary);
        ASSERT_GT(bytes.size(), 8u);
        // With a single object, byte 8, the first after the 8-byte header, is that object's
        // marker.
        EXPECT_EQ(bytes[8], c.marker) << c.value;
        // Each width must also read back to the same integer.
        EXPECT_EQ(PlistValue::fromPlistData(bytes), PlistValue::integer(c.value));
    }
}

// In binary a string's high nibble marks its encoding: 0x5 for ASCII bytes, 0x6 for UTF-16 units.
// The low nibble holds the length when it is under 15.
TEST(PlistBinaryWriter, WritesAsciiAsBytesAndOtherTextAsUtf16) {
    const Bytes ascii = PlistValue::string("abc").plistData(PlistFormat::binary);
    // 0x53 is an ASCII string of three bytes.
    EXPECT_EQ(ascii[8], 0x53);
    const Bytes wide = PlistValue::string("\xC3\xA9\xF0\x9F\x98\x80").plistData(PlistFormat::binary);
    EXPECT_EQ(wide[8], 0x63); // one BMP unit plus a surrogate pair
    // The six bytes after the marker are big-endian units: 00e9 for the two-byte UTF-8 character,
    // then d83d and de00 for the four-byte one.
    EXPECT_EQ(hex(wide.data() + 9, 6), "00e9d83dde00");
    // One non-ASCII character anywhere in texts of every short length.
    for (std::size_t n = 1; n <= 24; ++n) {
        const std::string plain(n, 'a');
        const Bytes asBytes = PlistValue::string(plain).plistData(PlistFormat::binary);
        EXPECT_EQ(asBytes[8] >> 4, 0x5) << n;
        for (std::size_t k = 0; k < n; ++k) {
            // Replacing character k keeps the length at n characters. With n up to 24, the length
            // moves out of the marker past 14, and that move must not change the encoding nibble.
            const std::string accented = plain.substr(0, k) + "\xC3\xA9" + plain.substr(k + 1);
            const Bytes asUnits = PlistValue::string(accented).plistData(PlistFormat::binary);
            EXPECT_EQ(asUnits[8] >> 4, 0x6) << n << " " << k;
            // Wherever the accented character sits, the string must read back unchanged.
            EXPECT_EQ(PlistValue::fromPlistData(asUnits), PlistValue::string(accented)) << n << " " << k;
        }
    }
}

// Non-ASCII text is written as the UTF-16 of its code points (ill-formed bytes as U+FFFD),
// whether well-formed or not, and reads back as that text; the code points come from
// text::toUtf32, apart from the writer's own conversion.
TEST(PlistBinaryWriter, WritesTheUtf16OfRandomTexts) {
    // A fixed seed makes all 400 rounds repeat identically.
    std::mt19937 rng(2026);
    const auto pick = [&rng](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); };
    // One, two, three and four UTF-8 bytes, the edges of each range included.
    const char32_t edges[] = {0x41,   0x7F,   0x80,   0xE9,    0x7FF,   0x800,   0xD7FF,
                              0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
    for (int round = 0; round < 400; ++round) {
        std::u32string points;
        const std::uint32_t length = 1 + pick(40);
        for (std::uint32_t i = 0; i < length; ++i) {
            // Half the characters come from the edges table and half uniformly from the whole code
            // space.
            char32_t cp = pick(2) == 0 ? edges[pick(std::size(edges))] : pick(0x110000);
            // Surrogate code points cannot appear in well-formed UTF-8, so they are replaced by a
            // fixed ordinary character before encoding.
            if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0x20AC;
            points.push_back(cp);
        }
        std::string value = text::fromUtf32(points);
        // Every fourth round, one byte is overwritten with a value from 0x80 to 0xFF. This can
        // leave the UTF-8 ill-formed and exercises the U+FFFD repair.
        if (round % 4 == 3)
            value[pick(static_cast<std::uint32_t>(value.size()))] = static_cast<char>(0x80 | pick(0x80));
        // Texts that end up all ASCII are skipped, since the writer stores them as bytes rather
        // than UTF-16.
        if (text::isAscii(value)) continue;

        std::u16string units;
        for (char32_t cp : text::toUtf32(value)) {
            if (cp >= 0x10000) {
                // For 0x1F600 from the edges table: 0x1F600 - 0x10000 is 0xF600. Its top ten bits,
                // 0x3D, give 0xD83D, and its low ten bits, 0x200, give 0xDE00.
                units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
                units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            } else {
                units.push_back(static_cast<char16_t>(cp));
            }
        }
        Bytes expected;
        // Fewer than 15 units fit in the marker's low nibble, so three units give 0x63. Otherwise
        // the nibble is 0xF and an integer object carries the count: one byte after 0x10, or two
        // big-endian bytes after 0x11.
        if (units.size() < 15) {
            expected.push_back(static_cast<std::uint8_t>(0x60 | units.size()));
        } else {
            expected.push_back(0x6F);
            expected.push_back(units.size() <= 0xFF ? 0x10 : 0x11);
            if (units.size() > 0xFF) expected.push_back(static_cast<std::uint8_t>(units.size() >> 8));
            expected.push_back(static_cast<std::uint8_t>(units.size()));
        }
        // Each unit is written high byte first.
        for (char16_t unit : units) {
            expected.push_back(static_cast<std::uint8_t>(unit >> 8));
            expected.push_back(static_cast<std::uint8_t>(unit));
        }
        const Bytes bytes = PlistValue::string(value).plistData(PlistFormat::binary);
        ASSERT_GE(bytes.size(), 8 + expected.size()) << round;
        // Only the string object right after the 8-byte header is compared; the size check above
        // keeps this slice in range.
        EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 8 + static_cast<std::ptrdiff_t>(expected.size())), expected)
            << round;
        // Reading must give the text as normalised by toUtf32 then fromUtf32, so each ill-formed
        // byte reads back as U+FFFD.
        EXPECT_EQ(PlistValue::fromPlistData(bytes), PlistValue::string(text::fromUtf32(text::toUtf32(value)))) << round;
    }
}

// Marker 0x23 is an eight-byte real and 0x33 a date, each followed by a big-endian IEEE 754
// double. 3ff0000000000000 is 1.0, so the two outputs differ only in the marker.
TEST(PlistBinaryWriter, WritesRealsAndDatesAsEightByteDoubles) {
    const Bytes real = PlistValue::real(1.0).plistData(PlistFormat::binary);
    EXPECT_EQ(hex(real.data() + 8, 9), "233ff0000000000000");
    const Bytes date = PlistValue::date(Date(1.0)).plistData(PlistFormat::binary);
    EXPECT_EQ(hex(date.data() + 8, 9), "333ff0000000000000");
    const Bytes yes = PlistValue::boolean(true).plistData(PlistFormat::binary);
    // True is the single byte 0x09, with no payload.
    EXPECT_EQ(yes[8], 0x09);
}

TEST(PlistBinaryWriter, StoresEqualStringsOnceAndOutputIsDeterministic) {
    PlistArray items;
    for (int i = 0; i < 50; ++i)
        items.push_back(PlistValue::dict({{"displayIdentifier", PlistValue::string("com.example.same")}}));
    const PlistValue value = PlistValue::array(items);
    const Bytes once = value.plistData(PlistFormat::binary);
    // Two writes of one value must produce identical bytes.
    EXPECT_EQ(once, value.plistData(PlistFormat::binary));
    // 1 array + 50 dicts + one key string + one value string.
    const std::uint64_t objectCount = [&] {
        std::uint64_t n = 0;
        // The trailer's object count is the eight big-endian bytes ending 16 bytes before the end
        // of the file.
        for (std::size_t i = once.size() - 24; i < once.size() - 16; ++i) n = (n << 8) | once[i];
        return n;
    }();
    // A count above 53 would mean one of the two strings was written more than once.
    EXPECT_EQ(objectCount, 53u);
    EXPECT_EQ(PlistValue::fromPlistData(once), value);
}

// The dict is built out of key order, and the expected text shows keys sorted. It also shows one
// tab per level, reals without a trailing .0, and markup escaped. Data appears as base64 on its
// own indented line, empty containers are self-closed, and an empty string is an open and close
// pair.
TEST(PlistXmlWriter, WritesApplesLayout) {
    const PlistValue value = PlistValue::dict({
        {"b", PlistValue::array({PlistValue::integer(-3), PlistValue::real(1.0), PlistValue::real(0.25)})},
        {"a", PlistValue::string("x & <y>")},
        {"c", PlistValue::dict({{"yes", PlistValue::boolean(true)}, {"no", PlistValue::boolean(false)}})},
        {"d", PlistValue::date(Date(0.9))},
        {"e", PlistValue::data(bytesOf("hello"))},
        {"f", PlistValue::array()},
        {"g", PlistValue::dict()},
        {"h", PlistValue::string("")},
    });
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "\t<key>a</key>\n"
        "\t<string>x &amp; &lt;y&gt;</string>\n"
        "\t<key>b</key>\n"
        "\t<array>\n"
        "\t\t<integer>-3</integer>\n"
        "\t\t<real>1</real>\n"
        "\t\t<real>0.25</real>\n"
        "\t</array>\n"
        "\t<key>c</key>\n"
        "\t<dict>\n"
        "\t\t<key>no</key>\n"
        "\t\t<false/>\n"
        "\t\t<key>yes</key>\n"
        "\t\t<true/>\n"
        "\t</dict>\n"
        "\t<key>d</key>\n"
        "\t<date>2001-01-01T00:00:00Z</date>\n"
        "\t<key>e</key>\n"
        "\t<data>\n"
        "\taGVsbG8=\n"
        "\t</data>\n"
        "\t<key>f</key>\n"
        "\t<array/>\n"
        "\t<key>g</key>\n"
        "\t<dict/>\n"
        "\t<key>h</key>\n"
        "\t<string></string>\n"
        "</dict>\n"
        "</plist>\n";
    // Compared as whole text, so any change of spacing, order or header fails. Note the date 0.9
    // is floored to the reference second itself.
    EXPECT_EQ(text(value.plistData(PlistFormat::xml)), expected);
}

// Dates are seconds from 2001-01-01T00:00:00Z and are floored, not truncated. So -0.5 becomes -1
// and prints as the last second of 2000, while 0.999 stays in the first second of 2001.
TEST(PlistXmlWriter, RendersDatesInUtcWithWholeSecondsRoundedDown) {
    struct DateCase {
        double seconds;
        std::string rendered;
    };
    // The list ends at the last second of year 9999 and the first of year 1, the widest span the
    // XML form prints.
    const std::vector<DateCase> cases = {
        {0.0, "2001-01-01T00:00:00Z"},
        {0.999, "2001-01-01T00:00:00Z"},
        {-0.5, "2000-12-31T23:59:59Z"},
        {-978307200.0, "1970-01-01T00:00:00Z"},
        {604670400.25, "2020-02-29T12:00:00Z"},
        {252423993599.0, "9999-12-31T23:59:59Z"},
        {-63113904000.0, "0001-01-01T00:00:00Z"},
    };
    for (const auto& c : cases) {
        const std::string xml = text(PlistValue::date(Date(c.seconds)).plistData(PlistFormat::xml));
        EXPECT_NE(xml.find("<date>" + c.rendered + "</date>"), std::string::npos) << c.seconds;
        // Reading the printed text back must give the floored seconds; for 604670400.25 that is
        // 604670400.
        EXPECT_EQ(PlistValue::fromPlistData(bytesOf(xml)), PlistValue::date(Date(std::floor(c.seconds))));
    }
}

// What XML 1.0 cannot carry, not even as a reference, is refused whole, naming where it is and
// the format that carries it; the binary form carries it exactly.
TEST(PlistXmlWriter, RefusesWhatXmlCannotCarry) {
    // A value the XML writer must refuse, with the exact message expected whenever said is not
    // empty.
    struct Refused {
        const char* name;
        PlistValue value;
        std::string said; // "" for a refusal that names no character
    };
    // named() puts the text inside the string under key name, in the dict at index 1 of the array.
    // That is the location this prefix spells.
    const std::string where = "the text at $[1].name holds ";
    const auto named = [](const std::string& text) {
        return PlistValue::array(
            {PlistValue::integer(1), PlistValue::dict({{"name", PlistValue::string("a" + text + "b")}})});
    };
    // In an expected key path, the offending character shows as U+FFFD, while the message still
    // names the real code point. For vertical tab and form feed, only the first one is expected to
    // be named.
    const std::vector<Refused> cases = {
        {"nul in string", PlistValue::string(std::string("a\0b", 3)), "the text at $ holds U+0000"},
        {"nul in key", PlistValue::dict({{std::string("\0", 1), PlistValue::integer(1)}}),
         "the key $.\uFFFD holds U+0000"},
        {"escape", named("\x1B[31m"), where + "U+001B"},
        {"bell", named("\x07"), where + "U+0007"},
        {"backspace", named("\b"), where + "U+0008"},
        {"first control", named("\x01"), where + "U+0001"},
        {"last control", named("\x1F"), where + "U+001F"},
        {"vertical tab and form feed", named("\x0B\x0C"), where + "U+000B"},
        {"noncharacter U+FFFE", named("\uFFFE"), where + "U+FFFE"},
        {"noncharacter U+FFFF", named("\uFFFF"), where + "U+FFFF"},
        {"escape in a key, deep",
         PlistValue::array({PlistValue::array({PlistValue::dict({{"k\x1B", PlistValue::boolean(true)}})})}),
         "the key $[0][0].k\uFFFD holds U+001B"},
        {"date after year 9999", PlistValue::date(Date(252423993600.0)), ""},
        {"date before year 1", PlistValue::date(Date(-63113904001.0)), ""},
        {"NaN date", PlistValue::date(Date(std::numeric_limits<double>::quiet_NaN())), ""},
    };
    for (const auto& c : cases) {
        try {
            // The written bytes are discarded; only whether writing throws matters.
            c.value.plistData(PlistFormat::xml);
            ADD_FAILURE() << c.name << ": written";
        } catch (const PlistSerializationError& error) {
            // Each refusal must be of the unwritable kind, whatever its message.
            EXPECT_TRUE(error.isUnwritable()) << c.name;
            if (!c.said.empty()) {
                EXPECT_EQ(std::string(error.what()), c.said + ", which an XML property list cannot carry; JSON can")
                    << c.name;
            }
        }
        // Every refused value must still pass through binary. Dates are checked by kind only;
        // BinaryKeepsDateBitsExactly covers their bits.
        if (c.value.isDate()) EXPECT_EQ(roundTrip(c.value, PlistFormat::binary).type(), c.value.type()) << c.name;
        else EXPECT_EQ(roundTrip(c.value, PlistFormat::binary), c.value) << c.name;
    }
}

// What XML carries but a terminal would obey, or a line would be reordered by, is written as a
// reference: the file is inert where it is printed and reads back exact.
TEST(PlistXmlWriter, WritesWhatIsNotPrintableAsReferences) {
    // A character the XML writer must replace by a numeric reference, with the reference expected.
    struct Written {
        const char* name;
        std::string text;
        std::string reference;
    };
    const std::vector<Written> cases = {
        {"carriage return", "\r", "&#xD;"},
        {"delete", "\x7F", "&#x7F;"},
        {"first C1 control", "\u0080", "&#x80;"},
        {"next line", "\u0085", "&#x85;"},
        {"control sequence introducer", "\u009B", "&#x9B;"},
        {"application program command end", "\u009F", "&#x9F;"},
        {"Arabic letter mark", "\u061C", "&#x61C;"},
        {"left-to-right mark", "\u200E", "&#x200E;"},
        {"right-to-left mark", "\u200F", "&#x200F;"},
        {"line separator", "\u2028", "&#x2028;"},
        {"paragraph separator", "\u2029", "&#x2029;"},
        {"left-to-right embedding", "\u202A", "&#x202A;"},
        {"right-to-left override", "\u202E", "&#x202E;"},
        {"left-to-right isolate", "\u2066", "&#x2066;"},
        {"right-to-left isolate", "\u2067", "&#x2067;"},
        {"first strong isolate", "\u2068", "&#x2068;"},
        {"pop directional isolate", "\u2069", "&#x2069;"},
    };
    for (const Written& c : cases) {
        // The character goes into both a key and a string value, so both paths of the writer are
        // checked.
        const PlistValue value = PlistValue::dict({{"key" + c.text, PlistValue::string("Notes" + c.text + "RED")}});
        const std::string xml = text(value.plistData(PlistFormat::xml));
        // The raw character must appear nowhere in the output, not even outside the key and
        // string.
        EXPECT_EQ(xml.find(c.text), std::string::npos) << c.name << ":\n" << xml;
        EXPECT_NE(xml.find("<key>key" + c.reference + "</key>"), std::string::npos) << c.name << ":\n" << xml;
        EXPECT_NE(xml.find("<string>Notes" + c.reference + "RED</string>"), std::string::npos) << c.name;
        // The references must read back to the same key and text.
        EXPECT_EQ(PlistValue::fromPlistData(bytesOf(xml)), value) << c.name;
    }
    // Tab and line feed are the format's own white space, and markup is escaped as before.
    const std::string plain = text(PlistValue::string("a\tb\nc <&> \u00E9").plistData(PlistFormat::xml));
    // Tab and line feed stay literal, é stays as UTF-8, and only <, & and > are escaped.
    EXPECT_NE(plain.find("<string>a\tb\nc &lt;&amp;&gt; \u00E9</string>"), std::string::npos) << plain;
}

// A key ending in a stray 0xFF and a string ending in a cut-off lead byte 0xC3 are both written
// with U+FFFD in place of the bad byte. Its UTF-8 is EF BF BD. Both writers do this.
TEST(PlistWriters, RepairIllFormedTextInTheValue) {
    const PlistValue broken = PlistValue::dict({{"k\xFF", PlistValue::string("a\xC3")}});
    const PlistValue repaired = PlistValue::dict({{"k\xEF\xBF\xBD", PlistValue::string("a\xEF\xBF\xBD")}});
    EXPECT_EQ(roundTrip(broken, PlistFormat::binary), repaired);
    EXPECT_EQ(roundTrip(broken, PlistFormat::xml), repaired);
}

// Inputs that this codec's writer never produces but the reader must accept.
TEST(PlistXmlReader, AcceptsTheFormsOtherWritersUse) {
    struct XmlCase {
        std::string name;
        std::string xml;
        PlistValue expected;
    };
    // The head has no DOCTYPE, and its plist element is left open for each case to close.
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    // clang-format off
    const std::vector<XmlCase> cases = {
        {"no DOCTYPE", head + "<string>x</string></plist>", PlistValue::string("x")},
        {"no plist element", "<array><integer>1</integer></array>", PlistValue::array({PlistValue::integer(1)})},
        {"leading white space and BOM", "\xEF\xBB\xBF  \n" + head + "<true/></plist>", PlistValue::boolean(true)},
        {"open-close containers", head + "<array><dict></dict><array></array><dict>\n\t</dict></array></plist>",
         PlistValue::array({PlistValue::dict(), PlistValue::array(), PlistValue::dict()})},
        {"white space kept in strings", head + "<string>  a \n b  </string></plist>", PlistValue::string("  a \n b  ")},
        {"only white space in a string", head + "<string> \t </string></plist>", PlistValue::string(" \t ")},
        {"entities and CDATA", head + "<string>&#x41;&#66;&amp;<![CDATA[<raw>]]></string></plist>", PlistValue::string("AB&<raw>")},
        {"comments", head + "<!-- c --><dict><!-- c --><key>k</key><!-- c --><integer>1</integer></dict></plist>",
         PlistValue::dict({{"k", PlistValue::integer(1)}})},
        {"data with line breaks", head + "<data>\n\taGVs\n\tbG8=\n</data></plist>", PlistValue::data(bytesOf("hello"))},
        {"data without padding", head + "<data>aGVsbG8</data></plist>", PlistValue::data(bytesOf("hello"))},
        {"empty data", head + "<data/></plist>", PlistValue::data({})},
        {"negative integer", head + "<integer>-9223372036854775808</integer></plist>",
         PlistValue::integer(std::numeric_limits<std::int64_t>::min())},
        {"integer with sign and spaces", head + "<integer> +17 </integer></plist>", PlistValue::integer(17)},
        {"integral real", head + "<real>1</real></plist>", PlistValue::real(1.0)},
        {"exponent real", head + "<real>-1.5e-3</real></plist>", PlistValue::real(-1.5e-3)},
        {"infinity", head + "<real>+infinity</real></plist>", PlistValue::real(std::numeric_limits<double>::infinity())},
        {"inf", head + "<real>inf</real></plist>", PlistValue::real(std::numeric_limits<double>::infinity())},
        {"minus inf", head + "<real>-inf</real></plist>", PlistValue::real(-std::numeric_limits<double>::infinity())},
        {"minus infinity", head + "<real>-Infinity</real></plist>", PlistValue::real(-std::numeric_limits<double>::infinity())},
        {"date", head + "<date>2024-02-29T23:59:59Z</date></plist>", PlistValue::date(Date::fromUnixSeconds(1709251199.0))},
        {"duplicate key keeps the last", head + "<dict><key>k</key><integer>1</integer><key>k</key><integer>2</integer></dict></plist>",
         PlistValue::dict({{"k", PlistValue::integer(2)}})},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Each document must read to exactly the expected value.
        EXPECT_EQ(PlistValue::fromPlistData(bytesOf(c.xml)), c.expected) << c.name;
    }
    // nan must read as a real NaN. It is checked apart from the table because a NaN never compares
    // equal.
    const PlistValue nan = PlistValue::fromPlistData(bytesOf(head + "<real>nan</real></plist>"));
    ASSERT_TRUE(nan.isReal());
    EXPECT_TRUE(std::isnan(*nan.asReal()));
    // The self-closing form and the empty open-close pair both read as empty text.
    EXPECT_EQ(PlistValue::fromPlistData(bytesOf(head + "<array><string/><string></string></array></plist>")),
              PlistValue::array({PlistValue::string(""), PlistValue::string("")}));
}

// ASCII text as UTF-16, each unit's bytes in the order asked.
std::string utf16(const std::string& ascii, bool bigEndian) {
    std::string out;
    for (const char c : ascii) {
        // This only works for ASCII: each char becomes one unit whose other byte is zero. So "ab"
        // becomes 0 a 0 b big-endian and a 0 b 0 little-endian.
        out += bigEndian ? '\0' : c;
        out += bigEndian ? c : '\0';
    }
    return out;
}

// A character reference to U+0000 would end the text at it, and one past U+10FFFF (which
// pugixml wraps) would read as another character: the document is refused, naming where.
TEST(PlistXmlReader, RefusesReferencesToNoCharacterNamingWhere) {
    // One document the reader must refuse, with its exact message.
    struct Case {
        const char* name;
        std::string xml;
        std::string message;
    };
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    // 4294967296 is 2^32, so &#x100000000; wraps to U+0000, and &#4294967361;, which is 2^32 plus
    // 65, wraps to A. U+110000 is one past the last code point.
    const std::string refers = "XML plist: the ";
    // clang-format off
    const std::vector<Case> cases = {
        {"decimal in a string", head + "<string>com.apple.mobilephone&#0;.evil</string></plist>",
         refers + "<string> at line 3 refers to U+0000 (&#0;), a character XML does not allow"},
        {"hexadecimal", head + "<array>\n<string>a</string>\n<string>b&#x0;c</string></array></plist>",
         refers + "<string> at line 5 refers to U+0000 (&#x0;), a character XML does not allow"},
        {"leading zeros", head + "<string>&#0000;</string></plist>",
         refers + "<string> at line 3 refers to U+0000 (&#0000;), a character XML does not allow"},
        {"in a key", head + "<dict>\n<key>bundle&#0;Identifier</key><string>x</string></dict></plist>",
         refers + "<key> at line 4 refers to U+0000 (&#0;), a character XML does not allow"},
        {"wrapping to U+0000", head + "<string>&#x100000000;</string></plist>",
         refers + "<string> at line 3 refers past U+10FFFF (&#x100000000;), which is no character"},
        {"wrapping to A", head + "<string>&#4294967361;</string></plist>",
         refers + "<string> at line 3 refers past U+10FFFF (&#4294967361;), which is no character"},
        {"just past the last", head + "<string>&#x110000;</string></plist>",
         refers + "<string> at line 3 refers past U+10FFFF (&#x110000;), which is no character"},
        // Read through a conversion, whose offsets are not the file's: no line rather than a wrong one.
        {"UTF-16, little-endian", "\xFF\xFE" + utf16(head + "<array>\n<string>b&#0;c</string></array></plist>", false),
         refers + "<string> refers to U+0000 (&#0;), a character XML does not allow"},
        {"UTF-16, big-endian", "\xFE\xFF" + utf16(head + "<array>\n<string>b&#0;c</string></array></plist>", true),
         refers + "<string> refers to U+0000 (&#0;), a character XML does not allow"},
        {"UTF-8 after its byte-order mark", "\xEF\xBB\xBF" + head + "<array>\n<string>b&#0;c</string></array></plist>",
         refers + "<string> at line 4 refers to U+0000 (&#0;), a character XML does not allow"},
    };
    // clang-format on
    for (const Case& c : cases) {
        try {
            const PlistValue read = PlistValue::fromPlistData(bytesOf(c.xml));
            // A read that succeeds counts as a failure, reported with the text or type that came
            // out.
            ADD_FAILURE() << c.name << ": read as " << read.stringValue().value_or(read.typeName());
        } catch (const PlistSerializationError& error) {
            // Messages must match whole, including the line number where the input was UTF-8.
            EXPECT_EQ(std::string(error.what()), c.message) << c.name;
        }
    }
}

// Every other reference reads as pugixml reads it, and what is not one stays as written.
TEST(PlistXmlReader, ReadsReferencesAndKeepsWhatIsNotOne) {
    // A bare plist element, with no XML declaration, is enough for the reader.
    const std::string head = "<plist><string>";
    // Cases cover the five predefined entities and decimal and hex references with leading zeros
    // up to U+10FFFF. They also cover surrogate references read as U+FFFD, and text that only
    // looks like a reference, kept verbatim. &#0; built from &#38; or placed inside CDATA stays
    // literal text rather than being refused.
    const std::string tail = "</string></plist>";
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"&lt;&gt;&amp;&apos;&quot;", "<>&'\""},
        {"&#65;&#x42;&#x00043;&#0068;&#x10FFFF;", "ABCD\U0010FFFF"},
        {"&#1;&#x9;&#13;", "\x01\t\r"},
        {"&#xD800;", "\uFFFD"},
        {"&#xDFFF;&#xDC00;&#xE000;", "\uFFFD\uFFFD\uE000"},
        {"&#X41; &#x; &#; &#12a; &#65 &AMP; &lt &nbsp; & x", "&#X41; &#x; &#; &#12a; &#65 &AMP; &lt &nbsp; & x"},
        {"&&amp;&#38;#0;", "&&&#0;"},
        {"<![CDATA[&#0;]]>", "&#0;"},
    };
    // clang-format on
    for (const auto& [written, read] : cases)
        EXPECT_EQ(PlistValue::fromPlistData(bytesOf(head + written + tail)), PlistValue::string(read)) << written;
}

// Binary strings with bad content are repaired as they are read, not refused.
TEST(PlistReaders, RepairIllFormedTextAtTheEdge) {
    // Binary: an ASCII-marked string holding 0xFF, and UTF-16 with lone surrogates.
    BinaryPlist binary;
    // Object 0 is an array referring to objects 1, 2 and 3. These are an ASCII-marked string
    // holding 0xFF, a UTF-16 string with a high surrogate before x, and one with a low surrogate
    // after y. Each bad byte or lone half reads as U+FFFD.
    binary.objects = {obj::array({1, 2, 3}), obj::ascii("a\xFF"), obj::utf16({0xD800, 'x'}), obj::utf16({'y', 0xDC00})};
    EXPECT_EQ(PlistValue::fromPlistData(binary.build()),
              PlistValue::array({PlistValue::string("a\xEF\xBF\xBD"), PlistValue::string("\xEF\xBF\xBDx"),
                                 PlistValue::string("y\xEF\xBF\xBD")}));
    // A high surrogate that ends its string stays lone, whatever bytes follow it (here an
    // object that reads as a low surrogate): they are the next object's, never the string's.
    for (const auto& [units, expected] : std::vector<std::pair<Bytes, std::string>>{
             {obj::utf16({0xD800}), "\xEF\xBF\xBD"}, {obj::utf16({'a', 0xDBFF}), "a\xEF\xBF\xBD"}}) {
        BinaryPlist last;
        // Only object 0 is the top value; object 1 is placed right after it in the file.
        last.objects = {units, {0xDC, 0x00, 0xDC, 0x00}};
        EXPECT_EQ(PlistValue::fromPlistData(last.build()), PlistValue::string(expected))
            << hex(units.data(), units.size());
    }
    // A proper surrogate pair decodes to one astral character.
    BinaryPlist pair;
    // 0xD83D followed by 0xDE00 must combine into one four-byte UTF-8 character.
    pair.objects = {obj::utf16({0xD83D, 0xDE00})};
    EXPECT_EQ(PlistValue::fromPlistData(pair.build()), PlistValue::string("\xF0\x9F\x98\x80"));
    // XML: ill-formed UTF-8 in a key and a string.
    const std::string xml = "<plist><dict><key>k\xC3</key><string>\xFFv</string></dict></plist>";
    // XML text is repaired the same way: the cut-off 0xC3 in the key and the leading 0xFF in the
    // string each become U+FFFD.
    EXPECT_EQ(PlistValue::fromPlistData(bytesOf(xml)),
              PlistValue::dict({{"k\xEF\xBF\xBD", PlistValue::string("\xEF\xBF\xBDv")}}));
}

// Each case is a lone top-level integer object whose marker's low nibble gives 2^n big-endian
// bytes.
TEST(PlistBinaryReader, ReadsEveryIntegerWidth) {
    struct IntCase {
        Bytes object;
        std::int64_t expected;
    };
    // clang-format off
    const std::vector<IntCase> cases = {
        {{0x10, 0xFF}, 255},
        {{0x11, 0xFF, 0xFF}, 65535},                                     // unsigned, not -1
        {{0x12, 0xFF, 0xFF, 0xFF, 0xFF}, 4294967295LL},                  // unsigned, not -1
        {{0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, -2},    // signed
        {{0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9}, 9},     // 16 bytes: the low 64 bits
    };
    // clang-format on
    for (const auto& c : cases) {
        BinaryPlist p;
        p.objects = {c.object};
        EXPECT_EQ(PlistValue::fromPlistData(p.build()), PlistValue::integer(c.expected))
            << hex(c.object.data(), c.object.size());
    }
    BinaryPlist single;
    // 0x3FC00000 is 1.5 as an IEEE 754 single; it must read as a real of that value.
    single.objects = {{0x22, 0x3F, 0xC0, 0x00, 0x00}}; // a 4-byte float
    EXPECT_EQ(PlistValue::fromPlistData(single.build()), PlistValue::real(1.5));
}

TEST(PlistBinaryReader, ReadsWideReferencesAndLongCounts) {
    PlistArray items;
    // Every third value is negated, so the array mixes eight-byte signed integers with smaller
    // unsigned ones. For i equal to 0, the value stays 0.
    for (int i = 0; i < 70000; ++i) items.push_back(PlistValue::integer(i % 3 == 0 ? -i : i));
    const PlistValue value = PlistValue::array(items);
    const Bytes bytes = value.plistData(PlistFormat::binary);
    // The byte 25 before the end is the trailer's object reference size.
    EXPECT_EQ(bytes[bytes.size() - 25], 4); // 70001 objects need 4-byte references
    EXPECT_EQ(PlistValue::fromPlistData(bytes), value);
}

// At each edge of one- and two-byte references: that many objects, the top array and its
// items, written with the narrowest references that name them all, and read back.
TEST(PlistBinaryWriter, ReferencesAreWideEnoughAtEachEdge) {
    // Each entry of widthEdges is used here as the total number of objects written.
    for (const std::uint64_t objects : widthEdges) {
        SCOPED_TRACE(objects);
        // objects - 1 Booleans plus the array give that count. The test expects the equal Booleans
        // each to count as a separate object, unlike the equal strings stored once above.
        const PlistValue value = PlistValue::array(PlistArray(objects - 1, PlistValue::boolean(true)));
        const Bytes bytes = value.plistData(PlistFormat::binary);
        const Widths widths = widthsOf(bytes);
        EXPECT_EQ(widths.objects, objects);
        // The largest object index is objects - 1, so the references must be wide enough to name
        // that number.
        EXPECT_EQ(widths.refSize, widthFor(objects - 1));
        EXPECT_EQ(PlistValue::fromPlistData(bytes), value);
    }
}

// [data, true] with the Boolean, the last object, at each edge of one- and two-byte offsets.
TEST(PlistBinaryWriter, OffsetsAreWideEnoughAtEachEdge) {
    // Here each edge is used as the byte offset where the last object must start.
    for (const std::uint64_t offset : widthEdges) {
        SCOPED_TRACE(offset);
        std::optional<Bytes> written;
        std::optional<PlistValue> value;
        // The data's own marker grows with its length: the length that puts the Boolean there.
        for (std::uint64_t length = offset - 20; length < offset && !written; ++length) {
            PlistValue candidate =
                PlistValue::array({PlistValue::data(Bytes(length, 0x5A)), PlistValue::boolean(true)});
            Bytes bytes = candidate.plistData(PlistFormat::binary);
            if (widthsOf(bytes).lastOffset != offset) continue;
            written = std::move(bytes);
            value = std::move(candidate);
        }
        // Failing here means no length among those tried put the Boolean at that offset.
        ASSERT_TRUE(written.has_value()) << "no data length puts the last object there";
        // The offset table must be just wide enough for the Boolean's offset.
        EXPECT_EQ(widthsOf(*written).offsetSize, widthFor(offset));
        EXPECT_EQ(PlistValue::fromPlistData(*written), *value);
    }
}

// References as wide as the largest object index are read; the next narrower width is refused.
TEST(PlistBinaryReader, ReferencesMustNameEveryObject) {
    for (const std::uint64_t objects : widthEdges) {
        // Tries the width the largest index needs, then half of it. Half of one byte is zero and
        // is skipped, so one-byte edges only test success.
        for (const unsigned refSize : {widthFor(objects - 1), widthFor(objects - 1) / 2}) {
            if (refSize == 0) continue;
            SCOPED_TRACE(std::to_string(objects) + " objects, references of " + std::to_string(refSize));
            BinaryPlist p;
            // Every object is the same one-byte integer 7, and the top is object 0. So reading
            // yields 7 whenever the references are accepted.
            p.objects.assign(objects, obj::uint8(7));
            // The offset width stays at four bytes so that only the reference width varies.
            p.offsetSize = 4;
            p.refSize = refSize;
            if (refSize == widthFor(objects - 1)) {
                EXPECT_EQ(PlistValue::fromPlistData(p.build()), PlistValue::integer(7));
                continue;
            }
            try {
                PlistValue::fromPlistData(p.build());
                ADD_FAILURE() << "read";
            } catch (const PlistSerializationError& error) {
                // A too-narrow width must be refused with this exact message, not misread.
                EXPECT_EQ(std::string(error.what()), "binary plist: object reference size too small");
            }
        }
    }
}

TEST(PlistBinaryReader, ExpandsSharedObjects) {
    // Two references to one dict, as writers that deduplicate produce.
    BinaryPlist p;
    // Object 0 is an array holding reference 1 twice; object 1 is a dict mapping key object 2 to
    // value object 3.
    p.objects = {obj::array({1, 1}), obj::dict({2}, {3}), obj::ascii("k"), obj::uint8(7)};
    const PlistValue inner = PlistValue::dict({{"k", PlistValue::integer(7)}});
    // The shared dict is read as two equal values in the array.
    EXPECT_EQ(PlistValue::fromPlistData(p.build()), PlistValue::array({inner, inner}));
}

} // namespace

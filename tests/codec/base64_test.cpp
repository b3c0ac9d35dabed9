/*
 * Checks base64 encoding, appending and digit lookup against known vectors and a bit-by-bit
 * reference. It also checks that the data element of an XML property list decodes padded, unpadded
 * and white-space-broken text, and rejects malformed text with PlistSerializationError.
 */
#include "tessellon/model/base64.h"
#include "tessellon/model/plist_value.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tessellon;

namespace {

// Copies each char of the text as one byte, so UTF-8 text keeps its encoded bytes.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(Base64, EncodesTheStandardVectorsWithPadding) {
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    // clang-format on
    for (const auto& [plain, encoded] : cases) EXPECT_EQ(base64::encode(bytesOf(plain)), encoded) << plain;
    // 0xFB 0xFF 0xBF splits into the 6-bit groups 62, 63, 62, 63, which reaches the last two
    // alphabet digits.
    EXPECT_EQ(base64::encode(Bytes{0xFB, 0xFF, 0xBF}), "+/+/");
}

TEST(Base64, LongInputsMatchAnEncodingSixBitsAtATime) {
    // Every 12-bit group in both halves of a 3-byte group, and every tail length.
    Bytes bytes;
    for (std::uint32_t n = 0; n < 4096; ++n) {
        // The high 12 bits hold n and the low 12 bits hold its complement; n = 1 gives 0x001FFE,
        // written as bytes 0x00 0x1F 0xFE.
        const std::uint32_t word = (n << 12) | (4095 - n);
        bytes.insert(bytes.end(), {std::uint8_t(word >> 16), std::uint8_t(word >> 8), std::uint8_t(word)});
    }
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t tail : {0, 1, 2}) {
        // The 12288 bytes divide by 3, so dropping 0, 1 or 2 leaves lengths that end in a full
        // group, two bytes or one byte.
        const Bytes input(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(tail));
        std::string expected;
        std::uint32_t bits = 0;
        int held = 0;
        for (std::uint8_t byte : input) {
            bits = (bits << 8) | byte;
            held += 8;
            for (; held >= 6; held -= 6) expected += alphabet[(bits >> (held - 6)) & 63];
        }
        // The 2 or 4 leftover bits are shifted left and zero-filled to make one last digit.
        if (held > 0) expected += alphabet[(bits << (6 - held)) & 63];
        while (expected.size() % 4 != 0) expected += '=';
        EXPECT_EQ(base64::encode(input), expected) << tail;
    }
}

TEST(Base64, AppendKeepsWhatWasThere) {
    std::string out = "data:";
    const Bytes bytes = bytesOf("hi");
    // The encoded bytes go after the existing prefix; "hi" adds aGk=.
    base64::append(out, bytes.data(), bytes.size());
    EXPECT_EQ(out, "data:aGk=");
}

TEST(Base64, DigitValuesCoverTheAlphabetOnly) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        EXPECT_EQ(base64::digitValue(static_cast<unsigned char>(alphabet[i])), static_cast<int>(i)) << alphabet[i];
    // Padding, the URL-safe '-' and '_', white space, NUL and high bytes all map to -1.
    for (int c : {int('='), int('-'), int('_'), int(' '), int('\n'), 0, 0xC3, 0xFF})
        EXPECT_EQ(base64::digitValue(static_cast<unsigned char>(c)), -1) << c;
}

// <data> in an XML property list: white space anywhere, padding only at the end.
TEST(Base64, XmlDataReadsPaddedTextWithWhiteSpace) {
    const auto read = [](const std::string& text) {
        const std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><data>" + text + "</data></plist>";
        return PlistValue::fromPlistData(bytesOf(xml));
    };
    std::string longText;
    Bytes longBytes;
    // i * 7 is cut to 8 bits, so the values wrap through every byte.
    for (int i = 0; i < 3000; ++i) longBytes.push_back(static_cast<std::uint8_t>(i * 7));
    const std::string encoded = base64::encode(longBytes);
    // Each 68-digit line is preceded by a newline and a tab.
    for (std::size_t i = 0; i < encoded.size(); i += 68) longText += "\n\t" + encoded.substr(i, 68);
    longText += "\n";
    const std::vector<std::pair<std::string, Bytes>> good = {
        {"", {}},
        {"Zg==", bytesOf("f")},
        {"Zm8=", bytesOf("fo")},
        {"Zm9v", bytesOf("foo")},
        {" Zm9v\r\nYmFy\t", bytesOf("foobar")},
        {"Zm9vYg", bytesOf("foob")},
        {"Zm9vYmE= \n", bytesOf("fooba")},
        {"Zm9vYg= =", bytesOf("foob")},
        {"+/+/", Bytes{0xFB, 0xFF, 0xBF}},
        {longText, longBytes},
    };
    for (const auto& [text, bytes] : good) EXPECT_EQ(read(text), PlistValue::data(bytes)) << text.substr(0, 40);
    // Rejected text has padding followed by more digits, characters outside the alphabet, or a
    // single dangling digit that cannot form a byte.
    for (const std::string text : {"Zg==Zg==", "Zm9v*", "Z", "Zm9vY", "Zm-v", "Zm9v\xC3\xA9", "Zg=A"})
        EXPECT_THROW(read(text), PlistSerializationError) << text;
}

} // namespace

#include "tessellon/model/base64.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tessellon;

namespace {

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(Base64, EncodesTheStandardVectorsWithPadding) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) EXPECT_EQ(base64::encode(bytesOf(plain)), encoded) << plain;
    EXPECT_EQ(base64::encode(Bytes{0xFB, 0xFF, 0xBF}), "+/+/");
}

TEST(Base64, AppendKeepsWhatWasThere) {
    std::string out = "data:";
    const Bytes bytes = bytesOf("hi");
    base64::append(out, bytes.data(), bytes.size());
    EXPECT_EQ(out, "data:aGk=");
}

TEST(Base64, DigitValuesCoverTheAlphabetOnly) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        EXPECT_EQ(base64::digitValue(static_cast<unsigned char>(alphabet[i])), static_cast<int>(i)) << alphabet[i];
    for (int c : {int('='), int('-'), int('_'), int(' '), int('\n'), 0, 0xC3, 0xFF})
        EXPECT_EQ(base64::digitValue(static_cast<unsigned char>(c)), -1) << c;
}

} // namespace

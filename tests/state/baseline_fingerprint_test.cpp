/*
 * Checks BaselineFingerprint::of against the SHA-256 of hand-written canonical texts, computed
 * separately through OpenSSL, so the tables pin the rendering grammar itself. Each scalar renders
 * as a one-letter tag, and text, data and keys carry a byte-length prefix. Containers wrap their
 * members in brackets or braces. Further tables check which pairs of values must share a
 * fingerprint, that a decoded layout fingerprints like its source tree, that very large values
 * render whole, and that stored fixtures keep fixed fingerprints.
 */
#include "tessellon/state/baseline_fingerprint.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/model/base64.h"

#include "model/plist_builders.h"
#include "support/file_bytes.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <bit>
#include <cmath>
#include <cstdio>

using namespace tessellon;
using namespace plist_builders;

namespace {

// Independent digest of an expected canonical text, via OpenSSL's one-shot API.
std::string sha256Hex(const std::string& text) {
    // Lower-case hex, two characters per byte, so the 32-byte digest gives the 64 characters that
    // InvariantsTable checks every fingerprint against.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    std::string hex;
    char pair[3];
    for (unsigned char byte : digest) {
        // sizeof pair is 3, which holds the two hex digits plus the terminator snprintf writes.
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

struct RenderCase {
    const char* name;
    PlistValue value;
    std::string canonical;
};

TEST(BaselineFingerprintTest, CanonicalRenderingTable) {
    // clang-format off
    const std::vector<RenderCase> cases = {
        {"text", s("Mail"), "s4:Mail;"},
        {"negative int", PlistValue::integer(-3), "i-3;"},
        {"int extremes", a({PlistValue::integer(INT64_MIN), PlistValue::integer(INT64_MAX)}),
         "[i-9223372036854775808;i9223372036854775807;]"},
        {"real 1.0", PlistValue::real(1.0), "r4607182418800017408;"},
        {"real 0.0", PlistValue::real(0.0), "r0;"},
        {"real -0.0", PlistValue::real(-0.0), "r9223372036854775808;"},
        {"bools", a({PlistValue::boolean(false), PlistValue::boolean(true)}), "[b0;b1;]"},
        {"reference date", PlistValue::date(Date(0.0)), "d0;"},
        {"date bits", PlistValue::date(Date(1.5)), "d" + std::to_string(std::bit_cast<std::uint64_t>(1.5)) + ";"},
        {"data", PlistValue::data({1, 2, 3}), "x3:AQID;"},
        {"data padding one", PlistValue::data({0xff}), "x1:/w==;"},
        {"data padding two", PlistValue::data({0xfb, 0xff}), "x2:+/8=;"},
        {"empty data", PlistValue::data({}), "x0:;"},
        {"empty text", s(""), "s0:;"},
        {"empty array", a(), "[]"},
        {"empty dict", d({}), "{}"},
        {"text with structure characters", s("a;b"), "s3:a;b;"},
        {"non-ASCII byte length", s("\xC3\xA9"), "s2:\xC3\xA9;"},
        {"dict example", d({{"b", a({PlistValue::boolean(true), PlistValue::integer(2)})}, {"a", s("x")}}),
         "{k1:a=s1:x;k1:b=[b1;i2;]}"},
        {"upper case before lower", d({{"alpha", PlistValue::integer(1)}, {"Zeta", PlistValue::integer(2)}}),
         "{k4:Zeta=i2;k5:alpha=i1;}"},
        {"decomposed key sorts by composed form", d({{"e\xCC\x81", PlistValue::integer(1)}, {"f", PlistValue::integer(2)}}),
         "{k1:f=i2;k3:e\xCC\x81=i1;}"},
        {"device-owned keys removed", d({{"displayIdentifier", s("x")}, {"iconModDate", PlistValue::date(Date(5))},
                                          {"bundleVersion", s("1")}}),
         "{k17:displayIdentifier=s1:x;}"},
    };
    // clang-format on
    for (const RenderCase& c : cases) {
        // SCOPED_TRACE adds the row name to any failure, since one loop checks every row.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BaselineFingerprint::of(c.value), sha256Hex(c.canonical));
    }
}

struct SameCase {
    const char* name;
    PlistValue first;
    PlistValue second;
    bool same;
};

// The first array holds one app, and the second holds a folder containing the same app, so the
// owned keys appear at two depths. An empty argument omits that key from both copies.
PlistValue appWith(std::optional<PlistValue> modDate, std::optional<PlistValue> version) {
    PlistDict app{{"displayIdentifier", s("com.example.a")}};
    if (modDate) app["iconModDate"] = *modDate;
    if (version) app["bundleVersion"] = *version;
    return a(
        {a({d(app)}), a({d({{"listType", s("folder")}, {"displayName", s("F")}, {"iconLists", a({a({d(app)})})}})})});
}

// forward and backward hold the same twenty keys emplaced in opposite orders. The insertion order
// row expects equal fingerprints because rendering sorts keys.
TEST(BaselineFingerprintTest, InvariantsTable) {
    PlistDict forward;
    PlistDict backward;
    auto key = [](int i) { return std::string("k").append(std::to_string(i)); };
    for (int i = 0; i < 20; ++i) forward.emplace(key(i), PlistValue::integer(i));
    for (int i = 19; i >= 0; --i) backward.emplace(key(i), PlistValue::integer(i));
    // clang-format off
    const std::vector<SameCase> cases = {
        {"owned values differ at depth", appWith(PlistValue::date(Date(1)), s("1")),
         appWith(PlistValue::date(Date(2)), s("2")), true},
        {"owned keys missing vs present", appWith(std::nullopt, std::nullopt), appWith(PlistValue::date(Date(3)), s("9")),
         true},
        {"owned key with an odd kind", appWith(PlistValue::integer(1), std::nullopt), appWith(std::nullopt, std::nullopt),
         true},
        {"insertion order", d(forward), d(backward), true},
        {"int 1 vs real 1.0", a({PlistValue::integer(1)}), a({PlistValue::real(1.0)}), false},
        {"int 1 vs bool true", a({PlistValue::integer(1)}), a({PlistValue::boolean(true)}), false},
        {"real 1.0 vs bool true", a({PlistValue::real(1.0)}), a({PlistValue::boolean(true)}), false},
        {"0.0 vs -0.0", PlistValue::real(0.0), PlistValue::real(-0.0), false},
        {"dates one ulp apart", PlistValue::date(Date(737000000.0)),
         PlistValue::date(Date(std::nextafter(737000000.0, 1e12))), false},
        {"date vs real with the same bits", PlistValue::date(Date(2.0)), PlistValue::real(2.0), false},
        {"text vs data of the same bytes", s("AQID"), PlistValue::data({1, 2, 3}), false},
        {"nested array vs flat", a({a({PlistValue::integer(1)}), PlistValue::integer(2)}),
         a({a({PlistValue::integer(1), PlistValue::integer(2)})}), false},
        {"other key changes", appWith(std::nullopt, std::nullopt), [] {
             // Pushes an extra text into the first array, next to the app dict. This change lies
             // outside the owned keys, so the fingerprint must move.
             PlistValue state = appWith(std::nullopt, std::nullopt);
             (*state.asArray())[0].asArray()->push_back(s("extra"));
             return state;
         }(), false},
        {"key vs value boundary", d({{"ab", s("c")}}), d({{"a", s("bc")}}), false},
    };
    // clang-format on
    for (const SameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string first = BaselineFingerprint::of(c.first);
        const std::string second = BaselineFingerprint::of(c.second);
        // Rows state only equality. For example, the key vs value boundary row relies on the
        // length prefixes: k2:ab=s1:c; and k1:a=s2:bc; differ even though the plain concatenations
        // match.
        EXPECT_EQ(first == second, c.same);
        for (const std::string& fingerprint : {first, second}) {
            // Every fingerprint must be exactly 64 lower-case hex characters, the form of a
            // SHA-256 hex digest.
            EXPECT_EQ(fingerprint.size(), 64u);
            EXPECT_EQ(fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos);
        }
    }
}

// The layout overload must agree both with the tree the layout was decoded from and with the
// layout encoded again, so fingerprinting a layout behaves as fingerprinting its encoding.
TEST(BaselineFingerprintTest, LayoutFingerprintIsThatOfItsEncoding) {
    const PlistValue state = appWith(PlistValue::date(Date(7.25)), s("4.1"));
    const HomeScreenLayout layout = LayoutCodec::decode(state);
    EXPECT_EQ(BaselineFingerprint::of(layout), BaselineFingerprint::of(state));
    EXPECT_EQ(BaselineFingerprint::of(layout), BaselineFingerprint::of(LayoutCodec::encode(layout)));
}

TEST(BaselineFingerprintTest, TextsLargerThanItsFirstRoomRenderWhole) {
    // Pieces larger than twice the room the rendering starts with, and many small ones.
    const std::string longText(100 * 1024, 'q');
    // Each byte is i * 7 truncated to eight bits; since 7 is odd, the pattern cycles through all
    // 256 byte values.
    Bytes longData(120 * 1024);
    for (std::size_t i = 0; i < longData.size(); ++i) longData[i] = static_cast<std::uint8_t>(i * 7);
    PlistArray many;
    std::string manyCanonical;
    for (int i = 0; i < 20000; ++i) {
        many.push_back(PlistValue::integer(i));
        manyCanonical += "i" + std::to_string(i) + ";";
    }
    const PlistValue value =
        d({{"text", PlistValue::string(longText)}, {"data", PlistValue::data(longData)}, {"many", a(many)}});
    // Keys appear in byte order: data, then many, then text. The array renders as [i0;i1;...] with
    // nothing after its closing ].
    const std::string canonical = "{k4:data=x" + std::to_string(longData.size()) + ":" + base64::encode(longData) +
                                  ";k4:many=[" + manyCanonical + "]k4:text=s" + std::to_string(longText.size()) + ":" +
                                  longText + ";}";
    EXPECT_EQ(BaselineFingerprint::of(value), sha256Hex(canonical));
}

// Fingerprints are kept in records and compared across versions: the same fixture must
// keep the same one. Each value is what these fixtures gave before any change to the rendering.
TEST(BaselineFingerprintTest, KnownFixturesKeepTheirFingerprints) {
    struct Pinned {
        const char* file;
        const char* fingerprint;
    };
    // clang-format off
    const std::vector<Pinned> pinned = {
        {"/iconstate/large.bplist", "570529cafb483f37ded8c0085d4b057dc8f4bac2fff05d6f93fa016e930b9553"},
        {"/plist/iconstate.bplist", "70ccb8ab9b4c8205f676bd3aa6acd42f843c0afd011b46b3e0f506d37ced6674"},
        {"/plist/scalars.bplist", "2621790c1b76f6d4e582df899a7825d6f83f9ba0f73eb636aab27229f076639b"},
        {"/plist/fraction-date.bplist", "4efb6609f470a3686284ec0ad35fe673a180bcd4b44e6161e309eb57144a6eea"},
    };
    // clang-format on
    for (const Pinned& p : pinned) {
        SCOPED_TRACE(p.file);
        // QUORVANE_TEST_DATA_DIR is a macro path prefix. The ASSERT ends the row on an empty read
        // before any fingerprint is compared.
        const Bytes bytes = test_support::fileBytes(std::string(QUORVANE_TEST_DATA_DIR) + p.file);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(BaselineFingerprint::of(PlistValue::fromPlistData(bytes)), p.fingerprint);
    }
}

} // namespace

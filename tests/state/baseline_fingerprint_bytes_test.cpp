// A fingerprint taken from a reply's bytes must be the one of the tree those bytes read
// into: the same text, or the same error, whatever the bytes.

#include "tessellon/model/codec_error.h"
#include "tessellon/model/plist_binary.h"
#include "tessellon/state/baseline_fingerprint.h"

#include "model/plist_builders.h"
#include "support/file_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <variant>
#include <vector>

using namespace tessellon;
using namespace plist_builders;

namespace {

// A fingerprint, or the error's kind and text.
using Result = std::variant<std::string, std::string>;

// Runs one fingerprinting path and keeps its fingerprint in alternative 0, or its error text,
// prefixed by the error's kind, in alternative 1. Both alternatives are strings, so in_place_index
// chooses the slot. Any other exception escapes and fails the test.
template <class Take>
Result resultOf(Take take) {
    try {
        return Result(std::in_place_index<0>, take());
    } catch (const PlistSerializationError& e) {
        return Result(std::in_place_index<1>, std::string("serialization: ") + e.what());
    } catch (const CodecError& e) {
        return Result(std::in_place_index<1>, std::string("codec: ") + e.what());
    }
}

Result fromBytes(const Bytes& bytes) {
    // The path under test: the fingerprint taken straight from the bytes.
    return resultOf([&] { return BaselineFingerprint::ofPlistData(bytes); });
}

Result fromTree(const Bytes& bytes) {
    // The reference path: parse the bytes into a tree, then take the tree's fingerprint.
    return resultOf([&] { return BaselineFingerprint::of(PlistValue::fromPlistData(bytes)); });
}

// Hears every value and keeps nothing: whether the bytes are walked, not left to the tree.
class Silent : public plist::ValueWalker {
public:
    void text(std::string_view) override {}
    void integer(std::int64_t) override {}
    void real(double) override {}
    void boolean(bool) override {}
    void date(double) override {}
    void data(const std::uint8_t*, std::size_t) override {}
    void beginArray() override {}
    void endArray() override {}
    void beginDict() override {}
    void endDict() override {}
    bool key(std::string_view) override { return true; }
};

bool walks(const Bytes& bytes) {
    // True when the binary walk accepted the bytes itself. False means the bytes are left to the
    // tree path.
    Silent silent;
    return plist::walkBinary(bytes.data(), bytes.size(), silent);
}

// The name must begin with "/", since it is appended directly to the data directory.
Bytes fixture(const char* name) { return test_support::fileBytes(std::string(QUORVANE_TEST_DATA_DIR) + name); }

// A binary property list made by hand, for what this program's writer never writes:
// objects in the order given, one-byte references, two-byte offsets.
Bytes handMade(const std::vector<Bytes>& objects, std::uint8_t top) {
    // Starts with the bplist00 header, appends the objects in order and records where each one
    // starts.
    Bytes out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::size_t> offsets;
    for (const Bytes& object : objects) {
        offsets.push_back(out.size());
        out.insert(out.end(), object.begin(), object.end());
    }
    // The offset table follows the objects. Each offset is written big-endian in two bytes, so the
    // objects must end below 65536.
    const std::size_t table = out.size();
    for (std::size_t offset : offsets) {
        out.push_back(static_cast<std::uint8_t>(offset >> 8));
        out.push_back(static_cast<std::uint8_t>(offset));
    }
    // In the 32-byte trailer, byte 6 gives the offset size (2) and byte 7 the reference size (1).
    // Byte 15 holds the object count, byte 23 the top object and bytes 30 and 31 the table's
    // start. Every other byte is zero, so counts and indices must fit in one byte.
    Bytes trailer(32, 0);
    trailer[6] = 2;
    trailer[7] = 1;
    trailer[15] = static_cast<std::uint8_t>(objects.size());
    trailer[23] = top;
    trailer[30] = static_cast<std::uint8_t>(table >> 8);
    trailer[31] = static_cast<std::uint8_t>(table);
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

Bytes ascii(const std::string& text) {
    // The count sits in the marker's low nibble, so only texts of at most 14 bytes fit. For
    // example, "Mail" gives 0x54 followed by its four bytes.
    Bytes object = {static_cast<std::uint8_t>(0x50 | text.size())};
    object.insert(object.end(), text.begin(), text.end());
    return object;
}

// Random icon states: pages of apps, folders, widgets and odd entries, with extra keys of
// every kind, non-ASCII texts and the device-owned keys here and there.
class RandomScreens {
public:
    // Keeps a reference to the generator, which must outlive this object. Draws continue the
    // caller's sequence.
    explicit RandomScreens(std::mt19937& rng) : rng_(rng) {}

    PlistValue state() {
        PlistArray lists;
        // One to six pages, each with zero to twenty-three entries, so empty pages also occur.
        for (int p = 1 + pick(6); p > 0; --p) {
            PlistArray entries;
            for (int e = pick(24); e > 0; --e) entries.push_back(entry());
            lists.push_back(a(std::move(entries)));
        }
        return a(std::move(lists));
    }

private:
    // Modulo of a 32-bit draw gives a value in [0, n); n must be positive.
    int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

    PlistValue name() {
        static const char* const names[] = {"Mail", "\xC3\x89t\xC3\xA9",     "\xE6\x97\xA5\xE8\xA8\x98", "a;b:c",
                                            "",     "\xF0\x9F\x93\x93 Notes"};
        return PlistValue::string(names[pick(6)]);
    }

    PlistValue scalar() {
        switch (pick(6)) {
        // Centres a 32-bit draw on zero by subtracting 2^31, giving negative integers as well as
        // positive ones.
        case 0: return PlistValue::integer(static_cast<std::int64_t>(rng_()) - (1LL << 31));
        // Scaling by a power of two up to 2^-39 keeps the value an exact binary fraction.
        case 1: return PlistValue::real(std::ldexp(static_cast<double>(rng_()), -pick(40)));
        case 2: return PlistValue::boolean(pick(2) == 1);
        // Dates fall on eighths of a second, for example 7e8 + 12.5, so fractional seconds are
        // exercised.
        case 3: return PlistValue::date(Date(7e8 + pick(1000) / 8.0));
        case 4: {
            Bytes bytes(static_cast<std::size_t>(pick(9)));
            for (auto& byte : bytes) byte = static_cast<std::uint8_t>(rng_());
            return PlistValue::data(std::move(bytes));
        }
        default: return name();
        }
    }

    PlistValue app() {
        // The counter makes identifiers unique within one generator. The optional keys appear with
        // odds of 1/2, 1/2, 1/3 and 1/4.
        PlistDict dict{{"displayIdentifier", PlistValue::string("com.example.app" + std::to_string(counter_++))}};
        if (pick(2)) dict["displayName"] = name();
        if (pick(2)) dict["iconModDate"] = PlistValue::date(Date(7e8 + pick(100)));
        if (pick(3) == 0) dict["bundleVersion"] = PlistValue::string(std::to_string(pick(50)));
        if (pick(4) == 0) dict["extra" + std::to_string(pick(3))] = scalar();
        return d(std::move(dict));
    }

    PlistValue folder() {
        PlistArray pages;
        // One to three folder pages of zero to nine apps, with a fixed iconModDate on every
        // folder.
        for (int f = 1 + pick(3); f > 0; --f) {
            PlistArray members;
            for (int m = pick(10); m > 0; --m) members.push_back(app());
            pages.push_back(a(std::move(members)));
        }
        return d({{"listType", s("folder")},
                  {"displayName", name()},
                  {"iconLists", a(std::move(pages))},
                  {"iconModDate", PlistValue::date(Date(5))}});
    }

    PlistValue entry() {
        // Out of eight draws, one gives a folder, one a widget and one a bare scalar; the other
        // five give an app.
        switch (pick(8)) {
        case 0: return folder();
        case 1:
            return d({{"elementType", s("widget")},
                      {"gridSize", s("small")},
                      {"elements", a({d({{"widgetIdentifier", name()}, {"n", scalar()}})})}});
        case 2: return scalar();
        default: return app();
        }
    }

    std::mt19937& rng_;
    int counter_ = 0;
};

// A new RandomScreens per state, so identifier numbering restarts at 0 while the generator keeps
// advancing.
PlistValue randomState(std::mt19937& rng) { return RandomScreens(rng).state(); }

TEST(BaselineFingerprintBytesTest, FixturesWalkAndKeepTheirPinnedFingerprints) {
    struct Pinned {
        const char* file;
        const char* fingerprint;
    };
    // The values pinned for the tree's fingerprint of the same fixtures.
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
        const Bytes bytes = fixture(p.file);
        // Empty bytes would mean the fixture file was not found.
        ASSERT_FALSE(bytes.empty());
        EXPECT_TRUE(walks(bytes));
        EXPECT_EQ(BaselineFingerprint::ofPlistData(bytes), p.fingerprint);
    }
}

TEST(BaselineFingerprintBytesTest, GeneratedScreensAgreeWithTheirTrees) {
    // A fixed seed makes every run generate the same 200 states.
    std::mt19937 rng(20261215);
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        const PlistValue state = randomState(rng);
        const Bytes bytes = state.plistData(PlistFormat::binary);
        // Binary output from this program's writer must always be accepted by the walk.
        ASSERT_TRUE(walks(bytes));
        const std::string expected = BaselineFingerprint::of(state);
        EXPECT_EQ(BaselineFingerprint::ofPlistData(bytes), expected);
        // Other formats are read the general way (XML keeps dates to the second only).
        if (i % 10 == 0) {
            const Bytes xml = state.plistData(PlistFormat::xml);
            EXPECT_FALSE(walks(xml));
            // The XML copy is compared with the tree read back from that same XML, not with the
            // original state.
            EXPECT_EQ(fromBytes(xml), fromTree(xml));
        }
    }
}

// Bytes this program never writes but a device may send, or an attacker: the walk takes
// what it can and leaves the rest to the tree, and the answer is the tree's either way.
TEST(BaselineFingerprintBytesTest, HandMadeListsAgreeWithTheirTrees) {
    const Bytes one = {0x10, 0x01};
    const Bytes two = {0x10, 0x02};
    struct Case {
        const char* name;
        Bytes bytes;
        // walked says whether the walk accepts the bytes, and fails whether the tree rejects them.
        // A case with both false is declined by the walk but still answered by the tree.
        bool walked;
        bool fails;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"repeated key keeps its last value", handMade({{0xD2, 1, 1, 2, 3}, ascii("a"), one, two}, 0), false, false},
        {"non-ASCII keys sort by text",
         handMade({{0xD3, 1, 2, 3, 4, 5, 6}, {0x61, 0x00, 0xE9}, ascii("f"), ascii("E"), one, two, one}, 0), false, false},
        {"owned key among non-ASCII keys",
         handMade({{0xD2, 1, 2, 3, 4}, {0x61, 0x00, 0xE9}, ascii("iconModDate"), one, two}, 0), false, false},
        {"shared text", handMade({{0xA3, 1, 1, 1}, ascii("Mail")}, 0), true, false},
        {"UTF-16 text", handMade({{0xA1, 1}, {0x63, 0x65, 0xE5, 0xD8, 0x3D, 0xDC, 0xD3}}, 0), true, false},
        {"lone surrogate", handMade({{0xA1, 1}, {0x62, 0xD8, 0x00, 0x00, 0x41}}, 0), true, false},
        {"ill-formed UTF-8", handMade({{0xA1, 1}, {0x53, 'a', 0xFF, 0xC3}}, 0), true, false},
        {"single-precision real", handMade({{0xA1, 1}, {0x22, 0x3F, 0xC0, 0x00, 0x00}}, 0), true, false},
        {"sixteen-byte integer",
         handMade({{0xA1, 1}, {0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}}, 0), true, false},
        {"one-byte integer is unsigned", handMade({{0xA1, 1}, {0x10, 0xFF}}, 0), true, false},
        {"owned key's value is checked", handMade({{0xD1, 1, 2}, ascii("iconModDate"), {0x80, 0x01}}, 0), false, true},
        {"UID", handMade({{0xA1, 1}, {0x80, 0x01}}, 0), false, true},
        {"null", handMade({{0xA1, 1}, {0x00}}, 0), false, true},
        {"set", handMade({{0xA1, 1}, {0xC1, 0}}, 0), false, true},
        {"array holding itself", handMade({{0xA1, 0}}, 0), false, true},
        {"dict holding itself", handMade({{0xD1, 1, 0}, ascii("k")}, 0), false, true},
        {"non-text key", handMade({{0xD1, 1, 1}, one}, 0), false, true},
        {"reference out of range", handMade({{0xA1, 7}}, 0), false, true},
        {"count past the end", handMade({{0xAF, 0x10, 0x40, 1}, one}, 0), false, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walks(c.bytes), c.walked);
        const Result expected = fromTree(c.bytes);
        // Pinning which cases fail keeps the final comparison from passing only because both sides
        // agree on the same outcome.
        EXPECT_EQ(expected.index(), c.fails ? 1u : 0u);
        EXPECT_EQ(fromBytes(c.bytes), expected);
    }
}

TEST(BaselineFingerprintBytesTest, NestingBeyondTheLimitFailsAsTheTreeDoes) {
    for (unsigned depth : {plist::maxNestingDepth, plist::maxNestingDepth + 1}) {
        SCOPED_TRACE(depth);
        // Arrays each holding the next, the last one empty at `depth`; two-byte references.
        const std::size_t count = depth + 1;
        Bytes out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < count; ++i) {
            offsets.push_back(out.size());
            if (i + 1 < count) {
                out.push_back(0xA1);
                out.push_back(static_cast<std::uint8_t>((i + 1) >> 8));
                out.push_back(static_cast<std::uint8_t>(i + 1));
            } else {
                out.push_back(0xA0);
            }
        }
        const std::size_t table = out.size();
        for (std::size_t offset : offsets) {
            out.push_back(static_cast<std::uint8_t>(offset >> 8));
            out.push_back(static_cast<std::uint8_t>(offset));
        }
        Bytes trailer(32, 0);
        trailer[6] = 2;
        // References are two bytes and the count fills bytes 14 and 15; byte 23 stays zero, so
        // array 0 is the top.
        trailer[7] = 2;
        trailer[14] = static_cast<std::uint8_t>(count >> 8);
        trailer[15] = static_cast<std::uint8_t>(count);
        trailer[30] = static_cast<std::uint8_t>(table >> 8);
        trailer[31] = static_cast<std::uint8_t>(table);
        out.insert(out.end(), trailer.begin(), trailer.end());

        const Result expected = fromTree(out);
        // One level past the limit, both the tree and the walk refuse, yet fromBytes must still
        // match the tree's error.
        EXPECT_EQ(expected.index(), depth > plist::maxNestingDepth ? 1u : 0u);
        EXPECT_EQ(walks(out), depth <= plist::maxNestingDepth);
        EXPECT_EQ(fromBytes(out), expected);
    }
}

// Random damage to a screen and to the large fixture: whatever the bytes, the answer is
// the tree's, and damage that still reads is walked, not only left to the tree.
TEST(BaselineFingerprintBytesTest, DamagedRepliesAgreeWithTheirTrees) {
    std::mt19937 seedRng(7);
    // One generated screen and the large fixture; both must walk before they are damaged.
    const std::vector<Bytes> seeds = {randomState(seedRng).plistData(PlistFormat::binary),
                                      fixture("/iconstate/large.bplist")};
    static const std::uint8_t boundary[] = {0x00, 0x01, 0x0f, 0x10, 0x13, 0x7f, 0x80, 0xff,
                                            0xd0, 0xdf, 0xaf, 0x5f, 0x6f, 0x4f, 0x22, 0x33};
    int walked = 0;
    int errors = 0;
    for (std::size_t n = 0; n < seeds.size(); ++n) {
        ASSERT_TRUE(walks(seeds[n])) << n;
        std::mt19937 rng(4711 + static_cast<unsigned>(n));
        // Returns a value in [0, size - 1]; size must be positive, which the !bytes.empty() guard
        // ensures for indices.
        auto pick = [&](std::size_t size) { return std::uniform_int_distribution<std::size_t>(0, size - 1)(rng); };
        // More rounds for the small generated seed than for the large fixture.
        for (int i = 0; i < (n == 0 ? 3000 : 300); ++i) {
            Bytes bytes = seeds[n];
            // One to three edits per copy, stopping early if the bytes run out.
            for (int e = 1 + static_cast<int>(pick(3)); e > 0 && !bytes.empty(); --e) {
                const bool nearEnd = pick(3) == 0;
                // A third of the edits land in the last 64 bytes, where the offset table and
                // trailer sit.
                const std::size_t at =
                    nearEnd ? bytes.size() - 1 - pick(std::min<std::size_t>(bytes.size(), 64)) : pick(bytes.size());
                // Flip one bit, substitute a value from the fixed set, delete a byte (which shifts
                // everything after it) or write a random byte.
                switch (pick(4)) {
                case 0: bytes[at] ^= static_cast<std::uint8_t>(1u << pick(8)); break;
                case 1: bytes[at] = boundary[pick(sizeof boundary)]; break;
                case 2: bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at)); break;
                default: bytes[at] = static_cast<std::uint8_t>(rng()); break;
                }
            }
            if (walks(bytes)) ++walked;
            const Result expected = fromTree(bytes);
            if (expected.index() == 1) ++errors;
            // Stops at the first disagreement, naming the seed and the round so it can be
            // reproduced.
            ASSERT_EQ(fromBytes(bytes), expected) << "seed " << n << ", damage " << i;
        }
    }
    // Both counts must pass 100, so the damage exercises the walk as well as the error paths and
    // not just one of them.
    EXPECT_GT(walked, 100);
    EXPECT_GT(errors, 100);
}

} // namespace

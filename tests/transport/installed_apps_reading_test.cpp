// The installed apps are read straight from a "Lookup" reply's bytes where they can be;
// the answer, value or error, must be the general reading's (bytes to tree, tree to apps).

#include "support/file_bytes.h"
#include "tessellon/codec/layout_codec.h"
#include "tessellon/model/codec_error.h"
#include "tessellon/model/plist_binary.h"
#include "tessellon/transport/installation_proxy_client.h"

#include "model/plist_builders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <variant>
#include <vector>

using namespace tessellon;
using namespace plist_builders;

namespace {

// The apps, or the error's kind and text.
using Result = std::variant<std::vector<InstalledApp>, std::string>;

template <class Read>
Result resultOf(Read read) {
    try {
        return read();
    } catch (const PlistSerializationError& e) {
        return std::string("serialization: ") + e.what();
    } catch (const CodecError& e) {
        return std::string("codec: ") + e.what();
    } catch (const TransportError& e) {
        return std::string("transport: ") + e.what();
    }
}

Result direct(const Bytes& bytes) {
    return resultOf([&] { return InstallationProxyClient::installedAppsFromData(bytes); });
}

Result general(const Bytes& bytes) {
    return resultOf([&] {
        // As the device's answer is read: a reply that is no property list broke the protocol.
        return InstallationProxyClient::installedAppsFromReply(
            readingAnswer("Lookup", [&] { return PlistValue::fromPlistData(bytes); }));
    });
}

bool readsDirectly(const Bytes& bytes) { return plist::readLookupBinary(bytes.data(), bytes.size()).has_value(); }

PlistValue reply(PlistValue result) { return d({{"LookupResult", std::move(result)}, {"Status", s("Complete")}}); }

// A reply as a device sends it for every app of the large fixture, named in the ways a
// device names them (display name, bundle name, both, neither).
PlistValue fixtureReply() {
    const HomeScreenLayout layout =
        LayoutCodec::decodePlistData(test_support::fileBytes(QUORVANE_TEST_DATA_DIR "/iconstate/large.bplist"));
    PlistDict result;
    std::size_t n = 0;
    auto add = [&](const App& app) {
        PlistDict attributes{{"CFBundleIdentifier", PlistValue::string(app.displayIdentifier)}};
        const std::string name = app.displayName.value_or(app.displayIdentifier);
        if (n % 3 != 2) attributes["CFBundleDisplayName"] = PlistValue::string(name);
        if (n % 4 != 0) attributes["CFBundleName"] = PlistValue::string(name + " (bundle)");
        result[app.displayIdentifier] = PlistValue::dict(std::move(attributes));
        ++n;
    };
    auto page = [&](const Page& p) {
        for (const LayoutEntry& entry : p.entries) {
            if (const App* app = entry.app()) add(*app);
            if (const Folder* folder = entry.folder())
                for (const auto& apps : folder->pages)
                    for (const App& app : apps) add(app);
        }
    };
    page(layout.dock);
    for (const Page& p : layout.pages) page(p);
    return reply(PlistValue::dict(std::move(result)));
}

// The byte offset of object `index` of a binary property list.
std::size_t objectOffset(const Bytes& bytes, std::uint64_t index) {
    const std::uint8_t* trailer = bytes.data() + bytes.size() - 32;
    const unsigned offsetSize = trailer[6];
    std::uint64_t table = 0;
    for (int i = 0; i < 8; ++i) table = table << 8 | trailer[24 + i];
    std::size_t offset = 0;
    for (unsigned i = 0; i < offsetSize; ++i) offset = offset << 8 | bytes[table + index * offsetSize + i];
    return offset;
}

std::uint64_t topObject(const Bytes& bytes) {
    const std::uint8_t* trailer = bytes.data() + bytes.size() - 32;
    std::uint64_t top = 0;
    for (int i = 0; i < 8; ++i) top = top << 8 | trailer[16 + i];
    return top;
}

TEST(InstalledAppsReading, FixtureReadsDirectlyAsTheGeneralReadingDoes) {
    const PlistValue value = fixtureReply();
    ASSERT_GT(value.find("LookupResult")->asDict()->size(), 100u);
    const Bytes bytes = value.plistData(PlistFormat::binary);
    ASSERT_TRUE(readsDirectly(bytes));
    const Result expected = general(bytes);
    ASSERT_TRUE(std::holds_alternative<std::vector<InstalledApp>>(expected));
    EXPECT_EQ(direct(bytes), expected);
    // Every way of naming an app occurs.
    const auto& apps = std::get<std::vector<InstalledApp>>(expected);
    EXPECT_TRUE(std::any_of(apps.begin(), apps.end(), [](const InstalledApp& app) { return !app.displayName; }));
    EXPECT_TRUE(std::any_of(apps.begin(), apps.end(), [](const InstalledApp& app) {
        return app.displayName && app.displayName->ends_with(" (bundle)");
    }));
}

TEST(InstalledAppsReading, RepliesOfEveryShapeAgree) {
    // clang-format off
    struct Case {
        const char* name;
        PlistValue value;
        bool direct; // read straight from the bytes, not left to the general reading
    };
    const std::vector<Case> cases = {
        {"names", reply(d({{"com.b", d({{"CFBundleDisplayName", s("Notes")}, {"CFBundleName", s("MobileNotes")}})},
                           {"com.a", d({{"CFBundleName", s("OnlyName")}})},
                           {"com.c", d({})},
                           {"com.d", d({{"CFBundleDisplayName", s("")}, {"CFBundleName", s("Fallback")}})}})), true},
        {"names of the wrong type", reply(d({{"com.e", d({{"CFBundleDisplayName", PlistValue::integer(5)}, {"CFBundleName", s("Named")}})},
                                             {"com.f", d({{"CFBundleDisplayName", PlistValue::boolean(true)}, {"CFBundleName", a()}})},
                                             {"com.g", d({{"CFBundleName", PlistValue::data({1, 2})}})}})), true},
        {"attributes not a dictionary", reply(d({{"com.f", a()}, {"com.g", s("x")}, {"com.h", PlistValue::integer(1)},
                                                 {"com.i", a({d({{"CFBundleDisplayName", s("deep")}})})}})), true},
        {"other attributes and keys", d({{"LookupResult", d({{"com.a", d({{"CFBundleDisplayName", s("A")},
                                                                          {"CFBundleVersion", s("1.0")},
                                                                          {"Entitlements", d({{"x", a({PlistValue::real(1.5)})}})},
                                                                          {"Date", PlistValue::date(Date(3.0))}})}})},
                                         {"Status", s("Complete")}, {"Extra", a({s("y"), PlistValue::integer(-2)})}}), true},
        {"empty", reply(d({})), true},
        {"non-ASCII identifiers sort by text", reply(d({{"com.e\xCC\x81", d({})}, {"com.f", d({})}, {"com.a", d({})},
                                                       {"com.\xC3\xA9", d({{"CFBundleName", s("\xC3\xA9t\xC3\xA9")}})}})), true},
        {"ill-formed UTF-8 repaired", reply(d({{"com.\xFF", d({{"CFBundleDisplayName", s("bad \xC3")}})}})), true},
        {"no LookupResult", d({{"Status", s("Complete")}}), false},
        {"LookupResult not a dictionary", d({{"LookupResult", a({s("com.a")})}}), false},
        {"LookupResult a text", d({{"LookupResult", s("com.a")}}), false},
        {"reply not a dictionary", a({reply(d({}))}), false},
        {"reply a text", s("Complete"), false},
    };
    // clang-format on
    for (const Case& c : cases) {
        const Bytes bytes = c.value.plistData(PlistFormat::binary);
        EXPECT_EQ(readsDirectly(bytes), c.direct) << c.name;
        EXPECT_EQ(direct(bytes), general(bytes)) << c.name;
        // XML replies are read the general way.
        const Bytes xml = c.value.plistData(PlistFormat::xml);
        EXPECT_FALSE(readsDirectly(xml)) << c.name;
        EXPECT_EQ(direct(xml), general(xml)) << c.name;
    }
    // The cases that fail, fail the same way in both.
    EXPECT_EQ(direct(d({{"Status", s("Complete")}}).plistData(PlistFormat::binary)),
              Result(std::string("transport: protocol error: installation_proxy Lookup: no LookupResult in reply")));
}

// A UTF-16 text in the reply (a device writes non-Latin-1 names so).
TEST(InstalledAppsReading, Utf16TextsAgree) {
    const Bytes bytes =
        reply(d({{"com.\xE6\x97\xA5", d({{"CFBundleDisplayName", s("\xE6\x97\xA5\xE8\xA8\x98 \xF0\x9F\x93\x93")}})},
                 {"com.a", d({{"CFBundleName", s("\xE2\x82\xAC")}})}}))
            .plistData(PlistFormat::binary);
    ASSERT_TRUE(readsDirectly(bytes));
    const Result expected = general(bytes);
    ASSERT_TRUE(std::holds_alternative<std::vector<InstalledApp>>(expected));
    EXPECT_EQ(direct(bytes), expected);
}

// Values the general reading refuses anywhere in the reply, also where the apps' reading
// does not look, make the direct reading decline, and the error is the general one.
TEST(InstalledAppsReading, HostileRepliesGiveTheGeneralError) {
    const Bytes good =
        reply(d({{"com.a", d({{"CFBundleDisplayName", s("A")}})}, {"com.b", d({})}})).plistData(PlistFormat::binary);
    ASSERT_TRUE(readsDirectly(good));
    std::vector<std::pair<std::string, Bytes>> hostile;
    // A huge element count on the reply's dictionary.
    {
        Bytes bytes = good;
        const std::size_t at = objectOffset(bytes, topObject(bytes));
        bytes[at] = 0xDF;
        bytes[at + 1] = 0x13;
        for (std::size_t i = 2; i < 10; ++i) bytes[at + i] = 0xFF;
        hostile.emplace_back("huge count", bytes);
    }
    // The top object's first key reference pointing at the reply itself (a cycle).
    {
        Bytes bytes = good;
        const std::size_t at = objectOffset(bytes, topObject(bytes));
        const std::size_t count = bytes[at] & 0x0F;
        bytes[at + 1 + count] = static_cast<std::uint8_t>(topObject(bytes));
        hostile.emplace_back("cycle", bytes);
    }
    // Markers the reader refuses (null, UID, set) in place of a name and of the status.
    for (std::uint8_t marker : {std::uint8_t{0x00}, std::uint8_t{0x80}, std::uint8_t{0xC0}}) {
        for (const char* text : {"A", "Complete"}) {
            Bytes bytes = good;
            const std::string needle = std::string(1, static_cast<char>(0x50 | std::strlen(text))) + text;
            const auto found = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
            ASSERT_NE(found, bytes.end()) << text;
            *found = marker;
            hostile.emplace_back(std::string("marker in ") + text, bytes);
        }
    }
    // Cut short, and the header spoiled.
    hostile.emplace_back("cut", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)));
    {
        Bytes bytes = good;
        bytes[6] = '1';
        hostile.emplace_back("version", bytes);
    }
    for (const auto& [name, bytes] : hostile) {
        const Result expected = general(bytes);
        EXPECT_TRUE(std::holds_alternative<std::string>(expected)) << name;
        EXPECT_FALSE(readsDirectly(bytes)) << name;
        EXPECT_EQ(direct(bytes), expected) << name;
    }
}

// Random damage to a reply: whatever the bytes, the answer is the general reading's.
TEST(InstalledAppsReading, DamagedRepliesAgree) {
    const std::vector<Bytes> seeds = {
        reply(d({{"com.a", d({{"CFBundleDisplayName", s("A")}, {"CFBundleName", s("a")}})},
                 {"com.b", d({{"CFBundleName", s("B")}})},
                 {"com.c", d({})},
                 {"com.\xC3\xA9", d({{"CFBundleDisplayName", s("\xE6\x97\xA5")}})}}))
            .plistData(PlistFormat::binary),
        fixtureReply().plistData(PlistFormat::binary)};
    static const std::uint8_t boundary[] = {0x00, 0x01, 0x0f, 0x10, 0x13, 0x7f, 0x80, 0xff, 0xd0, 0xdf, 0x5f, 0x6f};
    int directReads = 0;
    int errors = 0;
    for (std::size_t n = 0; n < seeds.size(); ++n) {
        std::mt19937 rng(777 + static_cast<unsigned>(n));
        auto pick = [&](std::size_t size) { return std::uniform_int_distribution<std::size_t>(0, size - 1)(rng); };
        for (int i = 0; i < (n == 0 ? 3000 : 300); ++i) {
            Bytes bytes = seeds[n];
            for (int e = 1 + static_cast<int>(pick(3)); e > 0 && !bytes.empty(); --e) {
                const bool nearEnd = pick(3) == 0;
                const std::size_t at =
                    nearEnd ? bytes.size() - 1 - pick(std::min<std::size_t>(bytes.size(), 64)) : pick(bytes.size());
                switch (pick(4)) {
                case 0: bytes[at] ^= static_cast<std::uint8_t>(1u << pick(8)); break;
                case 1: bytes[at] = boundary[pick(sizeof boundary)]; break;
                case 2: bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at)); break;
                default: bytes[at] = static_cast<std::uint8_t>(rng()); break;
                }
            }
            if (readsDirectly(bytes)) ++directReads;
            const Result expected = general(bytes);
            if (std::holds_alternative<std::string>(expected)) ++errors;
            ASSERT_EQ(direct(bytes), expected) << "seed " << n << ", damage " << i;
        }
    }
    // Both kinds of answer occur: damage that still reads, and damage that fails.
    EXPECT_GT(directReads, 100);
    EXPECT_GT(errors, 100);
}

} // namespace

// Differential tests against Python's plistlib: fixtures it wrote must read as
// the values built here, and files we write must read back identically in it.

#include "plist_test_support.h"

#include "tessellon/model/codec_error.h"
#include "tessellon/model/plist_value.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <unistd.h>

using namespace tessellon;
using namespace plist_test;

namespace {

// The value the scalar fixtures must decode to. The integers sit at each width boundary (255/256,
// 65535/65536, 2^32 − 1 / 2^32) and the signed 64-bit extremes. The reals include −0.0, the
// smallest subnormal and the largest double.
PlistValue expectedScalars() {
    const auto i = [](std::int64_t v) { return PlistValue::integer(v); };
    const auto r = [](double v) { return PlistValue::real(v); };
    const auto s = [](std::string v) { return PlistValue::string(std::move(v)); };
    Bytes tenBytes;
    for (std::uint8_t b = 0; b < 10; ++b) tenBytes.push_back(b);
    // clang-format off
    return PlistValue::dict({
        {"ascii", s("hello")},
        {"empty", s("")},
        {"latin", s("P\xC3\xA0ge \xC3\xA9")},
        {"cjk", s("\xE3\x83\x9B\xE3\x83\xBC\xE3\x83\xA0\xE7\x94\xBB\xE9\x9D\xA2")},
        {"astral", s("grin \xF0\x9F\x98\x80 ok")},
        {"escapes", s("a<b & c>d")},
        {"zero", i(0)},
        {"one", i(1)},
        {"u8max", i(255)},
        {"u16", i(256)},
        {"u16max", i(65535)},
        {"u32", i(65536)},
        {"u32max", i(4294967295LL)},
        {"u33", i(4294967296LL)},
        {"i64max", i(std::numeric_limits<std::int64_t>::max())},
        {"i64min", i(std::numeric_limits<std::int64_t>::min())},
        {"minusOne", i(-1)},
        {"realOne", r(1.0)},
        {"half", r(0.5)},
        {"negZero", r(-0.0)},
        {"tiny", r(5e-324)},
        {"huge", r(1.7976931348623157e308)},
        {"third", r(1.0 / 3.0)},
        {"yes", PlistValue::boolean(true)},
        {"no", PlistValue::boolean(false)},
        {"date", PlistValue::date(Date::fromUnixSeconds(1714979289.0))},    // 2024-05-06T07:08:09Z
        {"oldDate", PlistValue::date(Date::fromUnixSeconds(946684799.0))}, // 1999-12-31T23:59:59Z
        {"bytes", PlistValue::data(tenBytes)},
        {"noBytes", PlistValue::data({})},
        {"emptyArray", PlistValue::array()},
        {"emptyDict", PlistValue::dict()},
        {"nested",
         PlistValue::dict({{"list", PlistValue::array({i(1), r(1.0), PlistValue::boolean(true), s("1"),
                                                       PlistValue::array({PlistValue::array()}),
                                                       PlistValue::dict({{"deep", PlistValue::dict({{"deeper", PlistValue::array({PlistValue::boolean(false)})}})}})})}})},
    });
    // clang-format on
}

// A one-entry dict, built without an initializer list (which trips a false
// maybe-uninitialized warning in g++ 12 inside loops).
PlistValue single(const std::string& key, PlistValue value) {
    // Builds the map by hand and then wraps it, which avoids the initializer-list constructor.
    PlistDict entries;
    entries.emplace(key, std::move(value));
    return PlistValue::dict(std::move(entries));
}

// Mirrors the icon-state fixtures: a dock of four apps, then 15 pages of 24 items each.
PlistValue expectedIconState() {
    PlistArray dock;
    for (int i = 0; i < 4; ++i)
        dock.push_back(single("displayIdentifier", PlistValue::string("com.example.dock" + std::to_string(i))));
    // The dock array comes first; the pages are appended after it.
    PlistArray state{PlistValue::array(dock)};
    for (int p = 0; p < 15; ++p) {
        PlistArray page;
        for (int i = 0; i < 24; ++i) {
            const std::string at = std::to_string(p) + "." + std::to_string(i);
            // Items 5, 11, 17 and 23 of each page are folders, four per page. For page 2, item 11
            // becomes "Folder 2-11", holding "com.example.f2.11.0" to "com.example.f2.11.2".
            if (i % 6 == 5) {
                PlistArray members;
                for (int k = 0; k < 3; ++k)
                    members.push_back(single("displayIdentifier",
                                             PlistValue::string("com.example.f" + at + "." + std::to_string(k))));
                PlistDict folder;
                folder.emplace("displayName",
                               PlistValue::string("Folder " + std::to_string(p) + "-" + std::to_string(i)));
                folder.emplace("listType", PlistValue::string("folder"));
                folder.emplace("iconLists", PlistValue::array({PlistValue::array(members)}));
                page.push_back(PlistValue::dict(std::move(folder)));
            } else {
                page.push_back(single("displayIdentifier", PlistValue::string("com.example.app" + at)));
            }
        }
        state.push_back(PlistValue::array(page));
    }
    return PlistValue::array(state);
}

TEST(PlistFixtures, PlistlibScalarsReadAsExpectedInBothFormats) {
    for (const char* name : {"scalars.bplist", "scalars.xml"}) {
        const Bytes bytes = readFixture(name);
        ASSERT_FALSE(bytes.empty()) << name;
        const PlistValue value = PlistValue::fromPlistData(bytes);
        EXPECT_EQ(value, expectedScalars()) << name;
        // == cannot see the sign of zero; the bits must still be there.
        ASSERT_NE(value.find("negZero"), nullptr);
        EXPECT_TRUE(std::signbit(*value.find("negZero")->asReal())) << name;
    }
}

TEST(PlistFixtures, PlistlibIconStateReadsAsExpectedInBothFormats) {
    for (const char* name : {"iconstate.bplist", "iconstate.xml"}) {
        const Bytes bytes = readFixture(name);
        ASSERT_FALSE(bytes.empty()) << name;
        EXPECT_EQ(PlistValue::fromPlistData(bytes), expectedIconState()) << name;
    }
}

TEST(PlistFixtures, PlistlibSpecialCases) {
    // 2020-02-29T12:00:00.25Z: plistlib keeps the microseconds as a double.
    EXPECT_EQ(PlistValue::fromPlistData(readFixture("fraction-date.bplist")),
              PlistValue::date(Date::fromUnixSeconds(1582977600.25)));
    // 2^63 + 7 needs 16 bytes; its low 64 bits are kept.
    EXPECT_EQ(PlistValue::fromPlistData(readFixture("int128.bplist")),
              PlistValue::array({PlistValue::integer(std::numeric_limits<std::int64_t>::min() + 7)}));
    // A UID fixture must be refused as an unsupported type, not silently converted.
    try {
        PlistValue::fromPlistData(readFixture("uid.bplist"));
        ADD_FAILURE() << "a UID was accepted";
    } catch (const CodecError& error) {
        EXPECT_EQ(error, CodecError::unsupportedType("UID"));
    }
}

// Round-trips each fixture through our writer in both formats; the reread value must equal what
// was first read.
TEST(PlistFixtures, OurOutputOfFixturesReadsBackAlike) {
    for (const char* name : {"scalars.bplist", "iconstate.bplist"}) {
        const PlistValue value = PlistValue::fromPlistData(readFixture(name));
        for (PlistFormat format : {PlistFormat::binary, PlistFormat::xml})
            EXPECT_EQ(PlistValue::fromPlistData(value.plistData(format)), value) << name;
    }
}

// Creates a unique scratch directory and deletes it with its contents when destroyed.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "plist-XXXXXX").string();
        // `mkdtemp` replaces the XXXXXX in place. On failure `path_` stays empty, which the test
        // asserts against.
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempFolder() {
        // Errors during removal are absorbed into the error code, so the destructor does not
        // throw.
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// True only when python3 runs and `plistlib` imports; both outputs are discarded.
bool havePython() { return std::system("python3 -c 'import plistlib' >/dev/null 2>&1") == 0; }

std::string plistlibCanon(const std::filesystem::path& file) {
    const std::string command =
        "python3 '" + std::string(QUORVANE_TEST_DATA_DIR) + "/plist/plistlib_canon.py' '" + file.string() + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    // The fixed text "popen failed" is returned in place of output, so it fails the comparison
    // rather than crashing.
    if (!pipe) return "popen failed";
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    return out;
}

TEST(PlistFixtures, PlistlibReadsWhatWeWrite) {
    if (!havePython()) GTEST_SKIP() << "python3 with plistlib is not available; the differential check needs it";
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());

    // Starts from the scalar dict and adds values the fixtures lack: NaN, negative infinity, a
    // long string and a long byte blob.
    PlistDict rich = *expectedScalars().asDict();
    rich.emplace("iconState", expectedIconState());
    rich.emplace("nan", PlistValue::real(std::numeric_limits<double>::quiet_NaN()));
    rich.emplace("infinity", PlistValue::real(-std::numeric_limits<double>::infinity()));
    rich.emplace("longText", PlistValue::string(std::string(300, 'y') + "\xC3\xA9"));
    rich.emplace("manyBytes", PlistValue::data(Bytes(1000, 0x42)));
    const PlistValue value = PlistValue::dict(rich);
    // The expected canonical text is computed once from the in-memory value and compared with what
    // `plistlib` prints for each file.
    const std::string expected = canon(value);

    for (PlistFormat format : {PlistFormat::binary, PlistFormat::xml}) {
        const auto file = folder.path() / (format == PlistFormat::binary ? "out.bplist" : "out.xml");
        const Bytes bytes = value.plistData(format);
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before Python opens it.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        EXPECT_EQ(plistlibCanon(file), expected) << file;
    }

    // Sub-second dates: plistlib keeps microseconds from our binary output.
    const auto file = folder.path() / "date.bplist";
    // A time with a quarter-second fraction, checking that the fraction survives in our binary
    // output.
    const Bytes bytes = PlistValue::date(Date(604670400.25)).plistData(PlistFormat::binary);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(plistlibCanon(file), canon(PlistValue::date(Date(604670400.25))));
}

} // namespace

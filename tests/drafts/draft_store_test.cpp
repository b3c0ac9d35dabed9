#include "tessellon/drafts/draft_record.h"
#include "tessellon/drafts/draft_store.h"
#include "tessellon/fileio/file_io.h"
#include "tessellon/snapshots/snapshot.h"

#include "support/layout_builder.h"
#include "support/repeated_key.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace tessellon;
using namespace tessellon::build;
namespace fs = std::filesystem;

namespace {

Draft sampleDraft(const std::string& udid = "00008110-000A") {
    HomeScreenLayout base = layout(dock{app("com.apple.mobilesafari", "Safari")},
                                   pages{{app("com.apple.Maps"), folder("Games", {{app("com.a.chess")}, {}}),
                                          widget("small", "com.apple.weather")}});
    // A key the model does not interpret comes back as it went.
    base.pages[0].entries.push_back(unknown(dict({{"iconType", str("future")}, {"n", integer(7)}})));
    HomeScreenLayout edited = base;
    std::swap(edited.pages[0].entries[0], edited.pages[0].entries[1]);
    edited.pages.push_back(page({app("com.apple.Notes")}));
    return Draft{udid, Date(787'000'000.5), base, edited};
}

void writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

} // namespace

TEST(DraftStore, KeepsOneDraftPerDeviceUntilRemoved) {
    test_support::TempFolder folder;
    const DraftStore store(folder.path() / "Drafts");
    const Draft first = sampleDraft();
    EXPECT_EQ(store.load(first.udid), std::nullopt);
    EXPECT_NO_THROW(store.remove(first.udid)); // none yet: nothing to do

    store.save(first);
    EXPECT_EQ(store.load(first.udid), first);
    EXPECT_EQ(store.load("another-device"), std::nullopt);

    // A later save replaces the draft; no temporary file stays beside it.
    Draft second = first;
    second.layout = first.baseline;
    second.savedAt = Date(787'000'100);
    store.save(second);
    EXPECT_EQ(store.load(first.udid), second);
    EXPECT_EQ(fileio::listNames(store.root()), std::vector<std::string>{"00008110-000A.plist"});

    store.remove(first.udid);
    EXPECT_EQ(store.load(first.udid), std::nullopt);
    EXPECT_TRUE(fileio::listNames(store.root()).empty());
}

TEST(DraftStore, NamesTheFileAsTheSnapshotFolderNamesTheDevice) {
    const DraftStore store(fs::path("/data/Drafts"));
    EXPECT_EQ(store.file("00008110-000A"), fs::path("/data/Drafts/00008110-000A.plist"));
    EXPECT_EQ(DraftStore::defaultRoot().filename(), "Drafts");
}

// An identifier no real device has names no draft: each call refuses it before anything is
// made, and no two devices share one draft.
TEST(DraftStore, RefusesIdentifiersNoRealDeviceHas) {
    test_support::TempFolder folder;
    const DraftStore store(folder.path() / "Drafts");
    for (const std::string& udid : {std::string(), std::string(".."), std::string("/tmp/elsewhere"), std::string("a/b"),
                                    std::string("00008110:000A"), std::string("A\x1b"), std::string(65, 'A')}) {
        SCOPED_TRACE(::testing::PrintToString(udid));
        EXPECT_THROW(store.file(udid), SnapshotError);
        EXPECT_THROW(store.save(sampleDraft(udid)), SnapshotError);
        EXPECT_THROW(store.load(udid), SnapshotError);
        EXPECT_THROW(store.remove(udid), SnapshotError);
    }
    EXPECT_FALSE(fs::exists(store.root()));
    store.save(sampleDraft("00008110-000A"));
    EXPECT_THROW(store.load("00008110:000A"), SnapshotError);
}

TEST(DraftStore, RefusesWhatIsNotADraftOfThisDevice) {
    test_support::TempFolder folder;
    const DraftStore store(folder.path());
    const std::string udid = "00008110-000A";
    const Bytes other = [&] {
        DraftStore elsewhere(folder.path() / "other");
        elsewhere.save(sampleDraft("someone-else"));
        return fileio::readFile(elsewhere.file("someone-else"));
    }();
    const auto otherDevice = std::string(other.begin(), other.end());
    // This device's own record, a key in it or in a layout given twice: read one way here and
    // maybe another way by whoever checks the file.
    const PlistValue record = [&] {
        DraftStore mine(folder.path() / "mine");
        mine.save(sampleDraft(udid));
        return PlistValue::fromPlistData(fileio::readFile(mine.file(udid)));
    }();
    PlistValue udidTwice = record;
    test_support::addStandIn(udidTwice, std::string(draft_record::udidKey), str(udid));
    PlistValue appKeyTwice = record;
    PlistValue baseline = *record.find(std::string(draft_record::baselineKey));
    test_support::addStandIn((*(*baseline.asArray())[0].asArray())[0], "displayIdentifier", str("com.example.other"));
    appKeyTwice.asDict()->insert_or_assign(std::string(draft_record::baselineKey), std::move(baseline));

    // clang-format off
    const struct { const char* name; std::string bytes; std::string reason = {}; } cases[] = {
        {"not a property list", "half a draft"},
        {"an empty file", ""},
        {"a list, not a record", "<plist version=\"1.0\"><array/></plist>"},
        {"no layouts", "<plist version=\"1.0\"><dict><key>version</key><integer>1</integer>"
                       "<key>udid</key><string>00008110-000A</string>"
                       "<key>savedAt</key><date>2026-01-01T00:00:00Z</date></dict></plist>"},
        {"a later version", "<plist version=\"1.0\"><dict><key>version</key><integer>2</integer></dict></plist>"},
        {"another device's record", otherDevice},
        {"the device named twice", test_support::withKeyTwice(udidTwice, "udid", PlistFormat::binary),
         "the draft cannot be read: binary plist: the key \"udid\" comes twice in a dictionary"},
        {"an app's key twice, in XML", test_support::withKeyTwice(appKeyTwice, "displayIdentifier", PlistFormat::xml),
         "the draft cannot be read: XML plist: the key \"displayIdentifier\" comes twice in a dictionary"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(store.file(udid), c.bytes);
        try {
            store.load(udid);
            ADD_FAILURE() << "loaded";
        } catch (const DraftError& error) {
            EXPECT_EQ(error.kind(), DraftError::Kind::unreadable) << error.description();
            if (!c.reason.empty()) {
                EXPECT_EQ(error.description(), c.reason);
            }
        }
    }

    // A folder where the file belongs is not read as a draft either.
    fs::remove(store.file(udid));
    fs::create_directory(store.file(udid));
    EXPECT_THROW(store.load(udid), DraftError);
}

// A whole draft of this device whose record says another version, or none, is not taken for
// the current one: an older record may hold its layouts in another form.
TEST(DraftStore, ReadsOnlyTheCurrentRecordVersion) {
    test_support::TempFolder folder;
    const DraftStore store(folder.path());
    const Draft draft = sampleDraft();
    store.save(draft);
    const PlistValue current = PlistValue::fromPlistData(fileio::readFile(store.file(draft.udid)));
    ASSERT_TRUE(current.isDict());

    const std::string unknown = "an unknown version";
    const struct {
        const char* name;
        std::optional<PlistValue> version;
        std::string problem;
    } cases[] = {
        {"an older version", PlistValue::integer(0), unknown},
        {"a negative version", PlistValue::integer(-1), unknown},
        {"a later version", PlistValue::integer(2), unknown},
        {"the version as text", PlistValue::string("1"), unknown},
        {"no version", std::nullopt, "no \"version\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlistDict entries = *current.asDict();
        if (c.version) entries.insert_or_assign(std::string("version"), *c.version);
        else entries.erase(std::string_view("version"));
        const Bytes bytes = PlistValue::dict(std::move(entries)).plistData(PlistFormat::binary);
        writeBytes(store.file(draft.udid), std::string(bytes.begin(), bytes.end()));
        try {
            store.load(draft.udid);
            ADD_FAILURE() << "loaded";
        } catch (const DraftError& error) {
            EXPECT_EQ(error, DraftError::unreadable(c.problem)) << error.description();
        }
    }
}

TEST(DraftStore, ReadsNoFileLargerThanADraftMayBe) {
    test_support::TempFolder folder;
    const DraftStore store(folder.path());
    const std::string udid = "00008110-000A";
    store.save(sampleDraft(udid));
    // One byte over the bound, as a sparse file: the size alone refuses it.
    fs::resize_file(store.file(udid), DraftStore::defaultLimit + 1);
    try {
        store.load(udid);
        ADD_FAILURE() << "loaded";
    } catch (const DraftError& error) {
        EXPECT_EQ(error, DraftError::tooLarge(DraftStore::defaultLimit + 1, DraftStore::defaultLimit));
    }
    // At the bound it is read (and found to be no property list).
    fs::resize_file(store.file(udid), 4096);
    const DraftStore exact(folder.path(), 4096);
    try {
        exact.load(udid);
        ADD_FAILURE() << "loaded";
    } catch (const DraftError& error) {
        EXPECT_EQ(error.kind(), DraftError::Kind::unreadable);
    }
}

TEST(DraftStore, RefusesToWriteADraftLargerThanTheBoundAndKeepsThePreviousOne) {
    test_support::TempFolder folder;
    const std::uintmax_t limit = 64 * 1024;
    const DraftStore store(folder.path(), limit);
    const Draft kept = sampleDraft();
    store.save(kept);
    Draft huge = kept;
    // Two layouts of unread keys worth more than the bound between them.
    huge.layout.pages[0].entries.push_back(unknown(dict({{"blob", PlistValue::data(Bytes(limit / 2 + 1, 0x5a))}})));
    huge.baseline = huge.layout;
    try {
        store.save(huge);
        ADD_FAILURE() << "saved";
    } catch (const DraftError& error) {
        EXPECT_EQ(error.kind(), DraftError::Kind::tooLarge);
    }
    EXPECT_EQ(store.load(kept.udid), kept);
}

// A draft that cannot be read is moved out of the way under a name of its own, its bytes as
// they were, and a second one beside the first replaces neither.
TEST(DraftStore, SetsAsideADraftItCannotReadWithoutReplacingOneSetAsideBefore) {
    test_support::TempFolder folder;
    const DraftStore store(folder.path() / "Drafts");
    const std::string udid = "00008110-000A";
    EXPECT_THROW(store.setAside(udid), std::system_error); // nothing to set aside
    store.save(sampleDraft(udid));
    writeBytes(store.file(udid), "bplist99 from a later version");
    EXPECT_THROW(store.load(udid), DraftError);

    const fs::path first = store.setAside(udid);
    EXPECT_EQ(first, store.root() / "00008110-000A.plist.unreadable");
    EXPECT_EQ(store.load(udid), std::nullopt);
    writeBytes(store.file(udid), "damaged");
    const fs::path second = store.setAside(udid);
    EXPECT_EQ(second, store.root() / "00008110-000A.plist.unreadable-2");

    // A new draft takes the draft's own name; what was set aside stays as it was.
    store.save(sampleDraft(udid));
    EXPECT_EQ(store.load(udid), sampleDraft(udid));
    EXPECT_EQ(fileio::readText(first), "bplist99 from a later version");
    EXPECT_EQ(fileio::readText(second), "damaged");
    EXPECT_EQ(fileio::listNames(store.root()).size(), 3u);
}

/*
 * Exercises SavedLayoutStore against real temporary folders, checking both what its calls return
 * and what they leave on disk. Records are made with save or copy, read back with load, list and
 * recheck, and changed with rename and remove, where each change must present the current
 * revision. The tests also damage, resize, rename or hand-edit the stored files to pin how
 * unreadable records are listed and refused. Some tests inject a stage writer to check that a
 * failed or altered write leaves no file behind.
 */
#include "snapshots/snapshot_test_support.h"
#include "support/repeated_key.h"

#include "tessellon/model/codec_error.h"
#include "tessellon/saved_layouts/saved_layout_store.h"
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/text/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <limits>

using namespace tessellon;
using snapshot_test::TempFolder;
namespace fs = std::filesystem;

namespace {

// Every field but the udid is fixed, so passing another udid such as "UDID-B" is how a test makes
// a second device.
SavedLayoutSource source(const std::string& udid = "UDID-A") {
    return {udid, "Phone", "iPhone15,2", "17.4", {4, 6, 4, 15, 3, 3, 15}};
}

// Runs call and returns the SavedLayoutError it throws; any other exception type propagates out of
// the test unchanged.
template <typename F>
SavedLayoutError savedLayoutError(F&& call) {
    try {
        call();
    } catch (const SavedLayoutError& error) {
        return error;
    }
    // When nothing is thrown, the failure is recorded here and invalidName is returned, so the
    // caller still has a value to compare against.
    ADD_FAILURE() << "no SavedLayoutError";
    return SavedLayoutError::invalidName();
}

// Sorted because directory_iterator gives no order, and the tests compare the result with fixed
// vectors.
std::vector<std::string> folderNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A regular file named "Data" sits where the library's parent folder should be, so the root path
// cannot be reached.
TEST(SavedLayoutStoreTest, AFileWhereAFolderBelongsIsAnErrorNotAnEmptyLibrary) {
    TempFolder temp;
    { std::ofstream(temp.path() / "Data") << "a file"; }
    SavedLayoutStore store(temp.path() / "Data" / "Library");
    try {
        store.list();
        ADD_FAILURE() << "listed an unreachable folder";
    } catch (const fs::filesystem_error& e) {
        // Listing must report not_a_directory with the library root as path1, rather than return
        // an empty list.
        EXPECT_EQ(e.code(), std::errc::not_a_directory);
        EXPECT_EQ(e.path1(), temp.path() / "Data" / "Library");
    }
    // The per-device listing and save hit the same unreachable root, so they throw the same
    // filesystem error type.
    EXPECT_THROW(store.list("UDID-A"), fs::filesystem_error);
    EXPECT_THROW(store.save(snapshot_test::sampleState(), "Home", source(), Date(1), Date(1)), fs::filesystem_error);
}

TEST(SavedLayoutStoreTest, MissingFolder) {
    TempFolder temp;
    SavedLayoutStore store(temp.path() / "Library");
    // An absent root reads as an empty library, and reading it must not create the folder; the
    // later check confirms that nothing else created it either.
    EXPECT_TRUE(store.list().empty());
    EXPECT_FALSE(fs::exists(temp.path() / "Library"));
    const Uuid id = Uuid::random();
    // load, rename and remove on an unknown id all report notFound for that id instead of a
    // filesystem error.
    EXPECT_EQ(savedLayoutError([&] { store.load(id); }), SavedLayoutError::notFound(id));
    EXPECT_EQ(savedLayoutError([&] { store.rename(id, id, "x", Date(1)); }), SavedLayoutError::notFound(id));
    EXPECT_EQ(savedLayoutError([&] { store.remove(id, id); }), SavedLayoutError::notFound(id));
    EXPECT_FALSE(fs::exists(temp.path() / "Library"));
}

TEST(SavedLayoutStoreTest, DefaultRoot) {
    // The variable is copied before it is overwritten so the final lines can restore it, or unset
    // it if it was absent, and later tests see the old environment.
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_DATA_HOME", "/tmp/xdg-h7", 1);
    // The default root is built under XDG_DATA_HOME, and a default-constructed store uses that
    // same root.
    EXPECT_EQ(SavedLayoutStore::defaultRoot(), fs::path("/tmp/xdg-h7/Quorvane/SavedLayouts"));
    EXPECT_EQ(SavedLayoutStore().root(), fs::path("/tmp/xdg-h7/Quorvane/SavedLayouts"));
    if (saved) ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
}

TEST(SavedLayoutStoreTest, SaveWritesTrimmedRecordAndLoadReadsIt) {
    TempFolder temp;
    SavedLayoutStore store(temp.path() / "Library");
    // The fourth argument becomes capturedAt and the fifth becomes both createdAt and updatedAt,
    // as the checks below show: 100.25 and 200.5.
    const SavedLayout saved =
        store.save(snapshot_test::sampleState(), "  Morning  ", source(), Date(100.25), Date(200.5));
    // The surrounding spaces of "  Morning  " are trimmed before the name is stored.
    EXPECT_EQ(saved.name, "Morning");
    EXPECT_EQ(saved.version, 1);
    EXPECT_EQ(saved.createdAt, Date(200.5));
    EXPECT_EQ(saved.updatedAt, Date(200.5));
    EXPECT_EQ(saved.capturedAt, Date(100.25));
    EXPECT_EQ(saved.capture, SavedLayoutCapture::deviceRead());
    EXPECT_EQ(saved.wireState(), snapshot_test::sampleState());
    // A new record gets its own revision, distinct from its id.
    EXPECT_NE(saved.id, saved.revision);
    // The record is exactly one file, named by the id's uuidString plus ".qvlayout".
    EXPECT_EQ(folderNames(temp.path() / "Library"), std::vector<std::string>{saved.id.uuidString() + ".qvlayout"});
    EXPECT_EQ(store.load(saved.id), saved);
    EXPECT_EQ(store.load(saved.id, saved.revision), saved);
    // The unfiltered list wraps each readable record as an available entry, while list(udid)
    // returns the records themselves.
    EXPECT_EQ(store.list(), std::vector<SavedLayoutEntry>{SavedLayoutEntry::available(saved)});
    EXPECT_EQ(store.list("UDID-A"), std::vector<SavedLayout>{saved});
    // Filtering by udid is case-sensitive, so "udid-a" matches nothing.
    EXPECT_TRUE(store.list("udid-a").empty());
}

TEST(SavedLayoutStoreTest, NameIsCheckedBeforeTheLayout) {
    TempFolder temp;
    SavedLayoutStore store(temp.path());
    const PlistValue notALayout = PlistValue::dict();
    // A blank name is refused as invalidName even though the state is not a layout either, which
    // shows the name check runs first.
    EXPECT_EQ(savedLayoutError([&] { store.save(notALayout, "   ", source(), Date(1), Date(1)); }),
              SavedLayoutError::invalidName());
    // With an acceptable name the empty dict fails to decode, and CodecError propagates directly
    // without being wrapped in a SavedLayoutError.
    EXPECT_THROW(store.save(notALayout, "ok", source(), Date(1), Date(1)), CodecError);
    EXPECT_TRUE(store.list().empty());
}

TEST(SavedLayoutStoreTest, DuplicateNamesPerDevice) {
    TempFolder temp;
    SavedLayoutStore store(temp.path());
    store.save(snapshot_test::sampleState(), "Caf\u00E9", source(), Date(1), Date(1));
    struct Case {
        std::string given;
        std::string reported; // the trimmed name that was checked
    };
    // Each given name must clash with "Café" on the same device: a case change, the decomposed
    // form with a combining accent, and a padded copy. The error reports the trimmed name as
    // given, not the stored one.
    for (const Case& c :
         std::vector<Case>{{"caf\u00E9", "caf\u00E9"}, {"CAFE\u0301", "CAFE\u0301"}, {" Caf\u00E9 ", "Caf\u00E9"}}) {
        EXPECT_EQ(
            savedLayoutError([&] { store.save(snapshot_test::sampleState(), c.given, source(), Date(1), Date(2)); }),
            SavedLayoutError::duplicateName(c.reported));
    }
    // The same name on another device is not a clash.
    EXPECT_NO_THROW(store.save(snapshot_test::sampleState(), "Caf\u00E9", source("UDID-B"), Date(1), Date(3)));
    // "Cafe" without the accent counts as a distinct name.
    EXPECT_NO_THROW(store.save(snapshot_test::sampleState(), "Cafe", source(), Date(1), Date(4)));
    EXPECT_EQ(store.list().size(), 3u);
}

TEST(SavedLayoutStoreTest, ListingOrder) {
    TempFolder temp;
    SavedLayoutStore store(temp.path());
    const SavedLayout older = store.save(snapshot_test::sampleState(), "Old", source(), Date(1), Date(10));
    const SavedLayout a = store.save(snapshot_test::sampleState(), "A", source(), Date(1), Date(20));
    const SavedLayout b = store.save(snapshot_test::sampleState(), "B", source(), Date(1), Date(20));
    // Junk files with the record extension cannot be decoded, so each is listed as an unavailable
    // entry.
    snapshot_test::writeFile(temp.path() / "ZZZ.qvlayout", "junk");
    snapshot_test::writeFile(temp.path() / "AAA.qvlayout", "junk");
    // Names compare as text, so the decomposed "É" sorts like the composed one.
    snapshot_test::writeFile(temp.path() / "E\u0301C.qvlayout", "junk");
    snapshot_test::writeFile(temp.path() / "\u00C9B.qvlayout", "junk");
    // The upper-case extension and the dotted ".tmp" file are not counted: 3 records plus 4 junk
    // files give the 7 entries asserted below.
    snapshot_test::writeFile(temp.path() / (older.id.uuidString() + ".QVLAYOUT"), "junk");
    snapshot_test::writeFile(temp.path() / ".0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9.tmp", "junk");
    const auto entries = store.list();
    ASSERT_EQ(entries.size(), 7u);
    // A and B share updatedAt 20, so their order is settled by id string, highest first; both come
    // before "Old", which has updatedAt 10.
    const SavedLayout& first = a.id.uuidString() > b.id.uuidString() ? a : b;
    const SavedLayout& second = a.id.uuidString() > b.id.uuidString() ? b : a;
    EXPECT_EQ(entries[0], SavedLayoutEntry::available(first));
    EXPECT_EQ(entries[1], SavedLayoutEntry::available(second));
    EXPECT_EQ(entries[2], SavedLayoutEntry::available(older));
    ASSERT_FALSE(entries[3].isAvailable());
    // Unavailable entries follow all readable ones, sorted by file name: AAA, ZZZ, then the two É
    // names, whose second letters B and C decide their order.
    EXPECT_EQ(entries[3].unavailableFile()->url, temp.path() / "AAA.qvlayout");
    EXPECT_EQ(entries[4].unavailableFile()->url, temp.path() / "ZZZ.qvlayout");
    EXPECT_EQ(entries[5].unavailableFile()->url, temp.path() / "\u00C9B.qvlayout");
    EXPECT_EQ(entries[6].unavailableFile()->url, temp.path() / "E\u0301C.qvlayout");
    // Every unavailable entry carries a non-empty reason.
    EXPECT_FALSE(entries[3].unavailableFile()->reason.empty());
}

TEST(SavedLayoutStoreTest, RevisionsAndRename) {
    TempFolder temp;
    SavedLayoutStore store(temp.path());
    const SavedLayout saved = store.save(snapshot_test::sampleState(), "Work", source(), Date(1), Date(10));
    const SavedLayout other = store.save(snapshot_test::sampleState(), "Home", source(), Date(1), Date(11));

    // Same name, even with white space around it: nothing written.
    const std::string before = snapshot_test::readFile(temp.path() / saved.filename());
    // The trimmed new name equals the stored one, so rename returns the record unchanged and
    // leaves the file bytes untouched.
    EXPECT_EQ(store.rename(saved.id, saved.revision, "  Work\n", Date(50)), saved);
    EXPECT_EQ(snapshot_test::readFile(temp.path() / saved.filename()), before);

    // Checks come first: revision, then uniqueness.
    const Uuid stale = Uuid::random();
    EXPECT_EQ(savedLayoutError([&] { store.rename(saved.id, stale, "Work", Date(50)); }),
              SavedLayoutError::staleRevision(saved.id));
    // "HOME" clashes with "Home" without regard to case, and the error quotes the name as it was
    // given.
    EXPECT_EQ(savedLayoutError([&] { store.rename(saved.id, saved.revision, "HOME", Date(50)); }),
              SavedLayoutError::duplicateName("HOME"));
    // A name that is blank after trimming is invalidName.
    EXPECT_EQ(savedLayoutError([&] { store.rename(saved.id, saved.revision, "\t", Date(50)); }),
              SavedLayoutError::invalidName());
    // None of the refused renames touched the stored file.
    EXPECT_EQ(snapshot_test::readFile(temp.path() / saved.filename()), before);

    // A renamed record keeps everything but name, revision and updatedAt.
    const SavedLayout renamed = store.rename(saved.id, saved.revision, "Office", Date(60));
    // The trimmed name is stored, and the rename issues a new revision stamped with the given
    // time.
    EXPECT_EQ(renamed.name, "Office");
    EXPECT_NE(renamed.revision, saved.revision);
    EXPECT_EQ(renamed.updatedAt, Date(60));
    EXPECT_EQ(renamed.createdAt, saved.createdAt);
    EXPECT_EQ(renamed.payload, saved.payload);
    EXPECT_EQ(renamed.payloadChecksum, saved.payloadChecksum);
    EXPECT_EQ(renamed.id, saved.id);
    EXPECT_EQ(store.load(saved.id), renamed);

    // The older revision is refused everywhere now.
    EXPECT_EQ(savedLayoutError([&] { store.load(saved.id, saved.revision); }),
              SavedLayoutError::staleRevision(saved.id));
    EXPECT_EQ(savedLayoutError([&] { store.rename(saved.id, saved.revision, "X", Date(70)); }),
              SavedLayoutError::staleRevision(saved.id));
    EXPECT_EQ(savedLayoutError([&] { store.remove(saved.id, saved.revision); }),
              SavedLayoutError::staleRevision(saved.id));
    EXPECT_TRUE(fs::exists(temp.path() / saved.filename()));

    // Renaming a record to a case variant of its own name is a change.
    const SavedLayout recased = store.rename(saved.id, renamed.revision, "OFFICE", Date(80));
    EXPECT_NE(recased.revision, renamed.revision);
    EXPECT_EQ(recased.name, "OFFICE");

    // A remove that presents the current revision deletes the file, and after that the id is
    // notFound.
    store.remove(other.id, other.revision);
    EXPECT_FALSE(fs::exists(temp.path() / other.filename()));
    EXPECT_EQ(savedLayoutError([&] { store.load(other.id); }), SavedLayoutError::notFound(other.id));
    EXPECT_EQ(folderNames(temp.path()), std::vector<std::string>{saved.filename()});
}

TEST(SavedLayoutStoreTest, RecheckBeforeAWrite) {
    TempFolder temp;
    SavedLayoutStore store(temp.path());
    const SavedLayout saved = store.save(snapshot_test::sampleState(), "Work", source(), Date(1), Date(10));

    // recheck compares the caller's checksum with the stored record's and returns the current
    // record along with a payloadChanged flag.
    const SavedLayoutRecheck same = store.recheck(saved.id, saved.revision, saved.payloadChecksum);
    EXPECT_EQ(same.current, saved);
    EXPECT_FALSE(same.payloadChanged);

    // The same revision holding other bytes (a record put back by hand).
    const SavedLayout other =
        store.save(snapshot_test::iconState({{"com.a"}, {"com.b"}}), "Other", source(), Date(1), Date(11));
    // The file is rewritten under the original revision but with another record's payload and
    // matching checksum, so only the checksum comparison can detect the change.
    SavedLayout swapped = saved;
    swapped.payload = other.payload;
    swapped.payloadChecksum = other.payloadChecksum;
    const Bytes encoded = swapped.encode();
    snapshot_test::writeFile(temp.path() / saved.filename(), std::string(encoded.begin(), encoded.end()));
    const SavedLayoutRecheck changed = store.recheck(saved.id, saved.revision, saved.payloadChecksum);
    EXPECT_TRUE(changed.payloadChanged);
    EXPECT_EQ(changed.current.payloadChecksum, other.payloadChecksum);

    // The rename succeeds with saved.revision because the hand-written file still carries that
    // revision.
    const SavedLayout renamed = store.rename(saved.id, saved.revision, "Office", Date(20));
    EXPECT_EQ(savedLayoutError([&] { store.recheck(saved.id, saved.revision, saved.payloadChecksum); }),
              SavedLayoutError::staleRevision(saved.id));
    store.remove(saved.id, renamed.revision);
    // After removal, recheck reports notFound even when given the latest revision.
    EXPECT_EQ(savedLayoutError([&] { store.recheck(saved.id, renamed.revision, saved.payloadChecksum); }),
              SavedLayoutError::notFound(saved.id));
}

TEST(SavedLayoutStoreTest, DeleteRefusesAnUnreadableRecord) {
    TempFolder temp;
    SavedLayoutStore store(temp.path());
    const SavedLayout saved = store.save(snapshot_test::sampleState(), "Work", source(), Date(1), Date(10));
    SavedLayout tampered = saved;
    // The checksum is replaced with 64 '0' characters, which the test expects to disagree with the
    // payload.
    tampered.payloadChecksum = std::string(64, '0');
    const Bytes encoded = tampered.encode();
    snapshot_test::writeFile(temp.path() / saved.filename(), std::string(encoded.begin(), encoded.end()));
    // remove decodes the record first and refuses one that fails its checksum, so the file stays
    // in place.
    EXPECT_EQ(savedLayoutError([&] { store.remove(saved.id, saved.revision); }),
              SavedLayoutError::invalidRecord("Payload checksum does not match."));
    EXPECT_TRUE(fs::exists(temp.path() / saved.filename()));
    // An unreadable record never clashes by name.
    EXPECT_NO_THROW(store.save(snapshot_test::sampleState(), "Work", source(), Date(1), Date(11)));
}

// A damaged file is the record's fault, told as the listing tells it, whatever part of it
// fails to decode: never an error of the program's own.
TEST(SavedLayoutStoreTest, ADamagedFileIsAnUnavailableRecord) {
    TempFolder temp;
    SavedLayoutStore store(temp.path());
    const SavedLayout saved = store.save(snapshot_test::sampleState(), "Work", source(), Date(1), Date(10));
    SavedLayout badPayload = saved;
    badPayload.payload = PlistValue::integer(7).plistData(PlistFormat::binary);
    // The checksum is recomputed so that it matches, leaving only the payload's shape, a bare
    // integer, as the failure.
    badPayload.payloadChecksum = saved_layout_rules::checksum(badPayload.payload);
    const Bytes notALayout = badPayload.encode();
    // A binary dict holding only a current version, so the other required keys are missing.
    const Bytes noName = PlistValue::dict({{"version", PlistValue::integer(SavedLayout::currentVersion)}})
                             .plistData(PlistFormat::binary);
    // The record as it is, with its name given a second time: read one way here and maybe
    // another way by whoever checks the file.
    const Bytes xml = saved.toPlist().plistData(PlistFormat::xml);
    std::string nameTwice(xml.begin(), xml.end());
    // The name pair is inserted right after the first "<dict>", at find plus its 6 characters, so
    // the top-level dict declares name twice.
    nameTwice.insert(nameTwice.find("<dict>") + 6, "<key>name</key><string>Other</string>");
    // Its payload, whole and matching its checksum, with an app's key given twice.
    SavedLayout payloadKeyTwice = saved;
    // The helper's payload is intact and its checksum is recomputed to match, so only the
    // duplicated app key can make it fail.
    const std::string payload = test_support::iconStateWithKeyTwice(snapshot_test::sampleState(), PlistFormat::binary);
    payloadKeyTwice.payload = Bytes(payload.begin(), payload.end());
    payloadKeyTwice.payloadChecksum = saved_layout_rules::checksum(payloadKeyTwice.payload);
    const Bytes payloadTwice = payloadKeyTwice.encode();
    const struct {
        const char* title;
        std::string bytes;
        // Left empty for cases where only the kind and the shared wording are checked.
        std::string reason; // when it matters
    } cases[] = {
        {"not a property list", "not a layout", ""},
        {"keys missing", std::string(noName.begin(), noName.end()), ""},
        {"payload not a layout", std::string(notALayout.begin(), notALayout.end()), ""},
        {"a key twice", nameTwice, "XML plist: the key \"name\" comes twice in a dictionary"},
        {"a key twice in the payload", std::string(payloadTwice.begin(), payloadTwice.end()),
         "binary plist: the key \"displayIdentifier\" comes twice in a dictionary"},
    };
    // Each case overwrites the same record file, so the library always holds exactly one entry.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        snapshot_test::writeFile(temp.path() / saved.filename(), c.bytes);
        const SavedLayoutError error = savedLayoutError([&] { store.load(saved.id); });
        EXPECT_EQ(error.failureKind(), FailureKind::savedLayoutUnavailable);
        EXPECT_EQ(error.kind(), SavedLayoutError::Kind::invalidRecord);
        // The same reason the listing gives the file.
        const auto entries = store.list();
        ASSERT_EQ(entries.size(), 1u);
        ASSERT_FALSE(entries[0].isAvailable());
        // load's description is the listing's reason behind a fixed prefix, so both paths report
        // the same wording for the same file.
        EXPECT_EQ(error.description(), "Saved layout is unavailable: " + entries[0].unavailableFile()->reason);
        if (!c.reason.empty()) {
            EXPECT_EQ(entries[0].unavailableFile()->reason, c.reason);
        }
        // remove refuses every damaged form and never deletes the file.
        EXPECT_EQ(savedLayoutError([&] { store.remove(saved.id, saved.revision); }).kind(),
                  SavedLayoutError::Kind::invalidRecord);
        EXPECT_TRUE(fs::exists(temp.path() / saved.filename()));
    }
}

// A file longer than any record is not read (sparse here, so its length alone is tried):
// it is unavailable by name, the rest of the library is listed, and it may be removed.
TEST(SavedLayoutStoreTest, AFileLongerThanAnyRecordIsUnavailableAndTheRestIsListed) {
    TempFolder temp;
    SavedLayoutStore store(temp.path());
    const SavedLayout kept = store.save(snapshot_test::sampleState(), "Home", source(), Date(1), Date(10));
    const SavedLayout planted = store.save(snapshot_test::sampleState(), "Work", source(), Date(1), Date(11));
    // One byte past the limit; resize_file extends the file without writing data, so only its
    // length can be checked.
    const std::uintmax_t length = SavedLayoutStore::maximumRecordBytes + 1;
    fs::resize_file(temp.path() / planted.filename(), length);
    // The reason quotes the exact length, for example maximumRecordBytes + 1 printed in decimal.
    const std::string reason = "the file is " + std::to_string(length) + " bytes, more than any saved layout holds";

    const auto entries = store.list();
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_TRUE(entries[0].layout());
    EXPECT_EQ(entries[0].layout()->id, kept.id);
    ASSERT_TRUE(entries[1].unavailableFile());
    EXPECT_EQ(entries[1].unavailableFile()->url, temp.path() / planted.filename());
    EXPECT_EQ(entries[1].unavailableFile()->reason, reason);
    EXPECT_EQ(savedLayoutError([&] { store.load(planted.id); }), SavedLayoutError::invalidRecord(reason));
    // The per-device listing skips the unavailable file and returns only the kept record.
    EXPECT_EQ(store.list(source().udid).size(), 1u);

    // removeUnreadable deletes a file that cannot be read and returns its path.
    EXPECT_EQ(store.removeUnreadable(planted.id), temp.path() / planted.filename());
    EXPECT_FALSE(fs::exists(temp.path() / planted.filename()));
    // A readable record is not removed this way, and the call returns nullopt.
    EXPECT_EQ(store.removeUnreadable(kept.id), std::nullopt);
}

TEST(SavedLayoutStoreTest, CaseSensitiveFileNames) {
    // On a case-sensitive file system a record stored under a lower-case name is
    // not found by its id, and the listing shows it as unavailable.
    TempFolder temp;
    SavedLayoutStore store(temp.path());
    const SavedLayout saved = store.save(snapshot_test::sampleState(), "Work", source(), Date(1), Date(10));
    std::string lower = saved.filename();
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    fs::rename(temp.path() / saved.filename(), temp.path() / lower);
    EXPECT_EQ(savedLayoutError([&] { store.load(saved.id); }), SavedLayoutError::notFound(saved.id));
    const auto entries = store.list();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_FALSE(entries[0].isAvailable());
    // Here the listing's reason already includes the "Saved layout is unavailable:" wording.
    EXPECT_EQ(entries[0].unavailableFile()->reason,
              "Saved layout is unavailable: Record identity does not match its filename.");
}

TEST(SavedLayoutStoreTest, FailingStageWriterLeavesNothing) {
    TempFolder temp;
    std::vector<fs::path> staged;
    // The injected writer gets the encoded bytes and the staging path, writes half of the bytes,
    // then throws.
    SavedLayoutStore store(temp.path(), [&](const Bytes& bytes, const fs::path& destination) {
        staged.push_back(destination);
        snapshot_test::writeFile(destination, std::string(bytes.begin(), bytes.begin() + bytes.size() / 2));
        throw std::runtime_error("disk full");
    });
    try {
        store.save(snapshot_test::sampleState(), "Work", source(), Date(1), Date(1));
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        // The writer's exception reaches the caller unchanged.
        EXPECT_EQ(std::string(error.what()), "disk full");
    }
    ASSERT_EQ(staged.size(), 1u);
    const std::string stagedName = staged[0].filename().string();
    EXPECT_EQ(stagedName.front(), '.');
    EXPECT_TRUE(stagedName.ends_with(".tmp"));
    // The staged name is a dot, a 36-character uuidString and ".tmp": 1 + 36 + 4 = 41 characters.
    EXPECT_EQ(stagedName.size(), 1u + 36u + 4u);
    // Even the half-written staged file is gone, and no record file was created.
    EXPECT_TRUE(folderNames(temp.path()).empty());
}

// A save killed between staging and renaming leaves its staged file; the next save sweeps
// those left longer than a minute ago, as the snapshot store sweeps its own.
TEST(SavedLayoutStoreTest, StagedFilesLeftByAKilledSaveAreSwept) {
    TempFolder temp;
    SavedLayoutStore store(temp.path());
    const std::string oldStaged = "." + Uuid::random().uuidString() + ".tmp";
    const std::string freshStaged = "." + Uuid::random().uuidString() + ".tmp";
    // Not staged names: another shape, a lowercase identity, or no dot in front.
    const std::vector<std::string> others = {".notes.tmp", "." + text::lower(Uuid::random().uuidString()) + ".tmp",
                                             Uuid::random().uuidString() + ".tmp"};
    // The non-staged files are backdated too, so only their names can protect them from the sweep.
    for (const std::string& name : others) snapshot_test::writeFile(temp.path() / name, "x");
    snapshot_test::writeFile(temp.path() / oldStaged, "half a record");
    snapshot_test::writeFile(temp.path() / freshStaged, "being written");
    // Two minutes puts these files past the one-minute age limit; the fresh staged file keeps its
    // current time.
    const auto twoMinutesAgo = fs::file_time_type::clock::now() - std::chrono::minutes(2);
    for (const std::string& name : others) fs::last_write_time(temp.path() / name, twoMinutesAgo);
    fs::last_write_time(temp.path() / oldStaged, twoMinutesAgo);

    store.save(snapshot_test::sampleState(), "Work", source(), Date(1), Date(1));
    EXPECT_FALSE(fs::exists(temp.path() / oldStaged));
    EXPECT_TRUE(fs::exists(temp.path() / freshStaged)); // perhaps another writer's, mid-save
    for (const std::string& name : others) EXPECT_TRUE(fs::exists(temp.path() / name)) << name;
}

TEST(SavedLayoutStoreTest, StagedBytesThatDifferAreRefused) {
    TempFolder temp;
    // The writer appends one zero byte, so the staged file no longer matches what the store
    // encoded.
    SavedLayoutStore store(temp.path(), [](const Bytes& bytes, const fs::path& destination) {
        Bytes changed = bytes;
        changed.push_back(0);
        snapshot_test::writeFile(destination, std::string(changed.begin(), changed.end()));
    });
    // The store reads the staged bytes back and refuses the save when they differ.
    EXPECT_EQ(savedLayoutError([&] { store.save(snapshot_test::sampleState(), "Work", source(), Date(1), Date(1)); }),
              SavedLayoutError::invalidRecord("Staged data did not read back identically."));
    EXPECT_TRUE(folderNames(temp.path()).empty());
}

TEST(SavedLayoutStoreTest, CopyFromSnapshot) {
    TempFolder temp;
    SnapshotStore snapshots(temp.path() / "Snapshots");
    SavedLayoutStore library(temp.path() / "Library");
    const Snapshot recorded =
        snapshots.save(snapshot_test::sampleState(), "UDID-A", "mcp-apply", Date(500.125), SnapshotProvenance::agent());
    const Snapshot bare =
        snapshots.save(snapshot_test::sampleState(), "UDID-A", "gui-apply", Date(600.5), std::nullopt);

    // copy trims the name, takes capturedAt and the capture's date from the snapshot, and sets
    // createdAt from the given time.
    const SavedLayout fromRecorded = library.copy(recorded, snapshots, " Before agent ", source(), Date(900));
    EXPECT_EQ(fromRecorded.name, "Before agent");
    EXPECT_EQ(fromRecorded.capture,
              SavedLayoutCapture::snapshot(recorded.filename(), Date(500.125), SnapshotProvenance::agent()));
    EXPECT_EQ(fromRecorded.capturedAt, Date(500.125));
    EXPECT_EQ(fromRecorded.createdAt, Date(900));
    EXPECT_EQ(fromRecorded.wireState(), snapshot_test::sampleState());

    const SavedLayout fromBare = library.copy(bare, snapshots, "Bare", source(), Date(901));
    // A snapshot saved without provenance keeps nullopt in its capture.
    EXPECT_EQ(fromBare.capture, SavedLayoutCapture::snapshot(bare.filename(), Date(600.5), std::nullopt));

    // A sidecar that cannot be read gives no provenance either; the label is never taken for one.
    const Snapshot broken =
        snapshots.save(snapshot_test::sampleState(), "UDID-A", "mcp-apply", Date(700.25), SnapshotProvenance::agent());
    // A lone "{" leaves the report sidecar unparseable, so no provenance is recovered, even though
    // "mcp-apply" was saved as the label.
    snapshot_test::writeFile(broken.reportURL(), "{");
    const SavedLayout fromBroken = library.copy(broken, snapshots, "Broken", source(), Date(903));
    EXPECT_EQ(fromBroken.capture, SavedLayoutCapture::snapshot(broken.filename(), Date(700.25), std::nullopt));

    // A snapshot of another device is refused before its file is read.
    Snapshot elsewhere = recorded;
    // The url points at a missing file, so refusal on identity proves the device check runs before
    // any read.
    elsewhere.url = temp.path() / "does-not-exist.plist";
    EXPECT_EQ(savedLayoutError([&] { library.copy(elsewhere, snapshots, "X", source("UDID-B"), Date(902)); }),
              SavedLayoutError::invalidRecord("Source identity does not match the snapshot."));
    // Only the three successful copies are in the library.
    EXPECT_EQ(library.list().size(), 3u);
}

} // namespace

TEST(SavedLayoutStoreTest, AStateWithNaNReadsBackEqual) {
    TempFolder temp;
    SavedLayoutStore store(temp.path() / "Library");
    PlistValue state = snapshot_test::sampleState();
    // Reaches the first dict inside the first inner array of the sample state.
    PlistDict& safari = *(*(*state.asArray())[0].asArray())[0].asDict();
    // NaN does not equal itself as a double, so these checks pass only if PlistValue equality
    // treats two NaNs as equal and the encoding keeps them.
    safari["score"] = PlistValue::real(std::numeric_limits<double>::quiet_NaN());
    safari["seen"] = PlistValue::date(Date(std::numeric_limits<double>::quiet_NaN()));
    const SavedLayout saved = store.save(state, "With NaN", source(), Date(100.25), Date(200.5));
    // The state survives both the in-memory round trip and a load back from disk.
    EXPECT_EQ(saved.wireState(), state);
    const SavedLayout loaded = store.load(saved.id);
    EXPECT_EQ(loaded, saved);
    EXPECT_EQ(loaded.wireState(), state);
}

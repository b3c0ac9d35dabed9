#include "snapshot_test_support.h"
#include "support/repeated_key.h"

#include "tessellon/fileio/file_io.h"
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/text/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessellon;
using snapshot_test::TempFolder;
namespace fs = std::filesystem;

namespace {

// 2025-03-04T05:06:07.089Z
const Date march4 = Date::fromUnixSeconds(1741064767.089);

// The name of the i-th of a run of snapshots a second apart, as the store names them.
std::string oldName(int i) { return SnapshotStore::stamp(Date(1000.0 + i)) + "-old.plist"; }

// That run of snapshots, each with a record.
void writeOldSnapshots(const fs::path& folder, int count) {
    for (int i = 0; i < count; ++i) {
        snapshot_test::writeFile(folder / oldName(i), "x");
        snapshot_test::writeFile(folder / (oldName(i) + ".report.json"), "{}");
    }
}

std::vector<std::string> names(const std::vector<Snapshot>& snapshots) {
    std::vector<std::string> result;
    for (const auto& s : snapshots) result.push_back(s.filename());
    return result;
}

TEST(SnapshotStoreTest, SanitizeTable) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"00008110-001A2B3C4D5E801E", "00008110-001A2B3C4D5E801E"},
        {"my layout/2", "my-layout-2"},
        {"a:b_c d", "a-b-c-d"},
        {"v1.2-rc", "v1.2-rc"},
        {"Caf\u00E9", "Caf\u00E9"},
        {"cafe\u0301", "cafe\u0301"},   // one character of two scalars, kept whole
        {"日本語", "日本語"},
        {"٣½", "٣½"},                  // other numeric characters
        {"👍🏽!", "--"},                 // emoji with modifier is one character
        {"\t\n", "--"},
        {"", ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string once = SnapshotStore::sanitize(c.input);
        EXPECT_EQ(once, c.expected);
        EXPECT_EQ(SnapshotStore::sanitize(once), once);
    }
}

TEST(SnapshotStoreTest, StampTable) {
    struct Case {
        double unix;
        std::string stamp;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {1741064767.089, "20250304-050607.089"},
        {1741064767.0899, "20250304-050607.089"}, // sub-millisecond truncates
        {978307200.0, "20010101-000000.000"},
        {0.0, "19700101-000000.000"},
        {-0.001, "19691231-235959.999"},
        {951782400.5, "20000229-000000.500"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        EXPECT_EQ(SnapshotStore::stamp(Date::fromUnixSeconds(c.unix)), c.stamp);
        auto parsed = SnapshotStore::parseStamp(c.stamp);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(SnapshotStore::stamp(*parsed), c.stamp);
    }
    EXPECT_EQ(SnapshotStore::parseStamp("20250304-050607.089"), Date(1741064767089.0 / 1000.0 - Date::unixEpochOffset));
}

TEST(SnapshotStoreTest, ParseStampRefusals) {
    for (const std::string text :
         {"20250304-050607.08", "20250304-050607.0890", "2025-03-04T050607", "20251304-050607.089",
          "20250230-050607.089", "20250304-240607.089", "20250304-056007.089", "20250304 050607.089",
          "2025030a-050607.089", "20250304-050607,089"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(SnapshotStore::parseStamp(text));
    }
}

TEST(SnapshotStoreTest, SplitUniquifierTable) {
    struct Case {
        std::optional<std::string> part;
        std::optional<std::string> label;
        std::int64_t sequence;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, 0},
        {"", std::nullopt, 0},
        {"7", std::nullopt, 7},
        {"gui-apply", "gui-apply", 0},
        {"gui-apply-2", "gui-apply", 2},
        {"v-2", "v", 2},
        {"a-", "a-", 0},
        {"a-1x", "a-1x", 0},
        {"a-99999999999999999999", "a-99999999999999999999", 0}, // does not fit 64 bits
        {"99999999999999999999", "99999999999999999999", 0},
        {"x--3", "x-", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part.value_or("<none>"));
        auto [label, sequence] = Snapshot::splitUniquifier(c.part);
        EXPECT_EQ(label, c.label);
        EXPECT_EQ(sequence, c.sequence);
    }
}

TEST(SnapshotStoreTest, RetentionIsRaisedToTwenty) {
    TempFolder temp;
    EXPECT_EQ(SnapshotStore(temp.path(), 5).retention(), 20);
    EXPECT_EQ(SnapshotStore(temp.path(), 20).retention(), 20);
    EXPECT_EQ(SnapshotStore(temp.path(), 30).retention(), 30);
    EXPECT_EQ(SnapshotStore(temp.path()).root(), temp.path());
    EXPECT_FALSE(fs::exists(temp.path() / "x")); // construction touches nothing
}

TEST(SnapshotStoreTest, DefaultRootFollowsXdgDataHome) {
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_DATA_HOME", "/tmp/somewhere", 1);
    EXPECT_EQ(SnapshotStore::defaultRoot(), fs::path("/tmp/somewhere/Quorvane/Snapshots"));
    ::setenv("XDG_DATA_HOME", "relative/path", 1); // only an absolute value counts
    EXPECT_EQ(SnapshotStore::defaultRoot().filename(), "Snapshots");
    EXPECT_NE(SnapshotStore::defaultRoot().string().rfind("relative", 0), 0u);
    EXPECT_TRUE(SnapshotStore::defaultRoot().string().find("/.local/share/Quorvane/Snapshots") != std::string::npos);
    if (saved) ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
}

TEST(SnapshotStoreTest, SameMillisecondSavesGetCounters) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    const auto a = store.save(snapshot_test::sampleState(), "UDID-1", "gui-apply", march4, SnapshotProvenance::app());
    const auto b = store.save(snapshot_test::sampleState(), "UDID-1", "gui-apply", march4, SnapshotProvenance::app());
    const auto c = store.save(snapshot_test::sampleState(), "UDID-1", "gui-apply", march4, SnapshotProvenance::app());
    EXPECT_EQ(a.filename(), "20250304-050607.089-gui-apply.plist");
    EXPECT_EQ(b.filename(), "20250304-050607.089-gui-apply-1.plist");
    EXPECT_EQ(c.filename(), "20250304-050607.089-gui-apply-2.plist");
    EXPECT_EQ(a.sequence, 0);
    EXPECT_EQ(c.sequence, 2);
    EXPECT_EQ(names(store.snapshots("UDID-1")), (std::vector<std::string>{c.filename(), b.filename(), a.filename()}));

    const auto plain1 = store.save(snapshot_test::sampleState(), "UDID-2", std::nullopt, march4, std::nullopt);
    const auto plain2 = store.save(snapshot_test::sampleState(), "UDID-2", std::nullopt, march4, std::nullopt);
    EXPECT_EQ(plain1.filename(), "20250304-050607.089.plist");
    EXPECT_EQ(plain2.filename(), "20250304-050607.089-1.plist");
    const auto listed = store.snapshots("UDID-2");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].label, std::nullopt);
    EXPECT_EQ(listed[0].sequence, 1);
    EXPECT_FALSE(listed[0].record);
    EXPECT_FALSE(listed[0].recordError); // no sidecar without provenance
    EXPECT_FALSE(fs::exists(plain1.reportURL()));
}

// A state written out already is saved as it is, named, recorded and counted as save does it.
TEST(SnapshotStoreTest, SavingWrittenBytesIsSavingTheState) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    const Bytes data = snapshot_test::sampleState().plistData(PlistFormat::binary);
    const auto a = store.save(snapshot_test::sampleState(), "UDID-1", "gui-apply", march4, SnapshotProvenance::app());
    const auto b = store.saveEncoded(data, "UDID-1", "gui-apply", march4, SnapshotProvenance::app());
    EXPECT_EQ(b.filename(), "20250304-050607.089-gui-apply-1.plist");
    EXPECT_EQ(fileio::readFile(b.url), fileio::readFile(a.url));
    EXPECT_EQ(fileio::readFile(b.url), data);
    ASSERT_TRUE(b.record);
    EXPECT_EQ(b.record->provenance, a.record->provenance);
    EXPECT_EQ(names(store.snapshots("UDID-1")), (std::vector<std::string>{b.filename(), a.filename()}));
}

TEST(SnapshotStoreTest, EmptyLabelKeepsTheDashAndListsWithoutLabel) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    const auto saved = store.save(snapshot_test::sampleState(), "U", std::string(), march4, std::nullopt);
    EXPECT_EQ(saved.filename(), "20250304-050607.089-.plist");
    EXPECT_EQ(saved.label, std::optional<std::string>(""));
    const auto listed = store.latest("U");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->label, std::nullopt);
}

TEST(SnapshotStoreTest, SavedValueKeepsFullDateAndRawLabelListingDoesNot) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    const Date precise(762930367.0891234);
    const auto saved =
        store.save(snapshot_test::sampleState(), "U", "my layout/v-2", precise, SnapshotProvenance::agent());
    EXPECT_EQ(saved.date, precise);
    EXPECT_EQ(saved.label, std::optional<std::string>("my layout/v-2"));
    EXPECT_EQ(saved.url.parent_path(), temp.path() / "U");
    ASSERT_TRUE(saved.record);
    EXPECT_EQ(saved.record->provenance, SnapshotProvenance::agent());
    EXPECT_EQ(saved.record->snapshotFilename, saved.filename());
    EXPECT_FALSE(saved.record->report);

    const auto listed = store.snapshots("U");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].label, std::optional<std::string>("my-layout-v"));
    EXPECT_EQ(listed[0].sequence, 2);
    EXPECT_EQ(listed[0].date, *SnapshotStore::parseStamp(SnapshotStore::stamp(precise)));
    EXPECT_NE(listed[0].date, precise);
    EXPECT_EQ(listed[0].record, saved.record);
    EXPECT_EQ(store.load(listed[0]), snapshot_test::sampleState());
}

TEST(SnapshotStoreTest, StampsAreGmtWhateverTheLocalZone) {
    const char* old = std::getenv("TZ");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TZ", "EST5", 1);
    ::tzset();
    // 23:30 on 4 March in a zone five hours behind GMT.
    EXPECT_EQ(SnapshotStore::stamp(Date::fromUnixSeconds(1741149000.0)), "20250305-043000.000");
    if (saved) ::setenv("TZ", saved->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

TEST(SnapshotStoreTest, ListingSkipsWhatDoesNotParse) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    const auto saved = store.save(snapshot_test::sampleState(), "U", "x", march4, SnapshotProvenance::app());
    const fs::path folder = temp.path() / "U";
    for (const std::string name : {"notes.txt", "short.plist", "2025-03-04.plist", "20250304-050607.089.PLIST",
                                   ".plist", "20251304-050607.089.plist", ".tmp-abcdef"})
        snapshot_test::writeFile(folder / name, "junk");
    fs::create_directory(folder / "20250304-050607.089-dir.plist.d");
    snapshot_test::writeFile(folder / "20250304-050607.089abc.plist", "x");
    snapshot_test::writeFile(folder / "20250304-050607.089---lbl-4.plist", "x");

    const auto listed = store.snapshots("U");
    std::set<std::string> listedNames;
    for (const auto& s : listed) listedNames.insert(s.filename());
    EXPECT_EQ(listedNames, (std::set<std::string>{saved.filename(), "20250304-050607.089abc.plist",
                                                  "20250304-050607.089---lbl-4.plist"}));
    for (const auto& s : listed) {
        if (s.filename() == "20250304-050607.089abc.plist") {
            EXPECT_EQ(s.label, std::optional<std::string>("abc"));
        }
        if (s.filename() == "20250304-050607.089---lbl-4.plist") {
            EXPECT_EQ(s.label, std::optional<std::string>("lbl"));
            EXPECT_EQ(s.sequence, 4);
        }
    }
    // An unparsable file with a ".plist" name that does parse fails only at load.
    for (const auto& s : listed) {
        if (s.filename() == "20250304-050607.089abc.plist") {
            EXPECT_ANY_THROW(store.load(s));
        }
    }
}

TEST(SnapshotStoreTest, OrderIsDateThenSequenceThenName) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    const fs::path folder = temp.path() / "U";
    fs::create_directories(folder);
    // Names compare as text: a decomposed "é" sorts like the composed one, not by its bytes.
    for (const std::string name :
         {"20250304-050607.089-a.plist", "20250304-050607.089-b.plist", "20250304-050607.089-a-1.plist",
          "20250304-050607.090.plist", "20250304-050607.088-z-9.plist", "20250304-050607.089-\u00E9a.plist",
          "20250304-050607.089-e\u0301x.plist"})
        snapshot_test::writeFile(folder / name, "x");
    EXPECT_EQ(names(store.snapshots("U")),
              (std::vector<std::string>{"20250304-050607.090.plist", "20250304-050607.089-a-1.plist",
                                        "20250304-050607.089-e\u0301x.plist", "20250304-050607.089-\u00E9a.plist",
                                        "20250304-050607.089-b.plist", "20250304-050607.089-a.plist",
                                        "20250304-050607.088-z-9.plist"}));
}

TEST(SnapshotStoreTest, PruningKeepsRetentionNewestAndTheSavedFile) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    const fs::path folder = temp.path() / "U";
    std::vector<Snapshot> saved;
    for (int i = 0; i < 25; ++i)
        saved.push_back(store.save(snapshot_test::sampleState(), "U", "w", Date(1000.0 + i), std::nullopt));
    // Retention applies from the 21st save on, so 20 remain before the next save.
    ASSERT_EQ(store.snapshots("U").size(), 20u);

    // Make 25 parsable snapshots again, with sidecars, then save one more.
    TempFolder temp2;
    SnapshotStore store2(temp2.path());
    const fs::path folder2 = temp2.path() / "U";
    fs::create_directories(folder2);
    writeOldSnapshots(folder2, 25);
    snapshot_test::writeFile(folder2 / "orphan.plist.report.json", "{}");
    // Names that do not parse are never listed, so never pruned, however old their stamp.
    const std::vector<std::string> unlisted = {"notes.txt", "short.plist", "2025-03-04.plist",
                                               SnapshotStore::stamp(Date(10.0)) + ".PLIST"};
    for (const std::string& name : unlisted) snapshot_test::writeFile(folder2 / name, "keep");
    const auto newest = store2.save(snapshot_test::sampleState(), "U", "new", Date(2000.0), SnapshotProvenance::app());
    const auto listed = store2.snapshots("U");
    ASSERT_EQ(listed.size(), 20u);
    EXPECT_EQ(listed.front().filename(), newest.filename());
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(fs::exists(folder2 / oldName(i))) << oldName(i);
        EXPECT_FALSE(fs::exists(folder2 / (oldName(i) + ".report.json"))) << oldName(i);
    }
    EXPECT_TRUE(fs::exists(folder2 / oldName(6)));
    EXPECT_TRUE(fs::exists(folder2 / "orphan.plist.report.json"));
    for (const std::string& name : unlisted) EXPECT_TRUE(fs::exists(folder2 / name)) << name;

    // A save dated before all of them is still the last taken: it stays, and so does the write
    // before it, while the oldest of the rest goes.
    const auto ancient = store2.save(snapshot_test::sampleState(), "U", "past", Date(10.0), std::nullopt);
    const auto after = store2.snapshots("U");
    ASSERT_EQ(after.size(), 20u);
    EXPECT_EQ(after.back().filename(), ancient.filename());
    EXPECT_EQ(after.front().filename(), newest.filename());
    EXPECT_FALSE(fs::exists(folder2 / oldName(6)));
    EXPECT_TRUE(fs::exists(folder2 / oldName(7)));
}

// Names dated ahead (a clock that ran fast, a folder copied from such a machine) are not
// newer than the writes made since: each write keeps its own snapshot and the one before,
// and pruning takes the dated-ahead ones, oldest name first.
TEST(SnapshotStoreTest, PruningGoesByWhenTakenNotByTheNamesDates) {
    // clang-format off
    const std::vector<std::pair<const char*, bool>> cases = {
        // the run's file times: as written now (a copied folder), or ahead with the names (a fast clock)
        {"copied", false},
        {"fast clock", true},
    };
    // clang-format on
    for (const auto& [name, timesAhead] : cases) {
        SCOPED_TRACE(name);
        TempFolder temp;
        SnapshotStore store(temp.path());
        const fs::path folder = temp.path() / "U";
        fs::create_directories(folder);
        const Date ahead = Date::fromUnixSeconds(4102444800.0); // 2100-01-01
        std::vector<std::string> aheadNames;
        for (int i = 0; i < 20; ++i) {
            aheadNames.push_back(SnapshotStore::stamp(Date(ahead.secondsSinceReferenceDate + i)) + "-gui-apply.plist");
            const fs::path file = folder / aheadNames.back();
            snapshot_test::writeFile(file, "x");
            if (timesAhead) {
                const struct timespec times[2] = {{0, UTIME_OMIT}, {4102444800 + i, 0}};
                ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
            }
        }
        std::vector<std::string> writes;
        for (int i = 0; i < 3; ++i) {
            writes.push_back(
                store.save(snapshot_test::sampleState(), "U", "mcp-apply", march4, SnapshotProvenance::agent())
                    .filename());
            for (const std::string& write : writes) EXPECT_TRUE(fs::exists(folder / write)) << write;
        }
        EXPECT_EQ(store.snapshots("U").size(), 20u);
        EXPECT_EQ(store.lastTaken("U").front().filename(), writes.back());
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(fs::exists(folder / aheadNames[i])) << aheadNames[i];
        EXPECT_TRUE(fs::exists(folder / aheadNames[3]));
    }
}

// When the new snapshot's time cannot be set past the others', it sorts last by time, where
// pruning would take it: the file just saved is kept all the same, and the write holds.
TEST(SnapshotStoreTest, PruningKeepsTheSavedFileWhenItsTimeCannotBeSet) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    const fs::path folder = temp.path() / "U";
    fs::create_directories(folder);
    std::vector<std::string> ahead;
    for (int i = 0; i < 20; ++i) {
        ahead.push_back(SnapshotStore::stamp(Date(march4.secondsSinceReferenceDate - 100 + i)) + ".plist");
        snapshot_test::writeFile(folder / ahead.back(), "x");
        const struct timespec times[2] = {{0, UTIME_OMIT}, {4102444800 + i, 0}}; // 2100-01-01
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder / ahead.back()).c_str(), times, 0), 0);
    }
    static std::atomic<int> refused{0};
    refused = 0;
    fileio::replaceTimeStep([](int, const char*, std::int64_t) {
        ++refused;
        errno = EPERM;
        return -1;
    });
    std::optional<Snapshot> saved;
    EXPECT_NO_THROW(
        saved = store.save(snapshot_test::sampleState(), "U", std::nullopt, march4, SnapshotProvenance::agent()));
    fileio::replaceTimeStep(nullptr);
    EXPECT_EQ(refused.load(), 1);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(fs::exists(saved->url));
    EXPECT_TRUE(saved->record);
    EXPECT_EQ(store.lastTaken("U").back().filename(), saved->filename());
    EXPECT_EQ(store.listed("U").size(), 21u);
}

// Pruning and listing by name go by names: a record after a write on a large screen is
// megabytes, and a save that read every kept one would slow down with the history. A record
// that is a pipe shows whether anything opened it to read.
TEST(SnapshotStoreTest, PruningAndListingReadNoRecord) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    const fs::path folder = temp.path() / "U";
    fs::create_directories(folder);
    writeOldSnapshots(folder, 22);
    const fs::path pipe = folder / (oldName(10) + ".report.json");
    fs::remove(pipe);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);

    std::atomic<bool> saved{false};
    std::atomic<bool> opened{false};
    std::thread watcher([&] {
        // Opening a pipe to write without waiting succeeds only while a reader has it open.
        while (!saved) {
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                opened = true;
                ::close(fd); // lets the reader go on, to the end of the pipe
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const Snapshot newest =
        store.save(snapshot_test::sampleState(), "U", "new", Date(2000.0), SnapshotProvenance::app());
    const std::vector<Snapshot> listed = store.listed("U");
    saved = true;
    watcher.join();
    EXPECT_FALSE(opened);
    // Of the 23, the 3 oldest went, records with them; the pipe's snapshot stays.
    EXPECT_FALSE(fs::exists(folder / oldName(2)));
    EXPECT_FALSE(fs::exists(folder / (oldName(2) + ".report.json")));
    EXPECT_TRUE(fs::exists(folder / oldName(3)));
    EXPECT_TRUE(fs::exists(pipe));
    ASSERT_EQ(listed.size(), 20u);
    EXPECT_EQ(listed.front().filename(), newest.filename());
    EXPECT_EQ(listed.back().filename(), oldName(3));
    EXPECT_FALSE(listed.front().record);
}

TEST(SnapshotStoreTest, LargerRetentionIsKept) {
    TempFolder temp;
    SnapshotStore store(temp.path(), 30);
    for (int i = 0; i < 32; ++i)
        store.save(snapshot_test::sampleState(), "U", std::nullopt, Date(100.0 + i), std::nullopt);
    EXPECT_EQ(store.snapshots("U").size(), 30u);
}

// Identifiers that differ only in a character a folder name could not hold never share a
// folder: one of them is refused, and the other's snapshots are its own.
TEST(SnapshotStoreTest, TwoIdentifiersNeverShareAFolder) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    const auto saved =
        store.save(snapshot_test::sampleState(), "00008110-AAAA", "l", march4, SnapshotProvenance::app());
    EXPECT_EQ(saved.url.parent_path(), temp.path() / "00008110-AAAA");
    EXPECT_THROW(store.save(snapshot_test::sampleState(), "00008110:AAAA", "l", march4, SnapshotProvenance::app()),
                 SnapshotError);
    EXPECT_THROW(store.snapshots("00008110:AAAA"), SnapshotError);
    EXPECT_THROW(store.lockDeviceForWriting("00008110:AAAA", {1, SnapshotProvenance::app(), march4}, 0.0),
                 SnapshotError);
    EXPECT_EQ(store.deviceIdentifiers(), std::vector<std::string>{"00008110-AAAA"});
    const auto listed = store.snapshots("00008110-AAAA");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].record);
}

// A device's identifier is the device's own say: one that is not in the form real devices give
// is refused by every call, before anything is made, and never turned into another name that a
// second device could share.
TEST(SnapshotStoreTest, IdentifiersNotAsRealDevicesGiveThemAreRefusedAndTouchNothing) {
    TempFolder temp;
    const fs::path root = temp.path() / "root";
    SnapshotStore store(root);
    const std::vector<std::string> refused = {
        "",
        ".",
        "..",
        "...",
        "../x",
        "/home/someone/.config/autostart",
        "00008110/AAAA",
        "00008110:AAAA",
        "00008110_AAAA",
        "A B",
        "Ger\u00e4t",
        "A\x1b[2J",
        "A\nB",
        std::string("A\0B", 3),
        "\xff\xfe",
        std::string(maximumDeviceIdentifierLength + 1, 'A'),
    };
    for (const std::string& udid : refused) {
        SCOPED_TRACE(::testing::PrintToString(udid));
        EXPECT_THROW(store.save(snapshot_test::sampleState(), udid, "x", march4, SnapshotProvenance::app()),
                     SnapshotError);
        EXPECT_THROW(store.snapshots(udid), SnapshotError);
        EXPECT_THROW(store.latest(udid), SnapshotError);
        EXPECT_THROW(store.lockDeviceForWriting(udid, {1, SnapshotProvenance::app(), march4}, 0.0), SnapshotError);
        try {
            store.deviceFolder(udid);
            ADD_FAILURE();
        } catch (const SnapshotError& error) {
            EXPECT_EQ(error.kind(), SnapshotError::Kind::invalidDeviceIdentifier);
            EXPECT_EQ(error.failureKind(), FailureKind::invalidArgument);
            // Shown safely: no control character of the identifier reaches the sentence.
            EXPECT_TRUE(tessellon::text::isValidUtf8(error.what()));
            EXPECT_EQ(std::string(error.what()).find_first_of(std::string("\n\x1b\0", 3)), std::string::npos);
        }
    }
    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 0);
}

// Identifiers as real devices give them name their folders exactly as before, so that what is
// stored under them stays theirs; each is its own folder, one for one.
TEST(SnapshotStoreTest, RealIdentifiersAreTheirOwnFolderNames) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    const std::vector<std::string> real = {
        "00008110-001A2B3C4D5E801E",
        "00008110-001a2b3c4d5e801e",
        "0123456789abcdef0123456789abcdef01234567",
        "A",
        std::string(maximumDeviceIdentifierLength, 'F'),
    };
    for (const std::string& udid : real) {
        SCOPED_TRACE(udid);
        EXPECT_EQ(store.deviceFolder(udid), temp.path() / udid);
        store.save(snapshot_test::sampleState(), udid, "x", march4, SnapshotProvenance::app());
    }
    std::vector<std::string> sorted = real;
    std::sort(sorted.begin(), sorted.end(), tessellon::text::StandardLess());
    EXPECT_EQ(store.deviceIdentifiers(), sorted);
    // A folder no identifier names is not listed as a device's.
    fs::create_directories(temp.path() / "00008110:AAAA");
    fs::create_directories(temp.path() / "..x");
    EXPECT_EQ(store.deviceIdentifiers(), sorted);
}

TEST(SnapshotStoreTest, FileSystemIsCaseSensitive) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    store.save(snapshot_test::sampleState(), "ABCDEF", "x", march4, SnapshotProvenance::app());
    store.save(snapshot_test::sampleState(), "abcdef", "x", march4, SnapshotProvenance::app());
    // Two folders here, where a case-insensitive volume would hold one.
    EXPECT_EQ(store.deviceIdentifiers(), (std::vector<std::string>{"ABCDEF", "abcdef"}));
    EXPECT_EQ(store.snapshots("ABCDEF").size(), 1u);
    EXPECT_EQ(store.snapshots("AbCdEf").size(), 0u);
}

TEST(SnapshotStoreTest, DeviceIdentifiersAndMissingFolders) {
    TempFolder temp;
    SnapshotStore store(temp.path() / "none");
    EXPECT_TRUE(store.deviceIdentifiers().empty());
    EXPECT_TRUE(store.snapshots("U").empty());
    EXPECT_FALSE(store.latest("U"));

    SnapshotStore real(temp.path());
    fs::create_directories(temp.path() / "b-device");
    fs::create_directories(temp.path() / "a-device");
    snapshot_test::writeFile(temp.path() / "plain-file", "x");
    fs::create_directory_symlink(temp.path() / "a-device", temp.path() / "link");
    // Folders no identifier names are none of a device's.
    fs::create_directories(temp.path() / "e\u0301x");
    fs::create_directories(temp.path() / "\u00E9a");
    EXPECT_EQ(real.deviceIdentifiers(), (std::vector<std::string>{"a-device", "b-device"}));
}

TEST(SnapshotStoreTest, LoadOfPrunedSnapshotFailsWithNoSuchFile) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    const auto saved = store.save(snapshot_test::sampleState(), "U", "x", march4, std::nullopt);
    fs::remove(saved.url);
    try {
        store.load(saved);
        ADD_FAILURE();
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

TEST(SnapshotStoreTest, SaveLeavesNothingWhenTheRecordCannotBeWritten) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    const fs::path folder = temp.path() / "U";
    fs::create_directories(folder);
    // A folder where the sidecar should go makes the sidecar's rename fail.
    fs::create_directories(folder / "20250304-050607.089-x.plist.report.json" / "inner");
    EXPECT_ANY_THROW(store.save(snapshot_test::sampleState(), "U", "x", march4, SnapshotProvenance::app()));
    EXPECT_FALSE(fs::exists(folder / "20250304-050607.089-x.plist"));
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename(), "20250304-050607.089-x.plist.report.json");
}

TEST(SnapshotStoreTest, NameSearchSkipsTakenNamesOfAnyKind) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    const fs::path folder = temp.path() / "U";
    fs::create_directories(folder / "20250304-050607.089-x.plist");
    const auto saved = store.save(snapshot_test::sampleState(), "U", "x", march4, std::nullopt);
    EXPECT_EQ(saved.filename(), "20250304-050607.089-x-1.plist");
    EXPECT_EQ(saved.sequence, 1);
}

// A snapshot holds the whole home screen: its files are the user's alone, whatever the
// umask.
TEST(SnapshotStoreTest, SnapshotAndSidecarAreTheUsersAloneWhateverTheUmask) {
    struct Case {
        mode_t umask;
        fs::perms expected;
    };
    using fs::perms;
    const Case cases[] = {
        {077, perms::owner_read | perms::owner_write},
        {027, perms::owner_read | perms::owner_write},
        {022, perms::owner_read | perms::owner_write},
        {0, perms::owner_read | perms::owner_write},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.umask);
        TempFolder temp;
        SnapshotStore store(temp.path());
        const mode_t previous = ::umask(c.umask);
        std::optional<Snapshot> saved;
        EXPECT_NO_THROW(saved = store.save(snapshot_test::sampleState(), "U", "x", march4, SnapshotProvenance::app()));
        ::umask(previous);
        ASSERT_TRUE(saved && saved->record);
        EXPECT_EQ(fs::status(saved->url).permissions(), c.expected);
        EXPECT_EQ(fs::status(saved->reportURL()).permissions(), c.expected);
    }
}

TEST(SnapshotStoreTest, SaveRemovesOnlyItsOwnTemporaryFilesOlderThanAMinute) {
    TempFolder temp;
    SnapshotStore store(temp.path());
    const fs::path folder = temp.path() / "U";
    fs::create_directories(folder);
    const auto now = fs::file_time_type::clock::now();
    struct Entry {
        const char* name;
        std::chrono::seconds age;
        bool kept;
    };
    // clang-format off
    const Entry entries[] = {
        {".tmp-Ab3xYz", std::chrono::seconds(120), false},  // left by a killed writer
        {".tmp-000000", std::chrono::hours(48), false},
        {".tmp-Qr5tUv", std::chrono::seconds(5), true},     // another writer may still be at it
        {".tmp-short", std::chrono::hours(1), true},        // not a name this store makes
        {".tmp-Ab3xYz7", std::chrono::hours(1), true},
        {".tmp-Ab3x.z", std::chrono::hours(1), true},
        {"notes.tmp", std::chrono::hours(1), true},
        {"tmp-Ab3xYz", std::chrono::hours(1), true},
    };
    // clang-format on
    for (const Entry& e : entries) {
        snapshot_test::writeFile(folder / e.name, "partial");
        fs::last_write_time(folder / e.name, now - e.age);
    }
    // A folder with a temporary name is not a file this store wrote.
    fs::create_directories(folder / ".tmp-Dir123");
    fs::last_write_time(folder / ".tmp-Dir123", now - std::chrono::hours(1));

    const Snapshot saved = store.save(snapshot_test::sampleState(), "U", "x", march4, SnapshotProvenance::app());
    for (const Entry& e : entries) EXPECT_EQ(fs::exists(folder / e.name), e.kept) << e.name;
    EXPECT_TRUE(fs::is_directory(folder / ".tmp-Dir123"));
    EXPECT_TRUE(fs::exists(saved.url));
    EXPECT_EQ(names(store.snapshots("U")), std::vector<std::string>{saved.filename()});
}

} // namespace

namespace {

Bytes binaryOf(const PlistValue& value) { return value.plistData(PlistFormat::binary); }
std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

} // namespace

// A snapshot file is listed as damaged exactly when a restore refuses it as damaged, and with the
// reason the restore gives: the listing reads it as the restore does.
TEST(SnapshotStoreTest, DamagedSnapshotsAreListedAsTheRestoreRefusesThem) {
    const std::string whole = textOf(binaryOf(snapshot_test::sampleState()));
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::optional<std::string> damage; // none when it reads
    };
    const std::vector<Case> cases = {
        {"intact", [&](const fs::path& f) { snapshot_test::writeFile(f, whole); }, std::nullopt},
        {"intact XML",
         [](const fs::path& f) {
             snapshot_test::writeFile(f, textOf(snapshot_test::sampleState().plistData(PlistFormat::xml)));
         },
         std::nullopt},
        {"empty", [](const fs::path& f) { snapshot_test::writeFile(f, ""); }, "the file is empty"},
        {"random bytes", [](const fs::path& f) { snapshot_test::writeFile(f, "\x01\x02 garbled"); },
         "the file is not a property list"},
        {"cut short", [&](const fs::path& f) { snapshot_test::writeFile(f, whole.substr(0, whole.size() / 2)); },
         "the file is cut short or its end is damaged"},
        {"larger than any snapshot",
         [](const fs::path& f) {
             snapshot_test::writeFile(f, "bplist00");
             fs::resize_file(f, SnapshotStore::maximumSnapshotBytes + 1);
         },
         "the file is 268435457 bytes, more than any snapshot holds"},
        // Property lists whose ends look right but which hold no icon state.
        {"a text", [](const fs::path& f) { snapshot_test::writeFile(f, textOf(binaryOf(PlistValue::string("x")))); },
         "malformed top level: expected array, got string"},
        {"a dictionary", [](const fs::path& f) { snapshot_test::writeFile(f, textOf(binaryOf(PlistValue::dict({})))); },
         "malformed top level: expected array, got dict"},
        {"an XML dictionary",
         [](const fs::path& f) {
             snapshot_test::writeFile(f, textOf(PlistValue::dict({}).plistData(PlistFormat::xml)));
         },
         "malformed top level: expected array, got dict"},
        {"no dock list",
         [](const fs::path& f) { snapshot_test::writeFile(f, textOf(binaryOf(PlistValue::array({})))); },
         "malformed top level: empty: no dock list"},
        // Restored as one reader takes the key and shown as another.
        {"a key twice",
         [](const fs::path& f) {
             snapshot_test::writeFile(
                 f, test_support::iconStateWithKeyTwice(snapshot_test::sampleState(), PlistFormat::binary));
         },
         "binary plist: the key \"displayIdentifier\" comes twice in a dictionary"},
        {"a key twice in XML",
         [](const fs::path& f) {
             snapshot_test::writeFile(
                 f, test_support::iconStateWithKeyTwice(snapshot_test::sampleState(), PlistFormat::xml));
         },
         "XML plist: the key \"displayIdentifier\" comes twice in a dictionary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        SnapshotStore store(temp.path());
        const auto saved = store.save(snapshot_test::sampleState(), "U", "x", march4, std::nullopt);
        c.make(saved.url);
        EXPECT_FALSE(store.listed("U").at(0).damage);
        EXPECT_EQ(store.checked("U").at(0).damage, c.damage);
        // The records' listing leaves the snapshots unread: a history reads each once itself.
        EXPECT_FALSE(store.snapshots("U").at(0).damage);
        if (!c.damage) {
            EXPECT_NO_THROW(SnapshotStore::readLayout(saved));
            continue;
        }
        try {
            SnapshotStore::readLayout(saved);
            ADD_FAILURE() << "read";
        } catch (const SnapshotError& error) {
            EXPECT_EQ(error.kind(), SnapshotError::Kind::damaged);
            EXPECT_EQ(error.failureKind(), FailureKind::snapshotDamaged);
            EXPECT_EQ(error.payload(), saved.url.string());
            EXPECT_EQ(error.reason(), *c.damage);
            EXPECT_EQ(error.description(), "snapshot " + saved.filename() + " cannot be read: " + error.reason());
        }
    }
}

// Something other than a file of its own in a snapshot's place: the listing names it damaged,
// and the restore refuses it as damaged for that same reason, not the whole data folder as
// unusable. Nothing is read through a link.
TEST(SnapshotStoreTest, ALinkOrANonFileInASnapshotsPlaceIsDamagedAsListed) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& file, const fs::path& elsewhere)> make;
        const char* damage; // after the file's path
    };
    const std::vector<Case> cases = {
        {"a link to an intact snapshot",
         [](const fs::path& f, const fs::path& elsewhere) { fs::create_symlink(elsewhere, f); }, " is a symbolic link"},
        {"a dangling link",
         [](const fs::path& f, const fs::path& elsewhere) { fs::create_symlink(elsewhere / "gone", f); },
         " is a symbolic link"},
        {"a pipe", [](const fs::path& f, const fs::path&) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
         " is not a regular file"},
        {"a folder", [](const fs::path& f, const fs::path&) { fs::create_directory(f); }, " is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        SnapshotStore store(temp.path() / "Snapshots");
        const auto saved = store.save(snapshot_test::sampleState(), "U", "x", march4, std::nullopt);
        const fs::path elsewhere = temp.path() / "elsewhere.plist";
        fs::rename(saved.url, elsewhere);
        c.make(saved.url, elsewhere);
        const std::string reason = saved.url.string() + c.damage;
        EXPECT_EQ(store.checked("U").at(0).damage, reason);
        try {
            SnapshotStore::readLayout(saved);
            ADD_FAILURE() << "read";
        } catch (const SnapshotError& error) {
            EXPECT_EQ(error.kind(), SnapshotError::Kind::damaged);
            EXPECT_EQ(error.failureKind(), FailureKind::snapshotDamaged);
            EXPECT_EQ(error.reason(), reason);
            EXPECT_EQ(error.description(), "snapshot " + saved.filename() + " cannot be read: " + reason);
        }
    }
}

// A file where a folder of the data folder belongs makes it unusable, not empty.
TEST(SnapshotStoreTest, AFileWhereAFolderBelongsIsNoEmptyStore) {
    TempFolder temp;
    snapshot_test::writeFile(temp.path() / "Quorvane", "not a folder");
    SnapshotStore store(temp.path() / "Quorvane" / "Snapshots");
    EXPECT_THROW(store.deviceIdentifiers(), fs::filesystem_error);
    EXPECT_THROW(store.listed("U"), fs::filesystem_error);
    EXPECT_THROW(store.snapshots("U"), fs::filesystem_error);
}

// The data folder as someone else may have left it: links, things that are not files, and
// folders of another user are refused by name, and nothing outside the folder changes.
#include "snapshots/snapshot_test_support.h"

#include "tessellon/fileio/data_folder_error.h"
#include "tessellon/fileio/file_io.h"
#include "tessellon/saved_layouts/saved_layout_store.h"
#include "tessellon/snapshots/snapshot_record.h"
#include "tessellon/snapshots/snapshot_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace tessellon;
namespace fs = std::filesystem;
using snapshot_test::sampleState;
using snapshot_test::TempFolder;

constexpr uid_t otherUser = 65534; // nobody
const Date march4 = Date::fromUnixSeconds(1741082400.0);

SavedLayoutSource source() { return {"U", "Phone", "iPhone15,2", "17.4", {4, 6, 4, 15, 3, 3, 15}}; }

// A data home with the data folder in it, and beside it a folder of someone's files
// that nothing may touch.
struct World {
    TempFolder temp;
    fs::path home = temp.path() / "share";
    fs::path data = home / "Quorvane";
    fs::path snapshotsRoot = data / "Snapshots";
    fs::path device = snapshotsRoot / "U";
    fs::path lock = device / ".write-lock";
    fs::path layoutsRoot = data / "SavedLayouts";
    fs::path outside = temp.path() / "outside";
    fs::path precious = outside / "precious";
    SnapshotStore snapshots{snapshotsRoot};
    SavedLayoutStore layouts{layoutsRoot};

    World() {
        fs::create_directories(outside);
        snapshot_test::writeFile(precious, "someone's bytes");
    }

    // Every name, kind, mode and content under the outside folder.
    std::map<std::string, std::string> outsideNow() const {
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(outside)) {
            struct stat info {};
            ::lstat(entry.path().c_str(), &info);
            std::string seen = std::to_string(info.st_mode) + ":" + std::to_string(info.st_uid);
            if (S_ISREG(info.st_mode)) seen += ":" + snapshot_test::readFile(entry.path());
            found[entry.path().string()] = seen;
        }
        return found;
    }

    Snapshot saveSnapshot() const {
        return snapshots.save(sampleState(), "U", std::string("x"), march4, SnapshotProvenance::app());
    }
    fileio::FileLock lockDevice() const {
        return snapshots.lockDeviceForWriting("U", {::getpid(), SnapshotProvenance::app(), march4}, 0.0);
    }
    SavedLayout saveLayout() const { return layouts.save(sampleState(), "Home", source(), march4, march4); }
};

// What refused the call, or why it was not refused.
std::string refusal(const std::function<void()>& call) {
    try {
        call();
    } catch (const DataFolderError& error) {
        return error.description();
    } catch (const std::exception& error) {
        return std::string("another failure: ") + error.what();
    }
    return "not refused";
}

void replaceWithLink(const fs::path& path, const fs::path& target) {
    fs::remove_all(path);
    fs::create_symlink(target, path);
}

// A link older than the store's minute for temporaries; the link itself, not its target.
void age(const fs::path& link) {
    const timespec old[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(DataFolderTest, PlantedLinksAreRefusedByNameAndNothingOutsideChanges) {
    struct Case {
        const char* name;
        // Plants the link and returns where it stands.
        std::function<fs::path(World&)> plant;
        // Uses what was planted and returns what refused it.
        std::function<std::string(World&)> use;
    };
    const std::vector<Case> cases = {
        {"the write lock",
         [](World& w) {
             fs::create_directories(w.device);
             fs::create_symlink(w.precious, w.lock);
             return w.lock;
         },
         [](World& w) { return refusal([&] { w.lockDevice(); }); }},
        {"a snapshot",
         [](World& w) {
             const Snapshot saved = w.saveSnapshot();
             replaceWithLink(saved.url, w.precious);
             return saved.url;
         },
         [](World& w) {
             const Snapshot listed = w.snapshots.listed("U").at(0);
             const std::string loading = refusal([&] { w.snapshots.load(listed); });
             EXPECT_EQ(refusal([&] { w.layouts.copy(listed, w.snapshots, "Copy", source(), march4); }), loading);
             return loading;
         }},
        {"a report",
         [](World& w) {
             const Snapshot saved = w.saveSnapshot();
             replaceWithLink(saved.reportURL(), w.precious);
             return saved.reportURL();
         },
         [](World& w) {
             try {
                 w.snapshots.saveReport(w.snapshots.listed("U").at(0), PersistedWriteReport{});
             } catch (const SnapshotError& error) {
                 return error.description();
             }
             return std::string("not refused");
         }},
        {"a write record",
         [](World& w) {
             const Snapshot saved = w.saveSnapshot();
             replaceWithLink(saved.reportURL(), w.precious);
             return saved.reportURL();
         },
         [](World& w) { return w.snapshots.snapshots("U").at(0).recordError.value_or("read"); }},
        {"a saved layout",
         [](World& w) {
             const SavedLayout saved = w.saveLayout();
             const fs::path file = w.layoutsRoot / (saved.id.uuidString() + ".qvlayout");
             replaceWithLink(file, w.precious);
             return file;
         },
         [](World& w) {
             const SavedLayoutEntry listed = w.layouts.list().at(0);
             const Uuid id = Uuid::parse(fs::path(listed.unavailableFile()->url).stem().string()).value();
             const std::string loading = refusal([&] { w.layouts.load(id); });
             EXPECT_EQ(refusal([&] { w.layouts.remove(id, id); }), loading);
             EXPECT_EQ(refusal([&] { w.layouts.rename(id, id, "Other", march4); }), loading);
             EXPECT_NE(listed.unavailableFile()->reason.find(loading), std::string::npos);
             return loading;
         }},
        {"a saved layout's staged file",
         [](World& w) {
             fs::create_directories(w.layoutsRoot);
             fs::create_symlink(w.precious, w.layoutsRoot / ".staged.tmp");
             return w.layoutsRoot / ".staged.tmp";
         },
         [](World& w) { return refusal([&] {
                            fileio::writeNewFile(w.layoutsRoot / ".staged.tmp", Bytes{1, 2});
                        }); }},
        {"the device folder",
         [](World& w) {
             fs::create_directories(w.snapshotsRoot);
             fs::create_symlink(w.outside, w.device);
             return w.device;
         },
         [](World& w) {
             EXPECT_EQ(refusal([&] { w.lockDevice(); }), refusal([&] { w.saveSnapshot(); }));
             EXPECT_EQ(refusal([&] { w.snapshots.listed("U"); }), refusal([&] { w.saveSnapshot(); }));
             return refusal([&] { w.saveSnapshot(); });
         }},
        {"the data folder",
         [](World& w) {
             fs::create_directories(w.home);
             fs::create_directories(w.outside / "SavedLayouts");
             fs::create_symlink(w.outside, w.data);
             return w.data;
         },
         [](World& w) {
             EXPECT_EQ(refusal([&] { w.layouts.list(); }), refusal([&] { w.saveLayout(); }));
             return refusal([&] { w.saveSnapshot(); });
         }},
        {"the saved layouts folder",
         [](World& w) {
             fs::create_directories(w.data);
             fs::create_symlink(w.outside, w.layoutsRoot);
             return w.layoutsRoot;
         },
         [](World& w) { return refusal([&] { w.saveLayout(); }); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        const fs::path planted = c.plant(w);
        const auto before = w.outsideNow();
        const std::string refused = c.use(w);
        EXPECT_NE(refused.find(planted.string() + " is a symbolic link"), std::string::npos) << refused;
        EXPECT_EQ(w.outsideNow(), before);
        EXPECT_TRUE(fs::is_symlink(planted));
    }
}

// A temporary name is never opened when taken: a link of that name, however old, is
// passed over by the write and left by the sweep.
TEST(DataFolderTest, ALinkWithATemporaryNameIsNeitherFollowedNorRemoved) {
    World w;
    fs::create_directories(w.device);
    const fs::path link = w.device / ".tmp-Ab3xYz";
    fs::create_symlink(w.precious, link);
    age(link);
    const auto before = w.outsideNow();
    const Snapshot saved = w.saveSnapshot();
    EXPECT_TRUE(saved.record);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(w.outsideNow(), before);
}

TEST(DataFolderTest, WhatIsNotAFileOrNotAFolderIsRefusedByName) {
    struct Case {
        const char* name;
        std::function<fs::path(World&)> plant;
        std::function<void(World&)> use;
        DataFolderError (*expected)(fs::path);
    };
    const std::vector<Case> cases = {
        {"a folder in place of the lock",
         [](World& w) {
             fs::create_directories(w.lock / "inside");
             return w.lock;
         },
         [](World& w) { w.lockDevice(); }, DataFolderError::notRegularFile},
        // Opened without waiting: a pipe with no writer would hold a reader for ever.
        {"a pipe in place of a snapshot",
         [](World& w) {
             const Snapshot saved = w.saveSnapshot();
             fs::remove(saved.url);
             EXPECT_EQ(::mkfifo(saved.url.c_str(), 0600), 0);
             return saved.url;
         },
         [](World& w) { w.snapshots.load(w.snapshots.listed("U").at(0)); }, DataFolderError::notRegularFile},
        {"a file in place of the device folder",
         [](World& w) {
             fs::create_directories(w.snapshotsRoot);
             snapshot_test::writeFile(w.device, "a file");
             return w.device;
         },
         [](World& w) { w.saveSnapshot(); }, DataFolderError::notFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        const fs::path planted = c.plant(w);
        try {
            c.use(w);
            ADD_FAILURE() << "not refused";
        } catch (const DataFolderError& error) {
            EXPECT_EQ(error, c.expected(planted)) << error.description();
        }
    }
}

// Acting as another user takes root, as CI runs.
class AnotherUserTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    }
};

TEST_F(AnotherUserTest, WhatAnotherUserOwnsIsRefusedByNameAndLeftAsItWas) {
    struct Case {
        const char* name;
        std::function<fs::path(World&)> plant;
        std::function<void(World&)> use;
    };
    const std::vector<Case> cases = {
        {"the data folder",
         [](World& w) {
             fs::create_directories(w.data);
             return w.data;
         },
         [](World& w) { w.saveSnapshot(); }},
        {"the device folder",
         [](World& w) {
             fs::create_directories(w.device);
             return w.device;
         },
         [](World& w) { w.lockDevice(); }},
        {"the saved layouts folder",
         [](World& w) {
             fs::create_directories(w.layoutsRoot);
             return w.layoutsRoot;
         },
         [](World& w) { w.saveLayout(); }},
        {"the write lock",
         [](World& w) {
             w.lockDevice();
             return w.lock;
         },
         [](World& w) { w.lockDevice(); }},
        {"a saved layout",
         [](World& w) {
             const SavedLayout saved = w.saveLayout();
             return w.layoutsRoot / (saved.id.uuidString() + ".qvlayout");
         },
         [](World& w) {
             // Listed as unavailable, by name, and refused when loaded.
             const SavedLayoutEntry entry = w.layouts.list().at(0);
             const fs::path file = entry.layout() ? w.layoutsRoot / (entry.layout()->id.uuidString() + ".qvlayout")
                                                  : entry.unavailableFile()->url;
             EXPECT_TRUE(entry.unavailableFile());
             const Uuid id = Uuid::parse(file.stem().string()).value();
             w.layouts.load(id);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        const fs::path planted = c.plant(w);
        ASSERT_EQ(::chown(planted.c_str(), otherUser, otherUser), 0);
        const auto before = w.outsideNow();
        struct stat was {};
        ::lstat(planted.c_str(), &was);
        try {
            c.use(w);
            ADD_FAILURE() << "not refused";
        } catch (const DataFolderError& error) {
            EXPECT_EQ(error, DataFolderError::otherOwner(planted)) << error.description();
        }
        struct stat now {};
        ::lstat(planted.c_str(), &now);
        EXPECT_EQ(now.st_mode, was.st_mode);
        EXPECT_EQ(now.st_uid, otherUser);
        EXPECT_EQ(w.outsideNow(), before);
    }
}

// With the folders private, another user cannot open the lock file at all, so cannot
// hold a device busy by locking a descriptor of it.
TEST_F(AnotherUserTest, AnotherUserCannotOpenTheLockToBlockWrites) {
    World w;
    // Above the data folder, anyone may pass, as through a home folder on Debian.
    fs::create_directories(w.home);
    for (const fs::path& open : {w.temp.path(), w.home}) ::chmod(open.c_str(), 0755);
    w.lockDevice();
    ASSERT_TRUE(fs::exists(w.lock));
    const pid_t child = snapshot_test::spawn([&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(otherUser) != 0 || ::setuid(otherUser) != 0) return 3;
        const int fd = ::open(w.lock.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 2;
        return errno == EACCES ? 0 : 4;
    });
    EXPECT_EQ(snapshot_test::waitExit(child), 0);
    EXPECT_NO_THROW(w.lockDevice());
}

// Folders 0700 and files 0600 whatever the umask; folders made wider earlier are
// tightened when next written to, and nothing above the data folder changes.
TEST(DataFolderTest, FoldersAndFilesAreTheUsersAloneWhateverTheUmask) {
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(0)}) {
        SCOPED_TRACE(mask);
        World w;
        fs::create_directories(w.home);
        ::chmod(w.home.c_str(), 0755);
        const mode_t previous = ::umask(mask);
        Snapshot saved;
        SavedLayout layout;
        const auto writeEverything = [&] {
            saved = w.saveSnapshot();
            w.snapshots.saveReport(saved, PersistedWriteReport{});
            w.lockDevice();
            layout = w.saveLayout();
        };
        EXPECT_NO_THROW(writeEverything());
        ::umask(previous);
        const auto mode = [](const fs::path& path) {
            struct stat info {};
            ::lstat(path.c_str(), &info);
            return info.st_mode & 07777;
        };
        for (const fs::path& folder : {w.data, w.snapshotsRoot, w.device, w.layoutsRoot})
            EXPECT_EQ(mode(folder), 0700u) << folder;
        for (const fs::path& file :
             {saved.url, saved.reportURL(), w.lock, w.layoutsRoot / (layout.id.uuidString() + ".qvlayout")})
            EXPECT_EQ(mode(file), 0600u) << file;
        EXPECT_EQ(mode(w.home), 0755u);
    }
}

TEST(DataFolderTest, FoldersMadeWiderEarlierAreTightenedWhenWrittenTo) {
    World w;
    fs::create_directories(w.device);
    fs::create_directories(w.layoutsRoot);
    for (const fs::path& folder : {w.home, w.data, w.snapshotsRoot, w.device, w.layoutsRoot})
        ::chmod(folder.c_str(), 0755);
    const auto mode = [](const fs::path& path) { return fs::status(path).permissions(); };
    // Reading changes nothing.
    EXPECT_TRUE(w.snapshots.listed("U").empty());
    EXPECT_TRUE(w.layouts.list().empty());
    EXPECT_EQ(mode(w.device), fs::perms(0755));
    w.saveSnapshot();
    for (const fs::path& folder : {w.data, w.snapshotsRoot, w.device}) EXPECT_EQ(mode(folder), fs::perms(0700));
    EXPECT_EQ(mode(w.layoutsRoot), fs::perms(0755));
    w.saveLayout();
    EXPECT_EQ(mode(w.layoutsRoot), fs::perms(0700));
    EXPECT_EQ(mode(w.home), fs::perms(0755));
}

TEST(DataFolderErrorTest, NamesThePathAndComparesByValue) {
    const fs::path lock = "/data/Quorvane/Snapshots/U/.write-lock";
    EXPECT_EQ(DataFolderError::symbolicLink(lock).description(), lock.string() + " is a symbolic link");
    EXPECT_EQ(DataFolderError::notRegularFile(lock).description(), lock.string() + " is not a regular file");
    EXPECT_EQ(DataFolderError::notFolder(lock).description(), lock.string() + " is not a folder");
    EXPECT_EQ(DataFolderError::otherOwner(lock).description(), lock.string() + " belongs to another user");
    EXPECT_STREQ(DataFolderError::otherOwner(lock).what(), (lock.string() + " belongs to another user").c_str());
    EXPECT_EQ(DataFolderError::symbolicLink(lock), DataFolderError::symbolicLink(lock));
    EXPECT_FALSE(DataFolderError::symbolicLink(lock) == DataFolderError::notRegularFile(lock));
    EXPECT_FALSE(DataFolderError::symbolicLink(lock) == DataFolderError::symbolicLink("/elsewhere"));
}

} // namespace

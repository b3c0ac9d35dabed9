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
#include <optional>
#include <set>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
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

// The data homes the tables run in: the usual one, and one below a folder named like the
// data folder (XDG_DATA_HOME=~/projects/Quorvane/data), which must not be taken for it.
const char* const homes[] = {"share", "projects/Quorvane/data"};

// A data home with the data folder in it, and beside it a folder of someone's files
// that nothing may touch.
struct World {
    explicit World(const fs::path& homeInTemp = "share") : home(temp.path() / homeInTemp) {
        fileio::guardDataFolder(data);
        fs::create_directories(outside);
        snapshot_test::writeFile(precious, "someone's bytes");
    }

    TempFolder temp;
    fs::path home;
    fs::path data = home / "Quorvane";
    fs::path snapshotsRoot = data / "Snapshots";
    fs::path device = snapshotsRoot / "U";
    fs::path lock = device / ".write-lock";
    fs::path layoutsRoot = data / "SavedLayouts";
    fs::path outside = temp.path() / "outside";
    fs::path precious = outside / "precious";
    SnapshotStore snapshots{snapshotsRoot};
    SavedLayoutStore layouts{layoutsRoot};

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
        // A device's identifier named like the data folder does not move where the walk begins.
        {"the snapshots folder, for a device named Quorvane",
         [](World& w) {
             fs::create_directories(w.data);
             fs::create_symlink(w.outside, w.snapshotsRoot);
             return w.snapshotsRoot;
         },
         [](World& w) {
             const auto lock = [&] {
                 w.snapshots.lockDeviceForWriting("Quorvane", {::getpid(), SnapshotProvenance::cliWrite(), march4},
                                                  0.0);
             };
             EXPECT_EQ(refusal(lock), refusal([&] { w.snapshots.listed("Quorvane"); }));
             return refusal(lock);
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
        // As a save finds it when the folder is swapped after its staged file was read back.
        {"the folder a file is renamed or removed in",
         [](World& w) {
             fs::create_directories(w.data);
             fs::create_symlink(w.outside, w.layoutsRoot);
             return w.layoutsRoot;
         },
         [](World& w) {
             const fs::path staged = w.layoutsRoot / "precious";
             EXPECT_EQ(refusal([&] { fileio::removeFile(staged); }),
                       refusal([&] { fileio::renameFile(staged, w.layoutsRoot / "taken.qvlayout"); }));
             return refusal([&] { fileio::renameFile(staged, w.layoutsRoot / "taken.qvlayout"); });
         }},
    };
    for (const char* home : homes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", in " + home);
            World w(home);
            const fs::path planted = c.plant(w);
            const auto before = w.outsideNow();
            const std::string refused = c.use(w);
            EXPECT_NE(refused.find(planted.string() + " is a symbolic link"), std::string::npos) << refused;
            EXPECT_EQ(w.outsideNow(), before);
            EXPECT_TRUE(fs::is_symlink(planted));
        }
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
        // Opened without waiting: a pipe with no writer would hold a reader for ever. (The
        // store names it as that snapshot's damage.)
        {"a pipe in place of a snapshot",
         [](World& w) {
             const Snapshot saved = w.saveSnapshot();
             fs::remove(saved.url);
             EXPECT_EQ(::mkfifo(saved.url.c_str(), 0600), 0);
             return saved.url;
         },
         [](World& w) { fileio::readFile(w.snapshots.listed("U").at(0).url, SnapshotStore::maximumSnapshotBytes); },
         DataFolderError::notRegularFile},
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

// Another user's folders and files. As root they are this user's given to "nobody". Without
// root the test enters a user namespace of its own (where this user is root) in a child
// process, and puts a folder or file of the system's root there by a read-only bind mount:
// root is not mapped in the namespace, so they are another user's; the mount goes with the
// child.
class AnotherUser {
public:
    // Gives what stands at the path to another user.
    void plant(const fs::path& path) const {
        if (!inNamespace_) {
            ASSERT_EQ(::chown(path.c_str(), otherUser, otherUser), 0);
            return;
        }
        const bool folder = fs::is_directory(fs::symlink_status(path));
        const fs::path& source = folder ? rootFolder_ : rootFile_;
        ASSERT_EQ(::mount(source.c_str(), path.c_str(), nullptr, MS_BIND | MS_REC, nullptr), 0) << std::strerror(errno);
        ASSERT_EQ(::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
    }

    // Runs the body with this user able to plant another user's entries; skips the test
    // when that cannot be had.
    static void run(const std::function<void(const AnotherUser&)>& body) {
        if (::geteuid() == 0) {
            body(AnotherUser(false));
            return;
        }
        AnotherUser other(true);
        if (other.rootFolder_.empty() || other.rootFile_.empty())
            GTEST_SKIP() << "no folder and file of root's to show as another user's";
        constexpr int unavailable = 77;
        const pid_t child = snapshot_test::spawn([&] {
            if (!enterNamespace()) return unavailable;
            body(other);
            return ::testing::Test::HasFailure() ? 1 : 0;
        });
        const int status = snapshot_test::waitExit(child);
        if (status == unavailable) GTEST_SKIP() << "neither root nor a user namespace to act as another user";
        EXPECT_EQ(status, 0) << "the checks in the user namespace failed (above)";
    }

private:
    explicit AnotherUser(bool inNamespace) : inNamespace_(inNamespace) {
        if (!inNamespace_) return;
        const auto roots = [](std::initializer_list<const char*> candidates, bool folder) {
            for (const char* candidate : candidates) {
                struct stat info {};
                if (::stat(candidate, &info) == 0 && info.st_uid == 0 && S_ISDIR(info.st_mode) == folder)
                    return fs::path(candidate);
            }
            return fs::path();
        };
        rootFolder_ = roots({"/mnt", "/srv", "/media", "/opt", "/usr/share"}, true);
        rootFile_ = roots({"/etc/passwd", "/etc/group", "/etc/hostname"}, false);
    }

    static bool writeText(const char* file, const std::string& text) {
        const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        return written;
    }

    // This user as root of a user and mount namespace of the child's own.
    static bool enterNamespace() {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        if (!writeText("/proc/self/setgroups", "deny") ||
            !writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
        // Nothing mounted here reaches the parent's namespace.
        return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }

    bool inNamespace_;
    fs::path rootFolder_;
    fs::path rootFile_;
};

TEST(AnotherUserTest, WhatAnotherUserOwnsIsRefusedByNameAndLeftAsItWas) {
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
        // Its owner's writer may hold it still: replaced, both would write at once.
        {"the write lock",
         [](World& w) {
             w.lockDevice();
             return w.lock;
         },
         [](World& w) { w.lockDevice(); }},
        // A device's identifier named like the data folder does not move where the walk begins.
        {"the snapshots folder, for a device named Quorvane",
         [](World& w) {
             fs::create_directories(w.snapshotsRoot);
             ::chmod(w.snapshotsRoot.c_str(), 0777);
             return w.snapshotsRoot;
         },
         [](World& w) {
             w.snapshots.lockDeviceForWriting("Quorvane", {::getpid(), SnapshotProvenance::cliWrite(), march4}, 0.0);
         }},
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
    AnotherUser::run([&](const AnotherUser& other) {
        for (const char* home : homes) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + ", in " + home);
                World w(home);
                const fs::path planted = c.plant(w);
                other.plant(planted);
                const auto before = w.outsideNow();
                struct stat was {};
                ::lstat(planted.c_str(), &was);
                ASSERT_NE(was.st_uid, ::geteuid());
                try {
                    c.use(w);
                    ADD_FAILURE() << "not refused";
                } catch (const DataFolderError& error) {
                    EXPECT_EQ(error, DataFolderError::otherOwner(planted)) << error.description();
                }
                struct stat now {};
                ::lstat(planted.c_str(), &now);
                EXPECT_EQ(now.st_mode, was.st_mode);
                EXPECT_EQ(now.st_uid, was.st_uid);
                EXPECT_EQ(w.outsideNow(), before);
            }
        }
    });
}

// Acting as a process of another user takes root.
class AnotherUserProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    }
};

// With the folders private, another user cannot open the lock file at all, so cannot
// hold a device busy by locking a descriptor of it.
TEST_F(AnotherUserProcessTest, AnotherUserCannotOpenTheLockToBlockWrites) {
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
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(0), mode_t(0777)}) {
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

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_ino;
}

// Each entry's kind, mode and owner, the link itself when it is one.
std::vector<std::string> kindsAndOwners(std::initializer_list<fs::path> paths) {
    std::vector<std::string> found;
    for (const fs::path& path : paths) {
        struct stat info {};
        ::lstat(path.c_str(), &info);
        found.push_back(std::to_string(info.st_mode) + ":" + std::to_string(info.st_uid));
    }
    return found;
}

// Above the data folder the path is the user's own, whatever its folders are named: a folder
// named like the data folder there is neither tightened nor judged, and may be a link or
// another user's. The data folder is the one the program computed, and is guarded.
TEST(DataFolderTest, FoldersAboveTheDataFolderAreTheUsersOwnWhateverTheirName) {
    struct Case {
        const char* name;
        // Leaves the folders above as the case has them.
        std::function<void(World&, const fs::path& namesake)> plant;
        bool asRoot; // another user's folder can be made only as root
    };
    const std::vector<Case> cases = {
        {"wider than private",
         [](World& w, const fs::path& namesake) {
             ::chmod(namesake.c_str(), 0755);
             ::chmod(w.home.c_str(), 0777);
         },
         false},
        {"a link",
         [](World& w, const fs::path& namesake) {
             fs::create_directories(w.temp.path() / "elsewhere");
             fs::remove(w.home);
             fs::create_symlink(w.temp.path() / "elsewhere", w.home);
             ::chmod(namesake.c_str(), 0755);
         },
         false},
        {"another user's",
         [](World& w, const fs::path& namesake) {
             ::chmod(w.home.c_str(), 0755);
             ASSERT_EQ(::chown(namesake.c_str(), otherUser, otherUser), 0);
             ASSERT_EQ(::chown(w.home.c_str(), otherUser, otherUser), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asRoot && ::geteuid() != 0) continue;
        World w("projects/Quorvane/data");
        const fs::path namesake = w.home.parent_path();
        fs::create_directories(w.home);
        c.plant(w, namesake);
        const auto before = kindsAndOwners({namesake, w.home});
        const auto writeEverything = [&w] {
            w.saveSnapshot();
            w.lockDevice();
            w.saveLayout();
        };
        EXPECT_NO_THROW(writeEverything());
        EXPECT_EQ(kindsAndOwners({namesake, w.home}), before);
        EXPECT_EQ(modeOf(w.data), 0700u);
        EXPECT_EQ(w.snapshots.listed("U").size(), 1u);
        EXPECT_EQ(w.layouts.list().size(), 1u);
    }
}

// The program's data folder is the one it computes from XDG_DATA_HOME, guarded once computed
// however the folders above it are named; a root is no data folder.
TEST(DataFolderTest, TheProgramsDataFolderIsTheOneItComputes) {
    TempFolder temp;
    const fs::path home = temp.path() / "projects" / "Quorvane" / "data";
    const fs::path outside = temp.path() / "outside";
    fs::create_directories(home / "Quorvane");
    fs::create_directories(outside);
    fs::create_symlink(outside, home / "Quorvane" / "Snapshots");
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    EXPECT_EQ(fileio::dataFolder(), home / "Quorvane");
    EXPECT_EQ(SnapshotStore::defaultRoot(), home / "Quorvane" / "Snapshots");
    EXPECT_EQ(refusal([] { SnapshotStore().deviceIdentifiers(); }),
              (home / "Quorvane" / "Snapshots").string() + " is a symbolic link");
    if (saved) ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
    EXPECT_THROW(fileio::guardDataFolder("/"), std::invalid_argument);
    EXPECT_THROW(fileio::guardDataFolder(""), std::invalid_argument);
}

// A folder named like the data folder on a path outside every data folder is only a name: a
// file given by path (to compare, say) is reached through links as its owner laid it out.
TEST(DataFolderTest, ANameAloneMakesNoDataFolder) {
    TempFolder temp;
    const fs::path real = temp.path() / "real";
    fs::create_directories(real);
    snapshot_test::writeFile(real / "layout.plist", "bytes");
    fs::create_directories(temp.path() / "Quorvane");
    fs::create_symlink(real, temp.path() / "Quorvane" / "linked");
    EXPECT_EQ(fileio::readText(temp.path() / "Quorvane" / "linked" / "layout.plist"), "bytes");
}

// The working folder, for as long as it lives: `folder`.
class WorkingFolder {
public:
    explicit WorkingFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
    ~WorkingFolder() { fs::current_path(before_); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    fs::path before_;
};

// One data folder however its path is written, by the guard or by a store (XDG_DATA_HOME may
// hold "./" or "x/.." with x a real folder, or a relative path): a link in its place, or in
// place of a folder in it, is refused by the name the store was given, and nothing is written
// where it leads. So is a path through a folder not made yet ("new/.."), which the kernel
// reaches once a write has made it.
TEST(DataFolderTest, TheDataFolderIsOneWhateverFormItsPathIsWrittenIn) {
    struct Case {
        const char* guarded;           // as given to the guard, below the temporary folder
        const char* used;              // as the stores are given it
        const char* named;             // the data folder as a refusal names it
        const char* working = nullptr; // below the temporary folder, when `used` is relative to it
    };
    const Case cases[] = {
        {"share/Quorvane", "share/Quorvane", "share/Quorvane"},
        {"share/./Quorvane", "share/Quorvane", "share/Quorvane"},
        {"share/x/../Quorvane", "share/Quorvane", "share/Quorvane"},
        {"share/Quorvane/.", "share/Quorvane", "share/Quorvane"},
        {"share//Quorvane/", "share/Quorvane", "share/Quorvane"},
        {"share/Quorvane", "share/./Quorvane", "share/Quorvane"},
        {"share/./Quorvane", "share/x/../Quorvane", "share/x/../Quorvane"},
        {"share/Quorvane", "share/new/../Quorvane", "share/new/../Quorvane"},
        {"share/Quorvane", "Quorvane", "./Quorvane", "share"},
        {"share/Quorvane", "./Quorvane", "./Quorvane", "share"},
    };
    for (const Case& c : cases) {
        for (const bool atTheDataFolder : {true, false}) {
            SCOPED_TRACE(std::string(c.guarded) + " guarded, " + c.used + " used" +
                         (c.working ? std::string(" in ") + c.working : std::string()) + ", the link at " +
                         (atTheDataFolder ? "the data folder" : "its Snapshots folder"));
            TempFolder temp;
            const fs::path data = temp.path() / "share" / "Quorvane";
            fs::create_directories(data.parent_path());
            const std::optional<WorkingFolder> working =
                c.working ? std::make_optional<WorkingFolder>(temp.path() / c.working) : std::nullopt;
            const fs::path used = c.working ? fs::path(c.used) : temp.path() / c.used;
            const fs::path outside = temp.path() / "outside";
            fs::create_directories(outside / "Snapshots");
            fs::create_directories(data.parent_path() / "x");
            if (!atTheDataFolder) fs::create_directories(data);
            const fs::path link = atTheDataFolder ? data : data / "Snapshots";
            fs::create_symlink(atTheDataFolder ? outside : outside / "Snapshots", link);
            EXPECT_NO_THROW(fileio::guardDataFolder(temp.path() / c.guarded));

            const fs::path named = c.working ? fs::path(c.named) : temp.path() / c.named;
            const std::string expected =
                (atTheDataFolder ? named : named / "Snapshots").string() + " is a symbolic link";
            EXPECT_EQ(refusal([&] {
                          SnapshotStore(used / "Snapshots")
                              .saveEncoded(Bytes{1}, "U", "x", march4, SnapshotProvenance::app());
                      }),
                      expected);
            // A file of the data folder's own is opened from the folder above it.
            if (atTheDataFolder) {
                EXPECT_EQ(refusal([&] { fileio::writeNewFile(used / "settings", Bytes{1}); }), expected);
            }
            EXPECT_TRUE(fs::is_empty(outside / "Snapshots"));
            EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
        }
    }
}

// A data home below the temporary folder as the case spells it: "{t}" stands for the
// temporary folder, and a spelling without it is taken below that folder.
fs::path spelled(const fs::path& temp, const std::string& spelling) {
    const auto at = spelling.find("{t}");
    if (at == std::string::npos) return temp / spelling;
    return spelling.substr(0, at) + temp.string() + spelling.substr(at + 3);
}

// Every entry below the folder, links not followed, each with its kind.
std::set<std::string> entriesBelow(const fs::path& folder) {
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        found.insert(entry.path().string() + (entry.is_symlink() ? " link" : entry.is_directory() ? " folder" : ""));
    return found;
}

// The folders above the data folder: real ones, "g/link" leading to "outside/inner" (so that
// "g/link/.." is "outside", never "g"), and "linked" leading to "share".
void layFoldersAbove(const fs::path& temp) {
    fs::create_directories(temp / "share" / "x");
    fs::create_directories(temp / "outside" / "inner");
    fs::create_directories(temp / "g");
    fs::create_symlink("../outside/inner", temp / "g" / "link");
    fs::create_symlink("share", temp / "linked");
}

// The data folder is the one the kernel reaches by its path, whatever the spelling: a ".."
// after a link is taken from where the link leads, and a link above the data folder is the
// person's own and followed. What one program saves through one spelling, another lists
// through any other, and only that one folder is made.
TEST(DataFolderTest, TheDataFolderIsTheOneTheKernelReachesWhateverTheSpelling) {
    struct Case {
        const char* name;
        const char* guarded; // the data home as the program computed it
        const char* used;    // as another program, or a path given, spells it
        const char* reached; // the data home the kernel reaches
    };
    const Case cases[] = {
        {"a \"..\" after a link", "g/link/../data", "g/link/../data", "outside/data"},
        {"the kernel's path used", "g/link/../data", "outside/data", "outside/data"},
        {"the kernel's path guarded", "outside/data", "g/link/../data", "outside/data"},
        {"\"//\", \"./\" and a trailing \"/\" after a link", "g//link/./../data/", "outside/data", "outside/data"},
        {"\"./\"", "share/./", "share", "share"},
        {"\"x/../\" guarded", "share/x/..", "share", "share"},
        {"\"x/../\" used", "share", "share/x/../", "share"},
        {"\"//\" and a trailing \"/\"", "share//", "share/", "share"},
        {"\"..\" above the root guarded", "/..{t}/share", "share", "share"},
        {"\"..\" above the root used", "share", "/../..{t}/share", "share"},
        {"a link above guarded", "linked", "share", "share"},
        {"a link above used", "share", "linked", "share"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.guarded + " guarded, " + c.used + " used");
        TempFolder temp;
        layFoldersAbove(temp.path());
        auto before = entriesBelow(temp.path());
        const fs::path guarded = fileio::dataFolder(spelled(temp.path(), c.guarded));
        const fs::path used = spelled(temp.path(), c.used) / "Quorvane";
        const SnapshotStore throughGuarded(guarded / "Snapshots");
        const SnapshotStore throughUsed(used / "Snapshots");

        EXPECT_NO_THROW(throughUsed.saveEncoded(Bytes{1}, "U", "one", march4, SnapshotProvenance::cliWrite()));
        EXPECT_NO_THROW(throughGuarded.saveEncoded(Bytes{2}, "U", "two", Date(march4.secondsSinceReferenceDate + 60),
                                                   SnapshotProvenance::app()));
        EXPECT_EQ(throughGuarded.listed("U").size(), 2u);
        EXPECT_EQ(throughUsed.listed("U").size(), 2u);
        const fs::path reached = temp.path() / c.reached / "Quorvane";
        std::error_code missing;
        EXPECT_EQ(std::distance(fs::directory_iterator(reached / "Snapshots" / "U", missing), fs::directory_iterator()),
                  4); // two snapshots, each with its record
        // Besides the data home and the data folder in it, nothing was made.
        const auto made = [&](const std::string& entry) {
            return entry == reached.parent_path().string() + " folder" || entry.starts_with(reached.string());
        };
        auto after = entriesBelow(temp.path());
        std::erase_if(after, made);
        std::erase_if(before, made);
        EXPECT_EQ(after, before);

        // Guarded through every spelling: a link in the folder is refused, never followed.
        fs::create_directories(temp.path() / "elsewhere");
        fs::remove_all(reached / "Snapshots");
        fs::create_directories(reached);
        fs::create_symlink(temp.path() / "elsewhere", reached / "Snapshots");
        for (const SnapshotStore* store : {&throughGuarded, &throughUsed}) {
            const std::string refused =
                refusal([&] { store->saveEncoded(Bytes{3}, "U", "x", march4, SnapshotProvenance::app()); });
            EXPECT_TRUE(refused.ends_with("/Quorvane/Snapshots is a symbolic link")) << refused;
        }
        EXPECT_TRUE(fs::is_empty(temp.path() / "elsewhere"));
    }
}

// A link at the data folder is refused, by the name the program was given, whether it leads
// somewhere or nowhere, and whatever leads to the folder above it; one that leads nowhere
// above the data folder cannot be reached, and nothing is made where it points.
TEST(DataFolderTest, ALinkAtTheDataFolderIsRefusedAndOneLeadingNowhereAboveItReachesNothing) {
    struct Case {
        const char* name;
        const char* home;   // the data home as the program computed it
        const char* link;   // where the link stands
        const char* target; // where it leads
        bool refusedAsLink; // else the folder above is unreachable
    };
    const Case cases[] = {
        {"a link at the data folder", "share", "share/Quorvane", "outside/inner", true},
        {"one leading nowhere", "share", "share/Quorvane", "outside/none", true},
        {"one beyond a \"..\" after a link", "g/link/../data", "outside/data/Quorvane", "outside/inner", true},
        {"one leading nowhere above the data folder", "gone", "gone", "outside/none", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        layFoldersAbove(temp.path());
        fs::create_directories((temp.path() / c.link).parent_path());
        fs::create_symlink(temp.path() / c.target, temp.path() / c.link);
        const auto before = entriesBelow(temp.path());
        const fs::path data = fileio::dataFolder(spelled(temp.path(), c.home));
        const fs::path above = spelled(temp.path(), c.home);
        const std::string expected =
            c.refusedAsLink ? data.string() + " is a symbolic link"
                            : std::string("another failure: ") +
                                  fs::filesystem_error("cannot reach", above,
                                                       std::make_error_code(std::errc::no_such_file_or_directory))
                                      .what();
        EXPECT_EQ(
            refusal([&] {
                SnapshotStore(data / "Snapshots").saveEncoded(Bytes{1}, "U", "x", march4, SnapshotProvenance::app());
            }),
            expected);
        EXPECT_EQ(entriesBelow(temp.path()), before);
    }
}

// The lock is written and emptied: through a hard link that would empty another file of
// the user's, so the lock is refused by name and the file left as it was.
TEST(DataFolderTest, ALockWithMoreThanOneLinkIsRefusedAndTheOtherFileLeftAsItWas) {
    struct Case {
        const char* name;
        std::function<void(World&)> plant;
    };
    const std::vector<Case> cases = {
        {"a file outside", [](World& w) { fs::create_hard_link(w.precious, w.lock); }},
        {"a snapshot beside it",
         [](World& w) {
             const Snapshot saved = w.saveSnapshot();
             fs::create_hard_link(saved.url, w.lock);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        fs::create_directories(w.device);
        ::chmod(w.precious.c_str(), 0644);
        c.plant(w);
        const std::string held = snapshot_test::readFile(w.lock);
        const mode_t mode = modeOf(w.lock);
        const auto before = w.outsideNow();
        EXPECT_EQ(refusal([&] { w.lockDevice(); }), w.lock.string() + " has more than one link");
        EXPECT_EQ(snapshot_test::readFile(w.lock), held);
        EXPECT_EQ(modeOf(w.lock), mode);
        EXPECT_EQ(w.outsideNow(), before);
    }
}

// A cache file is written where it stands: through a hard link that would overwrite
// another file of the user's, so the write is refused by name before a byte changes.
TEST(DataFolderTest, ACacheFileWithMoreThanOneLinkIsRefusedAndTheOtherFileLeftAsItWas) {
    struct Case {
        const char* name;
        // The file the cache file's name is linked to.
        std::function<fs::path(World&)> target;
    };
    const std::vector<Case> cases = {
        {"a file outside", [](World& w) { return w.precious; }},
        {"another cache file",
         [](World& w) {
             const fs::path other = w.data / "IconCache" / "U" / "com.b.png";
             snapshot_test::writeFile(other, "another icon");
             return other;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        const fs::path cache = w.data / "IconCache" / "U";
        const fs::path file = cache / "com.a.png";
        fs::create_directories(cache);
        const fs::path target = c.target(w);
        ::chmod(target.c_str(), 0644);
        fs::create_hard_link(target, file);
        const std::string held = snapshot_test::readFile(target);
        const auto before = w.outsideNow();
        EXPECT_EQ(refusal([&] { fileio::writeFile(file, Bytes{1, 2, 3}); }), file.string() + " has more than one link");
        EXPECT_EQ(snapshot_test::readFile(target), held);
        EXPECT_EQ(modeOf(target), mode_t(0644));
        EXPECT_EQ(w.outsideNow(), before);
    }
}

// Another user's file at a cache file's name is refused before it is emptied. Giving a
// writable file away takes root.
TEST(AnotherUserTest, AnotherUsersCacheFileIsRefusedBeforeAByteChanges) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a writable file to another user";
    World w;
    const fs::path file = w.data / "IconCache" / "U" / "com.a.png";
    fs::create_directories(file.parent_path());
    snapshot_test::writeFile(file, "another user's bytes");
    ASSERT_EQ(::chown(file.c_str(), otherUser, otherUser), 0);
    const std::string refused = refusal([&] { fileio::writeFile(file, Bytes{1, 2, 3}); });
    EXPECT_EQ(refused, DataFolderError::otherOwner(file).description());
    EXPECT_EQ(snapshot_test::readFile(file), "another user's bytes");
}

// A cache file of the user's own is replaced where it stands, a longer one cut to the new bytes.
TEST(DataFolderTest, ACacheFileOfTheUsersIsRewrittenInPlace) {
    World w;
    const fs::path file = w.data / "IconCache" / "U" / "com.a.png";
    fs::create_directories(file.parent_path());
    snapshot_test::writeFile(file, "a longer icon than the next");
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    fileio::writeFile(file, Bytes{'n', 'e', 'w'});
    EXPECT_EQ(snapshot_test::readFile(file), "new");
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

// A lock someone else could have opened while it was wider is made anew before it is
// taken, so a descriptor of the old one, locked, holds no write out.
TEST(DataFolderTest, ALockNotPrivateIsReplacedBeforeItIsTaken) {
    for (const mode_t wider : {mode_t(0666), mode_t(0644), mode_t(0700)}) {
        SCOPED_TRACE(wider);
        World w;
        w.lockDevice();
        ASSERT_EQ(::chmod(w.lock.c_str(), wider), 0);
        const ino_t old = inodeOf(w.lock);
        snapshot_test::LockHolder holder(w.lock);
        EXPECT_NO_THROW(w.lockDevice());
        EXPECT_NE(inodeOf(w.lock), old);
        EXPECT_EQ(modeOf(w.lock), 0600u);
        EXPECT_TRUE(fileio::listNames(w.device) == std::vector<std::string>{".write-lock"});
    }
}

TEST(DataFolderTest, APrivateLockOfTheUsersIsKept) {
    World w;
    w.lockDevice();
    const ino_t kept = inodeOf(w.lock);
    snapshot_test::LockHolder holder(w.lock);
    EXPECT_THROW(w.lockDevice(), DeviceBusyError);
    holder.release();
    EXPECT_NO_THROW(w.lockDevice());
    EXPECT_EQ(inodeOf(w.lock), kept);
}

// Its owner's writer may hold it still: a lock put in its place would let both write at once.
TEST_F(AnotherUserProcessTest, ALockOfAnotherUserIsRefusedAndLeftInPlace) {
    World w;
    w.lockDevice();
    ASSERT_EQ(::chown(w.lock.c_str(), otherUser, otherUser), 0);
    const ino_t old = inodeOf(w.lock);
    snapshot_test::LockHolder holder(w.lock);
    EXPECT_EQ(refusal([&] { w.lockDevice(); }), DataFolderError::otherOwner(w.lock).description());
    EXPECT_EQ(inodeOf(w.lock), old);
    struct stat now {};
    ::lstat(w.lock.c_str(), &now);
    EXPECT_EQ(now.st_uid, otherUser);
    EXPECT_EQ(holder.release(), 0);
}

// Modes the user set are theirs: a write takes away only group and other bits, and a
// write refused before it begins, or by something found on the way, changes none.
TEST(DataFolderTest, AWriteOnlyTakesBitsAwayAndARefusedOneChangesNoMode) {
    struct Case {
        const char* name;
        std::function<void(World&)> set;
        std::function<void(World&)> write;
        // The modes of the data folder, the snapshots folder and the device folder after.
        std::vector<mode_t> after;
    };
    const std::vector<Case> cases = {
        {"a write that goes on",
         [](World& w) {
             ::chmod(w.data.c_str(), 0555);
             ::chmod(w.snapshotsRoot.c_str(), 0751);
             ::chmod(w.device.c_str(), 0777);
         },
         [](World& w) { w.saveSnapshot(); },
         {0500, 0700, 0700}},
        {"a write refused while another holds the device",
         [](World& w) {
             for (const fs::path& folder : {w.data, w.snapshotsRoot}) ::chmod(folder.c_str(), 0500);
             ::chmod(w.device.c_str(), 0755);
         },
         [](World& w) {
             snapshot_test::LockHolder holder(w.lock);
             EXPECT_THROW(w.lockDevice(), DeviceBusyError);
         },
         {0500, 0500, 0755}},
        {"a write refused by a link below",
         [](World& w) {
             for (const fs::path& folder : {w.data, w.snapshotsRoot, w.device}) ::chmod(folder.c_str(), 0755);
             fs::create_symlink(w.outside, w.device / "V");
         },
         [](World& w) {
             EXPECT_EQ(refusal([&] { fileio::writeAtomically(w.device / "V" / "file", "bytes"); }),
                       (w.device / "V").string() + " is a symbolic link");
         },
         {0755, 0755, 0755}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.lockDevice();
        c.set(w);
        c.write(w);
        EXPECT_EQ((std::vector<mode_t>{modeOf(w.data), modeOf(w.snapshotsRoot), modeOf(w.device)}), c.after);
        for (const fs::path& folder : {w.data, w.snapshotsRoot, w.device}) ::chmod(folder.c_str(), 0700);
    }
}

// Folders made under a umask that leaves their owner no bits would fail every later call.
TEST(DataFolderTest, FoldersMadeOnTheWayAreUsableUnderAnyUmask) {
    World w;
    const mode_t previous = ::umask(0777);
    EXPECT_NO_THROW({
        w.saveSnapshot();
        w.lockDevice();
        w.saveLayout();
    });
    ::umask(previous);
    for (const fs::path& folder : {w.home, w.data, w.snapshotsRoot, w.device, w.layoutsRoot})
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    EXPECT_EQ(modeOf(w.lock), 0600u);
    EXPECT_EQ(w.snapshots.listed("U").size(), 1u);
    EXPECT_EQ(w.layouts.list().size(), 1u);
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

#pragma once

#include "support/temp_folder.h"
#include "tessellon/fileio/file_io.h"
#include "tessellon/model/plist_value.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace snapshot_test {

using test_support::TempFolder;

inline tessellon::PlistValue app(const std::string& bundle) {
    return tessellon::PlistValue::dict({{"displayIdentifier", tessellon::PlistValue::string(bundle)},
                                        {"bundleIdentifier", tessellon::PlistValue::string(bundle)}});
}

// A small icon state: the dock list, then one list per page.
inline tessellon::PlistValue iconState(std::vector<std::vector<std::string>> lists) {
    tessellon::PlistArray top;
    for (const auto& list : lists) {
        tessellon::PlistArray entries;
        for (const auto& bundle : list) entries.push_back(app(bundle));
        top.push_back(tessellon::PlistValue::array(std::move(entries)));
    }
    return tessellon::PlistValue::array(std::move(top));
}

inline tessellon::PlistValue sampleState() {
    return iconState({{"com.apple.mobilesafari"}, {"com.apple.mobilemail", "com.apple.Maps"}});
}

inline void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// An empty write lock as the programs leave it, 0600: one of any other mode is replaced, not waited on.
inline void writeLockFile(const std::filesystem::path& path) {
    writeFile(path, "");
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A pipe whose ends close with the object.
struct Pipe {
    int readEnd = -1;
    int writeEnd = -1;
    Pipe() {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
        readEnd = fds[0];
        writeEnd = fds[1];
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (readEnd >= 0) ::close(readEnd);
        readEnd = -1;
    }
    void closeWrite() {
        if (writeEnd >= 0) ::close(writeEnd);
        writeEnd = -1;
    }
    void send(const std::string& line) const {
        std::string text = line + "\n";
        ssize_t ignored = ::write(writeEnd, text.data(), text.size());
        (void)ignored;
    }
    // Blocks until a byte arrives or the other end closes; false on close.
    bool waitByte() const {
        char c;
        for (;;) {
            ssize_t got = ::read(readEnd, &c, 1);
            if (got < 0 && errno == EINTR) continue;
            return got == 1;
        }
    }
    // Everything until the write ends are closed.
    std::string readAll() const {
        std::string text;
        char buffer[4096];
        for (;;) {
            ssize_t got = ::read(readEnd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return text;
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    // True when a byte can be read right now without waiting.
    bool readable() const {
        pollfd p{readEnd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
};

// Runs `body` in a forked child; its return value is the exit status. The child
// never returns into the test framework.
inline pid_t spawn(const std::function<int()>& body) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int status = 99;
        try {
            status = body();
        } catch (...) {
            status = 98;
        }
        std::_Exit(status);
    }
    return pid;
}

inline int waitExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `body(i)` in `processes` child processes that all leave a gate together, for
// races between real processes. Each child's answer is one line; the lines come back
// in the order they arrived. A child that throws exits non-zero and gives no line.
inline std::vector<std::string> raceProcesses(int processes, const std::function<std::string(int)>& body) {
    Pipe gate;
    Pipe results;
    std::vector<pid_t> children;
    for (int i = 0; i < processes; ++i) {
        children.push_back(spawn([&, i]() {
            gate.closeWrite();
            results.closeRead();
            gate.waitByte(); // everyone leaves the gate together when it closes
            results.send(body(i));
            return 0;
        }));
    }
    gate.closeRead();
    results.closeWrite();
    gate.closeWrite();
    for (pid_t child : children) EXPECT_EQ(waitExit(child), 0);
    std::vector<std::string> lines;
    std::istringstream text(results.readAll());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

// Holds an exclusive flock on a folder in a child process until released.
class LockHolder {
public:
    explicit LockHolder(const std::filesystem::path& folder) {
        pid_ = spawn([&]() {
            locked_.closeRead();
            release_.closeWrite();
            int fd = ::open(folder.c_str(), O_RDONLY);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 2;
            locked_.send("locked");
            release_.waitByte();
            ::flock(fd, LOCK_UN);
            ::close(fd);
            return 0;
        });
        locked_.closeWrite();
        release_.closeRead();
        if (!locked_.waitByte()) throw std::runtime_error("lock holder failed");
    }
    ~LockHolder() { release(); }
    int release() {
        if (pid_ < 0) return status_;
        // A byte, not just closing: other children may hold copies of this pipe.
        release_.send("go");
        release_.closeWrite();
        status_ = waitExit(pid_);
        pid_ = -1;
        return status_;
    }

private:
    Pipe locked_;
    Pipe release_;
    pid_t pid_ = -1;
    int status_ = 0;
};

// Whether a thread of `pid` waits in the kernel's queue for a flock on the inode now.
inline bool blockedOnFlock(pid_t pid, ino_t inode) {
    const std::string pidText = std::to_string(pid);
    const std::string inodeSuffix = ":" + std::to_string(inode);
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        if (line.find("->") == std::string::npos || line.find("FLOCK") == std::string::npos) continue;
        std::istringstream fields(line.substr(line.find("->") + 2));
        std::string kind, advisory, mode, owner, device;
        fields >> kind >> advisory >> mode >> owner >> device;
        if (owner == pidText && device.size() > inodeSuffix.size() &&
            device.compare(device.size() - inodeSuffix.size(), inodeSuffix.size(), inodeSuffix) == 0)
            return true;
    }
    return false;
}

// Waits until the kernel lists process `pid` as blocked on a flock of the file
// with inode `inode` (/proc/locks marks waiters with "->"). This proves the wait
// without relying on elapsed time; the bound only keeps a broken run from hanging.
inline bool waitUntilBlockedOnFlock(pid_t pid, ino_t inode) {
    for (int attempt = 0; attempt < 60000; ++attempt) {
        if (blockedOnFlock(pid, inode)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

inline ino_t inodeOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_ino;
}

} // namespace snapshot_test

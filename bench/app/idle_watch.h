// What the preloaded measuring libraries share: waiting until the program is idle, that is
// until no thread of it but the watcher has run for a while.
#pragma once

#include <valgrind/callgrind.h>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>

namespace quorvane::bench {

// The CPU nanoseconds each thread of this process but `self` has run, by thread id (the
// kernel's run time of each, exact, unlike the tick-sampled user and system times).
inline std::map<long, long long> threadRunTimes(long self) {
    std::map<long, long long> times;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return times;
    while (dirent* e = readdir(tasks)) {
        const long tid = std::strtol(e->d_name, nullptr, 10);
        if (tid <= 0 || tid == self) continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%ld/schedstat", tid);
        if (FILE* f = std::fopen(path, "r")) {
            long long ns = 0;
            if (std::fscanf(f, "%lld", &ns) == 1) times[tid] = ns;
            std::fclose(f);
        }
    }
    closedir(tasks);
    return times;
}

// Calls `idle` on a thread of its own once the other threads of the process have together
// run less than 1 ms in `quiet`. That thread's own work is left out of callgrind's counts (it
// must be started while collection is on, as it is by default).
inline void whenIdle(std::chrono::milliseconds quiet, std::function<void()> idle) {
    std::thread([quiet, idle = std::move(idle)] {
        CALLGRIND_TOGGLE_COLLECT;
        const long self = syscall(SYS_gettid);
        auto before = threadRunTimes(self);
        long long ran = 0;
        auto since = std::chrono::steady_clock::now();
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            auto now = threadRunTimes(self);
            for (const auto& [tid, ns] : now) {
                const auto was = before.find(tid);
                ran += ns - (was == before.end() ? 0 : was->second);
            }
            before = std::move(now);
            if (ran >= 1'000'000) {
                ran = 0;
                since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - since >= quiet) {
                idle();
                return;
            }
        }
    }).detach();
}

} // namespace quorvane::bench

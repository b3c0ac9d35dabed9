#include "cli.h"

#include "tessellon/concurrency/ending_signals.h"

#include "tessellon/concurrency/work_pool.h"
#include "tessellon/fileio/file_io.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <unistd.h>

int main(int argc, char** argv) {
    // A standard stream started closed would hand its number to the next file opened.
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", O_RDWR);
    std::signal(SIGPIPE, SIG_IGN);
    // Before any thread starts, so that only the watcher below hears them.
    tessellon::blockEndingSignals();

    quorvane::cli::WriteState writing;
    // SIGTERM or SIGHUP that came during a write: the program ends with it once the write is reported.
    std::atomic<int> deferredSignal{0};
    bool told = false;
    // Ctrl+C, SIGTERM and SIGHUP end the program at once unless a write has begun: then
    // the write runs to its report, which names the snapshot that undoes it.
    const tessellon::EndingSignals signals([&](int signal) {
        std::lock_guard guard(writing.lock);
        if (!writing.underWay) {
            static const char line[] = "\n";
            if (writing.writes) {
                (void)!::write(writing.endedStream, writing.endedAnswer.data(), writing.endedAnswer.size());
            } else if (signal == SIGINT) {
                (void)!::write(2, line, sizeof line - 1);
            }
            // Before its write the lock may be held already: its record goes with the program.
            tessellon::fileio::exitEmptyingLockRecords(128 + signal);
        }
        // Ctrl+C leaves the write's own status; the others are requests to end, answered after it.
        if (signal != SIGINT) deferredSignal.store(signal);
        if (!told) {
            static const char text[] =
                "\nquorvane-cli: the write is under way and finishes with its report; it is not stopped half-way.\n";
            (void)!::write(2, text, sizeof text - 1);
            told = true;
        }
    });

    quorvane::cli::Environment environment;
    environment.context.link.executor = std::make_shared<tessellon::WorkPool>(tessellon::actionThreads);
    environment.input = &std::cin;
    environment.output = &std::cout;
    environment.error = &std::cerr;
    environment.interactive = ::isatty(0) && ::isatty(2);
    environment.showProgress = ::isatty(2);
    environment.writing = &writing;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const int status = quorvane::cli::run(arguments, environment);
    std::cout.flush();
    if (const int signal = deferredSignal.load()) return 128 + signal;
    return status;
}

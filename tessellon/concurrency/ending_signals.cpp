/*
 * Watches SIGINT, SIGTERM and SIGHUP through a signalfd that a dedicated thread polls, and uses an
 * eventfd only to wake that thread and stop it. A signalfd receives only signals that are blocked,
 * which is why blockEndingSignals must run before other threads start.
 */
#include "tessellon/concurrency/ending_signals.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace tessellon {

namespace {

sigset_t endingSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void blockEndingSignals() {
    const sigset_t set = endingSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

EndingSignals::EndingSignals(std::function<void(int signal)> heard) : heard_(std::move(heard)) {
    const sigset_t set = endingSignalSet();
    signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    // The descriptor that did open is closed before throwing, so no thread is started.
    if (signalFd_ < 0 || wakeFd_ < 0) {
        if (signalFd_ >= 0) ::close(signalFd_);
        if (wakeFd_ >= 0) ::close(wakeFd_);
        throw std::runtime_error("cannot watch for signals");
    }
    // The thread is started last, once both descriptors are valid, and it captures this.
    thread_ = std::thread([this] { watch(); });
}

EndingSignals::~EndingSignals() {
    const std::uint64_t one = 1;
    // Writing 1 to the eventfd wakes the poll; the write is retried on EINTR so that join cannot
    // wait forever.
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {}
    thread_.join();
    ::close(signalFd_);
    ::close(wakeFd_);
}

void EndingSignals::watch() {
    for (;;) {
        pollfd fds[2] = {{signalFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // The poll has no timeout; an interruption retries it, and any other error ends the
        // thread.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake is checked before the signal, so shutdown wins over a signal still pending.
        if (fds[1].revents != 0) return;
        signalfd_siginfo info{};
        // A short read is dropped without calling heard_.
        if (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
            heard_(static_cast<int>(info.ssi_signo));
    }
}

} // namespace tessellon

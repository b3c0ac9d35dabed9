/*
 * Turns termination signals into a Qt signal through a self-pipe. The asynchronous handler writes
 * each signal's number as one byte into a non-blocking pipe. A socket notifier on the read end
 * wakes the GUI thread, and drain emits received once per byte. The only state that the handler
 * and the object share is writeEnd, which is set before the handlers are installed.
 */
#include "app/core/termination_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace quorvane {

namespace {

constexpr int handledSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The pipe's writing end, for the handler.
volatile std::sig_atomic_t writeEnd = -1;

// errno is saved and restored because the handler can interrupt code between a failing call and
// its errno check; write is async-signal-safe.
extern "C" void noteTerminationSignal(int signal) {
    const int savedErrno = errno;
    const auto number = static_cast<unsigned char>(signal);
    // A full pipe already holds a request to end; this one adds nothing.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &number, 1);
    errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    // Non-blocking, so the handler never stalls on a full pipe and drain's loop ends on an empty
    // one; O_CLOEXEC keeps both ends out of child processes.
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot make the signal pipe");
    writeEnd = pipe_[1];
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::drain);
    struct sigaction action {};
    action.sa_handler = noteTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by these signals resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signal : handledSignals) ::sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    // The defaults come back before writeEnd is cleared and the pipe closed, so later signals no
    // longer reach the handler.
    for (const int signal : handledSignals) std::signal(signal, SIG_DFL);
    writeEnd = -1;
    delete notifier_;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

// Reads up to 16 bytes at a time until read returns 0 or fails on the empty non-blocking pipe,
// retrying only on EINTR; each byte becomes one received emission, in arrival order.
void TerminationSignals::drain() {
    unsigned char numbers[16];
    for (;;) {
        const ssize_t count = ::read(pipe_[0], numbers, sizeof numbers);
        if (count <= 0) {
            if (count < 0 && errno == EINTR) continue;
            return;
        }
        for (ssize_t i = 0; i < count; ++i) emit received(numbers[i]);
    }
}

}  // namespace quorvane

#pragma once

#include "shown_stream.h"

#include "tessellon/actions/action_context.h"

#include <istream>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace quorvane::cli {

// The library's names, read as this program's own.
using namespace tessellon;

// What the program's exit status says.
enum ExitStatus : int {
    exitSuccess = 0,      // done; a write verified clean
    exitUnverified = 1,   // a write that ended unclean or could not be verified
    exitRefused = 2,      // refused before anything was written, a wrong command line included
    exitDevice = 4,       // no device, or the device link failed
    exitInterrupted = 130 // Ctrl+C before a write started
};

// Whether a write is under way, shared with the thread that hears Ctrl+C, SIGTERM and
// SIGHUP. That thread ends the program at once while none is, holding `lock`, so that a
// write cannot begin in between.
struct WriteState {
    std::mutex lock;
    bool underWay = false; // under `lock`
    // The command writes to a device: ended before its write, it says that nothing was
    // written, which its exit status alone does not tell from a write finished first.
    bool writes = false; // under `lock`
    // What the command answers when it is ended before its write, as its other failures are
    // printed, and the stream it goes to (1 for --json, 2 for a person's lines).
    std::string endedAnswer; // under `lock`
    int endedStream = 2;     // under `lock`

    void set(bool value) {
        std::lock_guard guard(lock);
        underWay = value;
    }
    bool get() {
        std::lock_guard guard(lock);
        return underWay;
    }
    void setWrites() {
        std::lock_guard guard(lock);
        writes = true;
    }
    // The command has reported what it did: nothing is left to tell of a write not begun.
    void finish() {
        std::lock_guard guard(lock);
        underWay = false;
        writes = false;
    }
    void setEndedAnswer(int stream, std::string answer) {
        std::lock_guard guard(lock);
        endedStream = stream;
        endedAnswer = std::move(answer);
    }
};

// Everything a command reaches outside itself. The program's: the real multiplexer,
// real sleeps and the user's data folder, the standard streams.
struct Environment {
    // Link, data folder and clock for the actions; the writer's provenance is set per write.
    ActionContext context;
    std::istream* input = nullptr;
    // Standard output as it is, for data: --json, a layout as a spec, JSON or property list.
    std::ostream* output = nullptr;
    // Standard error; while run() runs, shownError, so that nothing reaches it uncleaned.
    std::ostream* error = nullptr;
    // People's lines on their way to standard output and standard error, each line cleaned
    // there (ShownStream); set by run() for the command.
    ShownStream* shownOutput = nullptr;
    ShownStream* shownError = nullptr;
    // Standard input and standard error are a terminal: a write may be confirmed there.
    bool interactive = false;
    // Standard error is a terminal: long steps show their progress on it.
    bool showProgress = false;
    // Raised once a write has begun (its check for changes since the plan passed, its
    // snapshot next) until it has been reported, so that a signal lets it finish; before,
    // a signal ends the program with nothing written. May stay null.
    WriteState* writing = nullptr;
    // Set when a write reaches its write step: from then on the device may hold it.
    bool writeStarted = false;
};

// Runs one command line (without the program name) and gives the exit status.
int run(const std::vector<std::string>& arguments, Environment& environment);

const std::string& usageText();
const std::string& versionText();

} // namespace quorvane::cli

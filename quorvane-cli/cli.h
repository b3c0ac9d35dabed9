#pragma once

#include "quorvane-mcp/server_context.h"

#include <atomic>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace tessellon::cli {

// What the program's exit status says.
enum ExitStatus : int {
    exitSuccess = 0,      // done; a write verified clean
    exitUnverified = 1,   // a write that ended unclean or could not be verified
    exitRefused = 2,      // refused before anything was written
    exitUsage = 2,        // the command line was wrong, as the app and the server say it
    exitDevice = 4,       // no device, or the device link failed
    exitInterrupted = 130 // Ctrl+C before a write started
};

// Everything a command reaches outside itself. The program's: the real multiplexer,
// real sleeps and the user's data folder, the standard streams.
struct Environment {
    // Link, data folder and clock as the agent server's tools use them.
    quorvane::mcp::ServerContext server;
    std::istream* input = nullptr;
    std::ostream* output = nullptr;
    std::ostream* error = nullptr;
    // Standard input and standard error are a terminal: a write may be confirmed there.
    bool interactive = false;
    // Standard error is a terminal: long steps show their progress on it.
    bool showProgress = false;
    // Raised from the moment a write is under way until it has been reported, so that
    // Ctrl+C lets it finish; may stay null.
    std::atomic<bool>* writing = nullptr;
    // Set when a write reaches its write step: from then on the device may hold it.
    bool writeStarted = false;
};

// Runs one command line (without the program name) and gives the exit status.
int run(const std::vector<std::string>& arguments, Environment& environment);

const std::string& usageText();
const std::string& versionText();

} // namespace tessellon::cli

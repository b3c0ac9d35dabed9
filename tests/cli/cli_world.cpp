/*
 * Runs quorvane-cli for tests in two ways and returns a CliRun holding the exit status and
 * everything written to standard output and error. runCli calls quorvane::cli::run in process,
 * with string streams and an Environment aimed at the world's simulator socket and data folder.
 * runCliProgram starts the built binary as a child process, with XDG_DATA_HOME set to the world's
 * data folder. cliPhone builds the simulated phone most tests attach, swapFirstTwo turns a spec
 * into one that differs from the device, and writeTextFile leaves a file for commands that take
 * paths.
 */
#include "cli_world.h"

#include "cli.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>

namespace quorvane::testing {

const std::string& cliPath() {
    // Built once, on the first call, from the build folder compiled in; later calls return the
    // same string.
    static const std::string path = std::string(QUORVANE_BINARY_DIR) + "/bin/quorvane-cli";
    return path;
}

CliRun runCli(DeviceWorld& world, const std::vector<std::string>& arguments, const std::string& input,
              Terminal terminal) {
    quorvane::cli::Environment environment;
    environment.context.link.socketPath = world.simulator().socketPath();
    // A sleeper that returns at once, so waits between retries cost the test no time.
    environment.context.link.sleeper = [](double) {};
    // The same folder the tests' snapshot and saved-layout stores open, so records the tests write
    // and records the command writes are the same ones.
    environment.context.dataRoot = std::filesystem::path(world.dataHome()) / "Quorvane";
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    // The streams and the write state live on this stack frame; the environment only points at
    // them, so they must outlive the call to run.
    quorvane::cli::WriteState writing;
    environment.input = &in;
    environment.output = &out;
    environment.error = &err;
    environment.interactive = terminal.interactive;
    environment.showProgress = terminal.progress;
    environment.writing = &writing;
    CliRun run;
    run.status = quorvane::cli::run(arguments, environment);
    run.out = out.str();
    run.err = err.str();
    // After run returns, no write may still be flagged as under way.
    EXPECT_FALSE(writing.get()) << "the write flag outlived the command";
    {
        // Its report is out: a signal now would say nothing was written, after a write too.
        std::lock_guard guard(writing.lock);
        EXPECT_FALSE(writing.writes) << "the command was still said to be before its write once it had reported";
    }
    // The status and both streams' text are copied out before the streams go out of scope.
    return run;
}

CliRun runCliProgram(const DeviceWorld& world, const std::vector<std::string>& arguments, const std::string& input) {
    std::vector<std::string> argv = {cliPath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess process(argv, {"XDG_DATA_HOME=" + world.dataHome()});
    process.write(input);
    // Closing input gives the program end of file, so a command reading a spec from "-" stops
    // waiting.
    process.closeInput();
    CliRun run;
    run.out = process.readRemainingOutput(std::chrono::seconds(120));
    while (auto line = process.readErrorLine(std::chrono::seconds(5))) run.err += *line + "\n";
    run.status = process.wait(std::chrono::seconds(120));
    return run;
}

simdevice::DeviceScenario cliPhone(const std::string& udid) {
    // The dock holds Phone; the first page holds Safari, Messages, a Tools folder with Calculator,
    // and a medium Weather widget; the second page holds Notes and Maps.
    return phone(udid,
                 {{"com.apple.mobilephone", "Phone"},
                  {"com.apple.mobilesafari", "Safari"},
                  {"com.apple.MobileSMS", "Messages"},
                  {"com.apple.mobilenotes", "Notes"},
                  {"com.apple.calculator", "Calculator"},
                  {"com.apple.Maps", "Maps"},
                  {"com.apple.weather", "Weather"}},
                 iconState({{appEntry("com.apple.mobilephone", "Phone")},
                            {appEntry("com.apple.mobilesafari", "Safari"), appEntry("com.apple.MobileSMS", "Messages"),
                             folderEntry("Tools", {appEntry("com.apple.calculator", "Calculator")}),
                             widgetEntry("5B1E4C1A-2D7F-4B55-9C3E-0A1B2C3D4E5F", "medium", "com.apple.weather")},
                            {appEntry("com.apple.mobilenotes", "Notes"), appEntry("com.apple.Maps", "Maps")}}));
}

std::string swapFirstTwo(const std::string& spec) {
    Json edited = Json::parse(spec);
    // at() throws if "pages" or "items" is missing, so a spec without a first page with items
    // stops the test.
    Json& items = edited.at("pages")[0].at("items");
    // operator[] on a non-const array grows it with nulls, so a page with fewer than two items
    // gains null items.
    std::swap(items[0], items[1]);
    return edited.dump(2);
}

std::string writeTextFile(const std::string& folder, const std::string& name, const std::string& text) {
    const std::string path = folder + "/" + name;
    // The temporary stream flushes and closes at the end of this statement; binary mode keeps the
    // text byte for byte, and a failed open goes unreported.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

} // namespace quorvane::testing

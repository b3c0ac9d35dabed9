#pragma once
// Runs quorvane-cli's commands against simulated devices: in process through
// quorvane::cli::run, or as the real program behind a private "/var/run/usbmuxd".

#include "mcp/device_world.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace quorvane::testing {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;

    Json json() const { return Json::parse(out); }
};

// What the command sees of a terminal: standard input and error, or neither.
struct Terminal {
    bool interactive = false;
    bool progress = false;
};

// In process: the simulator's own socket, the world's data folder, instant sleeps.
CliRun runCli(DeviceWorld& world, const std::vector<std::string>& arguments, const std::string& input = "",
              Terminal terminal = {});

// The program, with XDG_DATA_HOME set to the world's data folder; it reaches "/var/run/usbmuxd".
CliRun runCliProgram(const DeviceWorld& world, const std::vector<std::string>& arguments,
                     const std::string& input = "");

const std::string& cliPath();

// A phone with a folder, a widget and a second page, all apps installed.
simdevice::DeviceScenario cliPhone(const std::string& udid);

// A spec with the first two items of its first page swapped.
std::string swapFirstTwo(const std::string& spec);

std::string writeTextFile(const std::string& folder, const std::string& name, const std::string& text);

} // namespace quorvane::testing

#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tessellon {

// The release of both programs and of the package they ship in.
const char* productVersion();

// What a program's arguments (without the program's name) ask for. --help or -h wins over
// --version wherever they stand; any other argument makes a usage error.
struct CommandLine {
    enum class Request { run, help, version, usageError };
    Request request = Request::run;
    // The first argument not understood, for the usage error.
    std::string unknown;
};

CommandLine readCommandLine(const std::vector<std::string>& arguments);

// Answers --help (usage on `out`), --version ("<program> <version>" on `out`) and usage errors
// (the offending argument and the usage on `err`). Gives the exit status when the program
// should stop there: 0 after help or version, 2 after a usage error; nothing to run on.
std::optional<int> answerCommandLine(const CommandLine& line, std::string_view program, std::string_view usage,
                                     std::ostream& out, std::ostream& err);

} // namespace tessellon

/*
 * readCommandLine reduces the argument list to one request, and answerCommandLine turns that
 * request into output and an exit status, or nothing when the program should run.
 */
#include "tessellon/diagnostics/command_line.h"

#include "quorvane/version.h"

namespace tessellon {

const char* productVersion() { return QUORVANE_VERSION; }

CommandLine readCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    for (const auto& argument : arguments) {
        // Help returns at once and drops any version request or unknown argument.
        if (argument == "--help" || argument == "-h") return {CommandLine::Request::help, {}};
        if (argument == "--version") {
            line.request = CommandLine::Request::version;
        } else if (line.unknown.empty()) {
            // Only the first unknown argument is kept, and an empty one is shown as '' so the
            // message is not blank.
            line.unknown = argument.empty() ? std::string("''") : argument;
        }
    }
    // --version also wins over unknown arguments: {"x", "--version"} gives version, not
    // usageError.
    if (line.request == CommandLine::Request::run && !line.unknown.empty())
        line.request = CommandLine::Request::usageError;
    return line;
}

std::optional<int> answerCommandLine(const CommandLine& line, std::string_view program, std::string_view usage,
                                     std::ostream& out, std::ostream& err) {
    switch (line.request) {
    case CommandLine::Request::run: return std::nullopt;
    case CommandLine::Request::help:
        out << usage;
        out.flush();
        return 0;
    case CommandLine::Request::version:
        out << program << ' ' << productVersion() << '\n';
        out.flush();
        return 0;
    case CommandLine::Request::usageError:
        err << program << ": unrecognized argument " << line.unknown << "\n\n" << usage;
        err.flush();
        return 2;
    }
    // This is reached only for a value outside the enum, which is treated as a usage error.
    return 2;
}

} // namespace tessellon

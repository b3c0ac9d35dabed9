#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::cli {

// A command line that cannot be run as written.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One command line, read: the command, its words and the options.
struct Options {
    std::string command;
    std::vector<std::string> words;
    bool json = false;
    bool quiet = false;
    bool yes = false;
    bool help = false;
    bool version = false;
    std::optional<std::string> device;
    std::optional<std::string> expect;
    std::optional<std::string> format;
    // How long a write waits for another write to the same device; 0 with --no-wait.
    std::optional<double> wait;

    // Options go before or after the words; "--" ends them; "-" is a word (standard input).
    static Options parse(const std::vector<std::string>& arguments);
    // The same into `options`, which holds the command and its words even when an unknown
    // option is refused, so that the refusal can point to that command's help.
    static void parse(const std::vector<std::string>& arguments, Options& options);
    // Throws UsageError unless the words number between `least` and `most`.
    void requireWords(std::size_t least, std::size_t most, std::string_view synopsis) const;
    // Throws UsageError, naming `command`, for an option given that the command does not take
    // (besides those every command takes).
    void allowOnly(const std::vector<std::string_view>& allowed, std::string_view command) const;

private:
    std::vector<std::string> given_;
};

} // namespace quorvane::cli

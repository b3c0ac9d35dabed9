#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::testing {

// A child process with pipes on its standard input, output and error, for
// driving the real programs line by line.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void write(const std::string& bytes);
    void writeLine(const std::string& line) { write(line + "\n"); }
    void closeInput();
    // Waits until the program has read everything written to its standard input so far.
    bool inputRead(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // One line of standard output without its line feed; nothing on time-out or end of output.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // One line of standard error.
    std::optional<std::string> readErrorLine(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Everything left on standard output until it closes.
    std::string readRemainingOutput(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Waits for the exit and gives the status (-1 when killed by a signal).
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    int pid() const { return pid_; }

private:
    std::optional<std::string> readLineFrom(int fd, std::string& buffer, std::chrono::milliseconds timeout);

    int pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string outBuffer_;
    std::string errBuffer_;
    bool exited_ = false;
    int status_ = 0;
};

} // namespace quorvane::testing

/*
 * Runs a child program for tests, with pipes on its standard input, output and error and the
 * parent's environment plus overrides. Output is read as lines with a deadline through one buffer
 * per stream. wait reaps the child or kills it at its deadline. The destructor closes input, kills
 * any child not yet reaped and closes the read ends. Closing input is how the child sees end of
 * file on its stdin.
 */
#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quorvane::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    // With SIGPIPE ignored, writing to a child that has exited fails with an error from write
    // instead of ending the test process.
    std::signal(SIGPIPE, SIG_IGN);
    int inPipe[2], outPipe[2], errPipe[2];
    // O_CLOEXEC keeps the pipes from leaking into the executed program; only the copies that dup2
    // places on 0, 1 and 2 stay open there.
    if (::pipe2(inPipe, O_CLOEXEC) || ::pipe2(outPipe, O_CLOEXEC) || ::pipe2(errPipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const std::string& extra : extraEnv) {
        // The key keeps its '=', so PATH= does not match PATHEXT=. An override without '=' gives
        // an empty key, which matches and removes every inherited variable.
        const std::string key = extra.substr(0, extra.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.rfind(key, 0) == 0; });
        env.push_back(extra);
    }
    // The pointer arrays are built before fork, so the child only calls dup2, exec and _exit.
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // 127 is the shell's status for a command that could not be run.
    if (pid_ == 0) {
        ::dup2(inPipe[0], 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The parent closed the child's ends, so out_ and err_ reach end of file when the child exits,
    // and the child sees end of file once in_ is closed.
    in_ = inPipe[1];
    out_ = outPipe[0];
    err_ = errPipe[0];
}

// Closing input first gives the child its end of file; a child that wait already reaped is not
// signalled.
ChildProcess::~ChildProcess() {
    closeInput();
    if (!exited_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
}

// Loops over partial writes and retries after EINTR; any other error, such as EPIPE, throws.
void ChildProcess::write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("write to child failed: ") + std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
}

void ChildProcess::closeInput() {
    if (in_ >= 0) {
        ::close(in_);
        in_ = -1;
    }
}

// Polls every 5 ms until the input pipe holds no unread bytes, meaning the child has consumed
// everything written. Once in_ is closed, ioctl fails and this can only return false at the
// deadline.
bool ChildProcess::inputRead(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Either end of a pipe answers how much it holds unread.
        int unread = 0;
        if (::ioctl(in_, FIONREAD, &unread) == 0 && unread == 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Returns a buffered line without its newline, polling only for the time left before the deadline.
// At end of file or on a read error, it returns the unterminated rest, or nullopt if none is left.
// For example, buffer "a\nb" returns "a" and keeps "b".
std::optional<std::string> ChildProcess::readLineFrom(int fd, std::string& buffer, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto pos = buffer.find('\n'); pos != std::string::npos) {
            std::string line = buffer.substr(0, pos);
            buffer.erase(0, pos + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready <= 0) continue;
        char chunk[65536];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (buffer.empty()) return std::nullopt;
            std::string rest = std::move(buffer);
            buffer.clear();
            return rest;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    return readLineFrom(out_, outBuffer_, timeout);
}

std::optional<std::string> ChildProcess::readErrorLine(std::chrono::milliseconds timeout) {
    return readLineFrom(err_, errBuffer_, timeout);
}

// Gathers lines until one read times out or finds nothing left, restoring a newline after each, so
// an unterminated last line also gains one.
std::string ChildProcess::readRemainingOutput(std::chrono::milliseconds timeout) {
    std::string all;
    while (auto line = readLine(timeout)) all += *line + "\n";
    return all;
}

// Polls waitpid without blocking every 5 ms. The exit code is returned for a normal exit; -1 is
// returned for death by a signal or a kill at the deadline. The result is cached, so later calls
// return it at once.
int ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (exited_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int raw = 0;
        const pid_t r = ::waitpid(pid_, &raw, WNOHANG);
        if (r == pid_) {
            exited_ = true;
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            return status_;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            exited_ = true;
            status_ = -1;
            return status_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace quorvane::testing

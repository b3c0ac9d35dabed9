/*
 * Lets tests run external tools: executableExists checks that the file is executable, and
 * runProcess spawns argv[0] by path with stdout and stderr on two pipes. The child's environment
 * is extraEnv followed by the current one. runProcess polls both pipes until each reaches end of
 * stream or the time limit passes, and at the limit it sends SIGKILL. It then reaps the child and
 * fills ProcessResult: the collected text in every case, and the exit code only for a normal exit.
 */
#pragma once

// Runs a program with extra environment variables and collects its output, killing
// it if it outlives a generous limit (a hang must fail the test, not stall the run).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace simdevice::testing {

struct ProcessResult {
    // Also stays -1 when the spawn fails or the child ends by a signal, since WIFEXITED is false
    // then.
    int exitCode = -1; // -1 when killed or not started
    std::string out;
    std::string err;
};

inline bool executableExists(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

inline ProcessResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                                std::chrono::seconds limit = std::chrono::seconds(30)) {
    ProcessResult result;
    int out[2], err[2];
    // O_CLOEXEC keeps the read ends out of the child. The dup2 copies onto 1 and 2 do not carry
    // that flag, so the child still writes to the pipes.
    if (::pipe2(out, O_CLOEXEC) != 0) return result;
    if (::pipe2(err, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> env = extraEnv;
    // Extra entries are placed ahead of the inherited ones, so a first-match lookup such as getenv
    // sees them first.
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] must be a path.
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    // The write ends must be closed in the parent beforehand; otherwise the reads would never see
    // end of stream after the child exits.
    if (spawned != 0) {
        ::close(out[0]);
        ::close(err[0]);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool outOpen = true, errOpen = true, killed = false;
    while (outOpen || errOpen) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        // A descriptor of -1 makes poll ignore that entry once its pipe has closed.
        pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
        // A timeout or an interrupted poll just loops back to check the deadline again.
        if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            if (!fds[i].revents) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            // A read of 0 (end of stream) or an error marks that pipe closed; the loop ends when
            // both are closed.
            if (n <= 0) (i == 0 ? outOpen : errOpen) = false;
            else (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!killed && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

} // namespace simdevice::testing

#include "quorvane-mcp/mcp_server.h"
#include "tessellon/concurrency/ending_signals.h"

#include "tessellon/concurrency/work_pool.h"
#include "tessellon/diagnostics/command_line.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <stop_token>
#include <unistd.h>

namespace {

constexpr std::string_view usage =
    "Usage: quorvane-mcp [--help | --version]\n"
    "\n"
    "The Model Context Protocol server of Quorvane. It reads one JSON-RPC message per line on\n"
    "standard input and answers each on standard output, and reaches iPhones and iPads through\n"
    "usbmuxd. An agent starts it by its absolute path; run by hand it waits for input.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  print the version and exit\n";

} // namespace

int main(int argc, char** argv) {
    // A standard stream started closed would hand its number to the next file the
    // server opens (a snapshot, a lock, a device socket), and replies would land there.
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", O_RDWR);
    const auto line = tessellon::readCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (const auto status = tessellon::answerCommandLine(line, "quorvane-mcp", usage, std::cout, std::cerr))
        return *status;
    // A closed standard output must not kill the server; replies are simply lost.
    std::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Before any thread starts, so that only the watcher below hears them.
    tessellon::blockEndingSignals();
    // A host that shuts down sends SIGTERM: a write then under way is finished and
    // answered first, and one not yet begun (reading the device, or waiting for another
    // writer) is refused, having written nothing.
    std::stop_source ending;
    auto context = std::make_shared<quorvane::mcp::ServerContext>();
    context->link.writeLockStop = ending.get_token();
    context->link.executor = std::make_shared<tessellon::WorkPool>(quorvane::mcp::workThreads);
    quorvane::mcp::MCPServer server(quorvane::mcp::makeTools(context), quorvane::mcp::instructionsText());
    const tessellon::EndingSignals signals([&](int signal) {
        ending.request_stop();
        server.requestEnd(signal, [signal] { ::_exit(128 + signal); });
    });
    return server.run(stdin);
}

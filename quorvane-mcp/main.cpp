#include "quorvane-mcp/mcp_server.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main() {
    // A standard stream started closed would hand its number to the next file the
    // server opens (a snapshot, a lock, a device socket), and replies would land there.
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", O_RDWR);
    // A closed standard output must not kill the server; replies are simply lost.
    std::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    quorvane::mcp::MCPServer server(quorvane::mcp::makeTools(), quorvane::mcp::instructionsText());
    server.run(stdin);
    return 0;
}

#include "mcp_server.h"

#include <csignal>
#include <cstdio>

int main() {
    // A closed standard output must not kill the server; replies are simply lost.
    std::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    tessellon::mcp::MCPServer server(tessellon::mcp::makeTools(), tessellon::mcp::instructionsText());
    server.run(stdin);
    return 0;
}

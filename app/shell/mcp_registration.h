#pragma once

#include <QString>

#include <optional>
#include <string>

namespace quorvane {

// Where the agent server sits beside this program, and the texts that register it with an
// agent host. Paths are the file system's bytes (normally UTF-8).
class MCPRegistration {
public:
    // The server beside the program in `programFolder`, when it exists and is executable.
    static std::optional<MCPRegistration> bundled(const QString& programFolder);
    // Where the server should be.
    static QString expectedPath(const QString& programFolder);

    static std::string shellQuoted(const std::string& text);
    // One JSON string literal, quotes included; "\"\"" when the text is not valid UTF-8.
    static std::string jsonQuoted(const std::string& text);

    explicit MCPRegistration(std::string serverPath) : serverPath_(std::move(serverPath)) {}

    const std::string& serverPath() const { return serverPath_; }
    std::string claudeCodeCommand() const;
    std::string mcpServersJSON() const;

private:
    std::string serverPath_;
};

}  // namespace quorvane

/*
 * Tests the quoting and lookup helpers of MCPRegistration. A table of paths pins down shellQuoted,
 * which leaves a path of safe characters bare and otherwise wraps it in single quotes, and
 * jsonQuoted, which adds double quotes and escapes quotes, backslashes and control characters. The
 * snippet test checks where each builder puts the quoted path. The last test makes real files in a
 * temporary folder to show that bundled() accepts only an executable regular file of the expected
 * name in the given directory, once the path is normalized.
 */
#include "app/shell/mcp_registration.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <QFile>

#include <filesystem>
#include <fstream>

namespace quorvane {
namespace {

TEST(MCPRegistrationTest, QuotesForTheShellAndForJSON) {
    // Each case gives one path and its expected shell and JSON forms.
    struct Case {
        std::string path;
        std::string shell;
        std::string json;
    };
    // clang-format off
    const Case cases[] = {
        {"/Applications/Quorvane.app/Contents/MacOS/quorvane-mcp", "/Applications/Quorvane.app/Contents/MacOS/quorvane-mcp",
         "\"/Applications/Quorvane.app/Contents/MacOS/quorvane-mcp\""},
        {"/opt/Tools 2/quorvane-mcp", "'/opt/Tools 2/quorvane-mcp'", "\"/opt/Tools 2/quorvane-mcp\""},
        {"/opt/Lab's Apps/quorvane-mcp", "'/opt/Lab'\\''s Apps/quorvane-mcp'", "\"/opt/Lab's Apps/quorvane-mcp\""},
        {"/home/B\xC3\xBCro/quorvane-mcp", "/home/B\xC3\xBCro/quorvane-mcp", "\"/home/B\xC3\xBCro/quorvane-mcp\""},
        {"/opt/a\"b\\c/quorvane-mcp", "'/opt/a\"b\\c/quorvane-mcp'", "\"/opt/a\\\"b\\\\c/quorvane-mcp\""},
        {"/opt/x_-.+=:@%,~/q", "/opt/x_-.+=:@%,~/q", "\"/opt/x_-.+=:@%,~/q\""},
        {"/opt/tab\there", "'/opt/tab\there'", "\"/opt/tab\\there\""},
        {"/opt/bad\xFF/q", "'/opt/bad\xFF/q'", "\"\""},
        {"/opt/\xE2\x80\xAEx\x1B[31m/q", "'/opt/\xE2\x80\xAEx\x1B[31m/q'", "\"/opt/\\u202ex\\u001b[31m/q\""},
        {"", "''", "\"\""},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Inside single quotes a quote cannot be escaped, so the shell form closes the quote, adds
        // \' and reopens it: Lab's becomes 'Lab'\''s'. An empty path becomes '' so it stays one
        // argument.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(MCPRegistration::shellQuoted(c.path), c.shell);
        EXPECT_EQ(MCPRegistration::jsonQuoted(c.path), c.json);
    }
}

TEST(MCPRegistrationTest, SnippetsCarryThePath) {
    // The space makes the shell snippet use single quotes, while the JSON snippet only wraps the
    // path in double quotes.
    const MCPRegistration r("/opt/Tools 2/quorvane-mcp");
    EXPECT_EQ(r.claudeCodeCommand(), "claude mcp add quorvane -- '/opt/Tools 2/quorvane-mcp'");
    EXPECT_EQ(r.mcpServersJSON(),
              "{\n  \"mcpServers\": {\n    \"quorvane\": {\n      \"command\": \"/opt/Tools 2/quorvane-mcp\",\n"
              "      \"args\": []\n    }\n  }\n}");
}

TEST(MCPRegistrationTest, FindsOnlyAnExecutableServerBesideTheProgram) {
    test_support::TempFolder folder("quorvane-mcp-reg");
    const QString dir = QString::fromStdString(folder.path().string());
    const auto server = folder.path() / "quorvane-mcp";
    EXPECT_FALSE(MCPRegistration::bundled(dir));
    // expectedPath removes "./sub/.." and does not require the file to exist.
    EXPECT_EQ(MCPRegistration::expectedPath(dir + "/./sub/.."), dir + "/quorvane-mcp");

    std::ofstream(server) << "#!/bin/sh\n";
    // Read and write for the owner, with no execute bit.
    std::filesystem::permissions(server, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(MCPRegistration::bundled(dir));  // present but not executable

    std::filesystem::permissions(server, std::filesystem::perms::owner_all);
    // The dotted form is accepted, and serverPath comes back in the normalized form.
    const auto found = MCPRegistration::bundled(dir + "/./sub/..");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->serverPath(), server.string());

    std::filesystem::remove(server);
    // A directory usually has execute bits set, so this case shows that bundled also requires a
    // regular file.
    std::filesystem::create_directory(server);  // a folder by that name is no server
    EXPECT_FALSE(MCPRegistration::bundled(dir));
}

}  // namespace
}  // namespace quorvane

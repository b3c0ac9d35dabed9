/*
 * Finds the quorvane-mcp executable in the program folder and renders its path two ways:
 * shell-quoted inside a "claude mcp add" command, and as a JSON string in an mcpServers block.
 * bundled gives nothing unless the file exists and is executable, and turns the path into
 * file-system bytes with QFile::encodeName.
 */
#include "app/shell/mcp_registration.h"

#include "tessellon/model/json_output.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string_view>

namespace quorvane {

namespace {

QString serverPathIn(const QString& programFolder) {
    return QDir::cleanPath(programFolder + QStringLiteral("/quorvane-mcp"));
}

// Letters, marks and numbers of any script pass, plus the ASCII punctuation listed below; a space,
// a quote, "$" or anything else forces quoting.
bool isShellSafe(UChar32 c) {
    if (c < 0) return false;  // not valid UTF-8
    switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER: return true;
    default: return c < 0x80 && std::string_view("_-./+=:@%,~").find(static_cast<char>(c)) != std::string_view::npos;
    }
}

}  // namespace

std::optional<MCPRegistration> MCPRegistration::bundled(const QString& programFolder) {
    const QString path = serverPathIn(programFolder);
    const QFileInfo info(path);
    if (!info.isFile() || !info.isExecutable()) return std::nullopt;
    return MCPRegistration(QFile::encodeName(path).toStdString());
}

QString MCPRegistration::expectedPath(const QString& programFolder) { return serverPathIn(programFolder); }

std::string MCPRegistration::shellQuoted(const std::string& text) {
    // Empty text is never safe, so it comes out as ''.
    bool safe = !text.empty();
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; safe && i < length;) {
        UChar32 c;
        // U8_NEXT gives a negative code point for ill-formed bytes, so invalid UTF-8 is always
        // quoted.
        U8_NEXT(bytes, i, length, c);
        safe = isShellSafe(c);
    }
    if (safe) return text;
    std::string out = "'";
    for (char ch : text) {
        if (ch == '\'') {
            // A quote cannot appear inside single quotes: close, add an escaped quote, reopen. For
            // example, "it's" becomes 'it'\''s'.
            out += "'\\''";
        } else {
            out += ch;
        }
    }
    return out + "'";
}

std::string MCPRegistration::jsonQuoted(const std::string& text) {
    // No "/" escaping; printable non-ASCII characters are kept as they are, the rest escaped.
    std::string quoted = "\"";
    if (!tessellon::appendJsonStringBody(quoted, text)) return "\"\"";
    return quoted + '"';
}

std::string MCPRegistration::claudeCodeCommand() const {
    return "claude mcp add quorvane -- " + shellQuoted(serverPath_);
}

std::string MCPRegistration::mcpServersJSON() const {
    return "{\n"
           "  \"mcpServers\": {\n"
           "    \"quorvane\": {\n"
           "      \"command\": " +
           jsonQuoted(serverPath_) +
           ",\n"
           "      \"args\": []\n"
           "    }\n"
           "  }\n"
           "}";
}

}  // namespace quorvane

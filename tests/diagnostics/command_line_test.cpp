// What --help, --version and unknown arguments make a program print and exit with.
#include "tessellon/diagnostics/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace tessellon;

namespace {

// One reading case: the arguments without a program name, the request expected, and the text
// expected in unknown.
struct CommandLineCase {
    std::vector<std::string> arguments;
    CommandLine::Request request;
    // The first unrecognised argument, empty when there is none or when help is asked; an empty
    // argument shows as ''.
    std::string unknown;
};

} // namespace

// The table fixes the precedence. Help anywhere wins, and version wins over unknown arguments yet
// still records the first of them. Any other unknown argument is a usage error, and only exact
// spellings count, so -v and --help=yes are unknown.
TEST(CommandLineTest, ReadsHelpVersionAndUnknownArguments) {
    using R = CommandLine::Request;
    // clang-format off
    const CommandLineCase cases[] = {
        {{}, R::run, ""},
        {{"--help"}, R::help, ""},
        {{"-h"}, R::help, ""},
        {{"--version"}, R::version, ""},
        {{"--version", "--help"}, R::help, ""},  // help wins wherever it stands
        {{"--bogus", "-h"}, R::help, ""},
        {{"--version", "--bogus"}, R::version, "--bogus"},
        {{"--bogus", "--other"}, R::usageError, "--bogus"},
        {{"-v"}, R::usageError, "-v"},
        {{"--help=yes"}, R::usageError, "--help=yes"},
        {{"stray"}, R::usageError, "stray"},
        {{""}, R::usageError, "''"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const CommandLine line = readCommandLine(c.arguments);
        EXPECT_EQ(line.request, c.request);
        EXPECT_EQ(line.unknown, c.unknown);
    }
}

TEST(CommandLineTest, AnswersOnTheRightStreamWithTheRightStatus) {
    const std::string usage = "Usage: prog [--help | --version]\n";
    struct Answer {
        std::vector<std::string> arguments;
        // No status is given when there is no request and nothing is printed. Help and version
        // print on out with 0, and an unknown argument prints its name, a blank line and the usage
        // on err with 2.
        std::optional<int> status;
        std::string out;
        std::string err;
    };
    const std::string version = productVersion();
    const Answer answers[] = {
        {{}, std::nullopt, "", ""},
        {{"--help"}, 0, usage, ""},
        {{"--version"}, 0, "prog " + version + "\n", ""},
        {{"--frobnicate"}, 2, "", "prog: unrecognized argument --frobnicate\n\n" + usage},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(testing::PrintToString(a.arguments));
        std::ostringstream out, err;
        EXPECT_EQ(answerCommandLine(readCommandLine(a.arguments), "prog", usage, out, err), a.status);
        EXPECT_EQ(out.str(), a.out);
        EXPECT_EQ(err.str(), a.err);
    }
}

TEST(CommandLineTest, TheVersionIsTheProjectsDottedVersion) {
    // Only digits with exactly two dots pass: 1.2.3 passes, while 1.2 or 1.2.3-rc fails.
    const std::string version = productVersion();
    ASSERT_FALSE(version.empty());
    std::size_t dots = 0;
    for (char c : version) {
        if (c == '.') ++dots;
        else EXPECT_TRUE(c >= '0' && c <= '9') << version;
    }
    EXPECT_EQ(dots, 2u) << version;
}

// The server's line reader over a real pipe, with small caps so every edge is cheap.
#include "quorvane-mcp/line_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

using quorvane::mcp::LineReader;
using quorvane::mcp::nestsDeeperThan;
using Status = LineReader::Status;

namespace {

// Everything the reader gives for `input` until the end, written from another thread
// in pieces of `chunk` bytes so lines straddle the reads.
std::vector<std::pair<Status, std::string>> readAll(const std::string& input, std::size_t cap, std::size_t chunk) {
    // A real pipe gives the reader a real descriptor, so it meets short reads and end of input
    // just as it does on any other descriptor.
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // The writer needs its own thread because a pipe holds only a bounded amount. If the whole
    // input were written before reading began, large inputs would block forever once the buffer
    // filled.
    std::thread writer([&, fd = fds[1]] {
        for (std::size_t at = 0; at < input.size(); at += chunk) {
            // The last piece may be shorter. For 5 bytes in pieces of 3, the writer sends 3 bytes
            // and then 2.
            const std::size_t n = std::min(chunk, input.size() - at);
            std::size_t done = 0;
            // write may accept fewer bytes than asked, so this loop resends the remainder until
            // the whole piece is in the pipe.
            while (done < n) {
                const ssize_t w = ::write(fd, input.data() + at + done, n - done);
                // A write interrupted by a signal is retried. Any other failure abandons only the
                // rest of this piece; later pieces are still attempted.
                if (w < 0 && errno == EINTR) continue;
                if (w < 0) break;
                done += static_cast<std::size_t>(w);
            }
        }
        ::close(fd);
    });
    // The reader gets the read end and the case's cap. After the loop below, the writer has
    // already closed its end.
    LineReader reader(fds[0], cap);
    std::vector<std::pair<Status, std::string>> result;
    std::string line;
    // The loop ends only at end, which next() reports once the writer has closed its end. Each
    // status is recorded with a copy of line. The expectations therefore also check that line is
    // empty after tooLong.
    for (Status s; (s = reader.next(line)) != Status::end;) result.emplace_back(s, line);
    // Joining before closing the read end means the writer has finished and closed its own end
    // before the pipe goes away.
    writer.join();
    ::close(fds[0]);
    return result;
}

} // namespace

// With a cap of 10, a line of exactly 10 bytes is still a line, and 11 bytes is tooLong. Every
// case runs with pieces of 1, 3 and 4096 bytes, so the outcome must not depend on where reads
// split the input.
TEST(LineReader, LinesAtAndOverTheCap) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::pair<Status, std::string>> expected;
    };
    const std::string ten(10, 'x');
    // An over-long line gives a single tooLong with an empty string, and reading resumes after its
    // feed. For example, 1000 'z' and two feeds yield tooLong, then one empty line.
    const std::vector<Case> cases = {
        {"nothing", "", {}},
        {"one empty line", "\n", {{Status::line, ""}}},
        {"a last line without a feed", "ab\ncd", {{Status::line, "ab"}, {Status::line, "cd"}}},
        {"carriage returns are left to the caller", "a\r\n", {{Status::line, "a\r"}}},
        {"exactly the cap", ten + "\n", {{Status::line, ten}}},
        {"one over the cap, then the next line", ten + "y\nok\n", {{Status::tooLong, ""}, {Status::line, "ok"}}},
        {"far over the cap", std::string(1000, 'z') + "\n\n", {{Status::tooLong, ""}, {Status::line, ""}}},
        {"over the cap without a feed", std::string(11, 'q'), {{Status::tooLong, ""}}},
    };
    for (const Case& c : cases) {
        for (std::size_t chunk : {std::size_t(1), std::size_t(3), std::size_t(4096)}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(chunk));
            EXPECT_EQ(readAll(c.input, 10, chunk), c.expected);
        }
    }
}

// Each line's letter comes from its length, so a line stitched from the wrong reads would not
// compare equal. For example, 65535 % 26 is 15, which gives 'p', and 65536 gives 'q'.
TEST(LineReader, LinesLongerThanOneReadArriveWhole) {
    // Lines around the 64 KiB read size, sent in pieces that do not line up with it.
    std::string input;
    std::vector<std::pair<Status, std::string>> expected;
    for (std::size_t length : {65535u, 65536u, 65537u, 200000u, 0u, 1u}) {
        const std::string line(length, static_cast<char>('a' + length % 26));
        input += line + "\n";
        expected.emplace_back(Status::line, line);
    }
    // 300001 bytes is one over the cap of 300000 passed below, so that line is tooLong. The
    // trailing "last" has no feed and still arrives as a line.
    input += std::string(300001, 'o') + "\nlast";
    expected.emplace_back(Status::tooLong, "");
    expected.emplace_back(Status::line, "last");
    EXPECT_EQ(readAll(input, 300000, 7919), expected);
}

// A depth above the limit makes nestsDeeperThan true. Brackets inside strings do not count, and a
// backslash-escaped quote does not end a string, while an escaped backslash does let the quote
// after it close the string. In `["\\", [[]]]` the arrays outside the string reach depth 3, which
// is above 2. Siblings such as "[][][][]" never go past depth 1. In "]]]][[" the stray closers
// still leave the result false at limit 2.
TEST(LineReader, NestingIsCountedOutsideStringsOnly) {
    struct Case {
        const char* json;
        std::size_t limit;
        bool tooDeep;
    };
    const Case cases[] = {
        {"[[[]]]", 3, false},
        {"[[[[]]]]", 3, true},
        {R"({"a":{"b":[1]}})", 3, false},
        {R"({"a":{"b":[{}]}})", 3, true},
        {R"(["[[[[", "{{{{"])", 1, false},
        {R"(["\"[[[["])", 1, false},
        {R"(["\\", [[]]])", 2, true},
        {"[][][][]", 1, false},
        {"]]]][[", 2, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nestsDeeperThan(c.json, c.limit), c.tooDeep) << c.json << " limit " << c.limit;
}

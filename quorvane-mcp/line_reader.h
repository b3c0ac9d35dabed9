#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::mcp {

// Reads standard input line by line in blocks. A line longer than the cap is read
// to its end and thrown away, never held, so one hostile line cannot take the
// process's memory.
class LineReader {
public:
    // Like the device link's frame cap.
    static constexpr std::size_t defaultMaximumLineBytes = std::size_t(64) << 20;

    enum class Status { line, tooLong, end };

    explicit LineReader(int fd, std::size_t maximumLineBytes = defaultMaximumLineBytes);

    // The next line without its line feed. A last line without one counts; `end`
    // only when nothing at all is left. A read error ends the input.
    Status next(std::string& line);

private:
    bool fill();

    int fd_;
    std::size_t maximumLineBytes_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// True when arrays and objects in the JSON text nest deeper than `limit`, counted
// without decoding; brackets inside strings do not count.
bool nestsDeeperThan(std::string_view json, std::size_t limit);

} // namespace quorvane::mcp

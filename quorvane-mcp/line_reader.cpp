/*
 * Splits a file descriptor's bytes into newline-terminated lines through a 64 KiB buffer and caps
 * the size of each line; next() keeps its position in the buffer across calls and refills only
 * once the buffer is used up.
 */
#include "quorvane-mcp/line_reader.h"

#include "tessellon/dsl/spec_parser.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace quorvane::mcp {

using namespace tessellon;

LineReader::LineReader(int fd, std::size_t maximumLineBytes)
    : fd_(fd), maximumLineBytes_(maximumLineBytes), buffer_(std::size_t(1) << 16) {}

bool LineReader::fill() {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        // Interrupted reads are retried; end of file and read errors both end the input.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        begin_ = 0;
        end_ = static_cast<std::size_t>(n);
        return true;
    }
}

LineReader::Status LineReader::next(std::string& line) {
    line.clear();
    bool any = false;
    bool tooLong = false;
    for (;;) {
        if (begin_ == end_ && !fill()) break;
        any = true;
        const char* start = buffer_.data() + begin_;
        const auto* feed = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
        const std::size_t length = feed ? static_cast<std::size_t>(feed - start) : end_ - begin_;
        if (!tooLong) {
            // Past the cap the line is dropped, but its bytes are still consumed up to the
            // newline, so the next call starts on the following line.
            if (length > maximumLineBytes_ - line.size()) {
                tooLong = true;
                std::string().swap(line); // give the memory back at once
            } else {
                // Grown by hand so that a line near the cap never holds twice the cap.
                if (line.size() + length > line.capacity())
                    line.reserve(std::min(std::max(line.size() + length, 2 * line.capacity()), maximumLineBytes_));
                line.append(start, length);
            }
        }
        begin_ += length;
        if (feed) {
            ++begin_;
            return tooLong ? Status::tooLong : Status::line;
        }
    }
    // Only a call that reads no bytes reports end; a last line without a newline is still returned
    // as a line first.
    if (!any) return Status::end;
    return tooLong ? Status::tooLong : Status::line;
}

bool nestsDeeperThan(std::string_view json, std::size_t limit) { return jsonNestsDeeperThan(json, limit); }

} // namespace quorvane::mcp

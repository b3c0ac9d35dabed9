/*
 * Cleans people's text on its way to a terminal: writes to a ShownStream collect in the Lines
 * buffer, which passes text on only as whole lines through text::printableLines and holds an
 * unfinished line in pending_. That line goes out when its break arrives, on a flush, before a
 * carriage return, or when the stream is destroyed.
 */
#include "shown_stream.h"

#include "tessellon/text/text.h"

#include <string_view>

namespace quorvane::cli {

void ShownStream::Lines::emit() {
    if (pending_.empty()) return;
    target_ << tessellon::text::printableLines(pending_);
    pending_.clear();
}

ShownStream::Lines::int_type ShownStream::Lines::overflow(int_type c) {
    // End-of-file asks for nothing to be written; not_eof reports success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char written = traits_type::to_char_type(c);
    // A single character takes the same path as a run of text, so it waits for its line like any
    // other.
    xsputn(&written, 1);
    return c;
}

std::streamsize ShownStream::Lines::xsputn(const char* text, std::streamsize count) {
    const std::string_view written(text, static_cast<std::size_t>(count));
    // Whole lines go out as they end; the rest waits for its line break.
    const std::size_t lastBreak = written.rfind('\n');
    if (lastBreak == std::string_view::npos) {
        pending_.append(written);
        return count;
    }
    pending_.append(written.substr(0, lastBreak + 1));
    emit();
    // The text after the last break starts the next pending line: "ab\ncd" sends "ab\n" and keeps
    // "cd".
    pending_.assign(written.substr(lastBreak + 1));
    return count;
}

int ShownStream::Lines::sync() {
    emit();
    target_.flush();
    // A failed target makes sync report -1, which sets badbit on this stream.
    return target_ ? 0 : -1;
}

// The std::ostream base is constructed before lines_, so it starts with no buffer and lines_ is
// attached once it exists.
ShownStream::ShownStream(std::ostream& target) : std::ostream(nullptr), lines_(target) { rdbuf(&lines_); }

// Sends the unfinished last line, which would otherwise be lost.
ShownStream::~ShownStream() { lines_.pubsync(); }

ShownStream& ShownStream::line(std::string_view text) {
    *this << tessellon::text::printable(text) << '\n';
    return *this;
}

void ShownStream::returnToLineStart() {
    // Pending text goes out first, and the carriage return goes to the target directly, past the
    // cleaning.
    lines_.emit();
    lines_.target() << '\r';
}

} // namespace quorvane::cli

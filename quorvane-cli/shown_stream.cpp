#include "shown_stream.h"

#include "tessellon/text/text.h"

#include <cstring>

namespace quorvane::cli {

void ShownStream::Lines::emit() {
    if (pending_.empty()) return;
    target_ << tessellon::text::printable(pending_);
    pending_.clear();
}

ShownStream::Lines::int_type ShownStream::Lines::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char written = traits_type::to_char_type(c);
    xsputn(&written, 1);
    return c;
}

std::streamsize ShownStream::Lines::xsputn(const char* text, std::streamsize count) {
    const char* const end = text + count;
    while (text != end) {
        const auto* const newline =
            static_cast<const char*>(std::memchr(text, '\n', static_cast<std::size_t>(end - text)));
        if (!newline) {
            pending_.append(text, end);
            break;
        }
        pending_.append(text, newline);
        emit();
        target_ << '\n';
        text = newline + 1;
    }
    return count;
}

int ShownStream::Lines::sync() {
    emit();
    target_.flush();
    return target_ ? 0 : -1;
}

ShownStream::ShownStream(std::ostream& target) : std::ostream(nullptr), lines_(target) { rdbuf(&lines_); }

ShownStream::~ShownStream() { lines_.pubsync(); }

ShownStream& ShownStream::line(std::string_view text) {
    *this << tessellon::text::printable(text) << '\n';
    return *this;
}

void ShownStream::returnToLineStart() {
    lines_.emit();
    lines_.target() << '\r';
}

} // namespace quorvane::cli

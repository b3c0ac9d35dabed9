/*
 * Writes JSON compactly with every slash escaped, and appends the escaped body of a single string
 * directly when that string needs no general handling. serialize() drives the library's serializer
 * into an output adapter that escapes each slash as it arrives, and it replaces invalid UTF-8
 * instead of throwing. appendSerializedStringBody() scans the bytes, copies plain runs in one
 * append and backslash-escapes quote, backslash and slash. On a control character or ill-formed
 * UTF-8 it restores the string to its former length and returns false.
 */
#include "quorvane-mcp/json_output.h"

#include <cstring>
#include <memory>

namespace quorvane::mcp {

namespace {

// Takes the serializer's output straight into the string, a slash as "\/": in compact
// JSON a slash can only occur inside a string, so escaping every one is exact.
class SlashEscapingOutput final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    explicit SlashEscapingOutput(std::string& out) : out_(out) {}

    void write_character(char c) override {
        if (c == '/') out_ += '\\';
        out_ += c;
    }

    void write_characters(const char* s, std::size_t length) override {
        const char* end = s + length;
        while (s < end) {
            // memchr finds each slash, so the text between slashes goes in with one append; for
            // example a/b becomes a\/b.
            const auto* slash = static_cast<const char*>(std::memchr(s, '/', static_cast<std::size_t>(end - s)));
            if (!slash) {
                out_.append(s, end);
                return;
            }
            out_.append(s, slash);
            out_ += "\\/";
            s = slash + 1;
        }
    }

private:
    std::string& out_;
};

// Length of the well-formed UTF-8 sequence at `p` (lead byte 0x80 or above), 0 if ill-formed.
std::size_t utf8Length(const unsigned char* p, const unsigned char* end) {
    const unsigned char lead = p[0];
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The narrowed second-byte ranges reject overlong forms and surrogates: E0 80 80 fails
        // because its second byte is below A0, while E0 A0 80 gives 3.
        if (lead == 0xE0) low = 0xA0;  // overlong
        if (lead == 0xED) high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;  // overlong
        if (lead == 0xF4) high = 0x8F; // beyond U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as ill-formed.
    if (static_cast<std::size_t>(end - p) < length) return 0;
    if (p[1] < low || p[1] > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (p[k] < 0x80 || p[k] > 0xBF) return 0;
    return length;
}

} // namespace

std::string serialize(const Json& value) {
    std::string out;
    nlohmann::detail::serializer<Json> writer(std::make_shared<SlashEscapingOutput>(out), ' ',
                                              Json::error_handler_t::replace);
    writer.dump(value, false, false, 0);
    return out;
}

bool appendSerializedStringBody(std::string& out, std::string_view text) {
    // mark is the length to restore on refusal, so a false answer leaves out exactly as it was.
    const std::size_t mark = out.size();
    out.reserve(out.size() + text.size() + text.size() / 8 + 16);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    const auto* run = p;
    auto flush = [&](const unsigned char* upTo) { out.append(reinterpret_cast<const char*>(run), upTo - run); };
    while (p < end) {
        const unsigned char c = *p;
        // DEL (0x7F) is copied as it is; only bytes below 0x20 are refused.
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '/') {
            ++p;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t length = utf8Length(p, end);
            if (length == 0) {
                out.resize(mark);
                return false;
            }
            p += length;
            continue;
        }
        if (c < 0x20) { // control characters take the general path
            out.resize(mark);
            return false;
        }
        flush(p);
        out += '\\';
        out += static_cast<char>(c);
        run = ++p;
    }
    flush(p);
    return true;
}

} // namespace quorvane::mcp
